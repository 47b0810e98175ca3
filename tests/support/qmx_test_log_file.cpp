/*
 * Gives tests the two sides of a log comparison, the lines read back from a UTF-16 log file and
 * the text expected in them, and sets up the logging switches in the registry. The reader splits
 * the raw bytes into lines, the fixture then strips what varies between runs (timestamp and source
 * line number), and the expected-line builders produce text in that same stripped form. The
 * fixture remembers how many lines it has handed out, so a test can ask for just those added since
 * its last call.
 */
#include "qmx_test_log_file.h"

#include "qmx_handles.h"
#include "qmx_log_settings.h"

#include <algorithm>
#include <cstdarg>
#include <cwchar>
#include <regex>
#include <strsafe.h>

namespace
{
const wchar_t kLogsKey[] = L"SOFTWARE\\Brisko\\Logs";

void setValue(const wchar_t* szName, DWORD dwType, const void* pData, DWORD cbData)
{
    // Creates the key when it is absent, so a value can be set after the key was deleted. A failed
    // assertion leaves this helper only, not the calling test.
    qmx::CQMXRegKeyHandle key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, kLogsKey, 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, key.put(), nullptr));
    EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(key.get(), szName, 0, dwType,
                                            static_cast<const BYTE*>(pData), cbData));
}
}

TestLogFile readTestLogFile(const std::wstring& path)
{
    // Kept and restored on both ways out, so that reading the log does not disturb a last error
    // the test is about to check.
    const DWORD dwLastError = GetLastError();
    TestLogFile log;
    // Shared as the writers share it, so that a rotation can rename it meanwhile.
    qmx::CQMXFileHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
    if (!file)
    {
        SetLastError(dwLastError);
        return log;
    }
    log.bExists = true;
    std::string bytes;
    char buffer[65536];
    DWORD cbRead = 0;
    while (ReadFile(file.get(), buffer, sizeof(buffer), &cbRead, nullptr) && cbRead > 0)
    {
        bytes.append(buffer, cbRead);
    }
    file.close();

    size_t offset = 0;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE)
    {
        log.bByteOrderMark = true;
        offset = 2;
    }
    // Two bytes make one character, and an odd byte at the end is dropped: 7 bytes with a byte
    // order mark give (7 - 2) / 2 = 2 characters.
    std::wstring text((bytes.size() - offset) / 2, L'\0');
    memcpy(text.data(), bytes.data() + offset, text.size() * 2);
    size_t start = 0;
    while (start < text.size())
    {
        // "a\r\nb" gives the lines "a" and "b" with bEndsWithCrLf cleared; "a\r\n" gives just "a",
        // without an empty line after it.
        const size_t end = text.find(L"\r\n", start);
        if (end == std::wstring::npos)
        {
            log.lines.push_back(text.substr(start));
            log.bEndsWithCrLf = false;
            break;
        }
        log.lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    SetLastError(dwLastError);
    return log;
}

std::vector<std::wstring> rotatedTestLogPaths(const std::wstring& path)
{
    std::vector<std::wstring> paths;
    // Copies are numbered from 1 and the search stops at the first gap. With copies 1 and 2
    // present the result is path.2, path.1, path.
    for (unsigned long ulCopy = 1; testFileExists(path + L"." + std::to_wstring(ulCopy)); ++ulCopy)
    {
        paths.push_back(path + L"." + std::to_wstring(ulCopy));
    }
    std::reverse(paths.begin(), paths.end());
    if (testFileExists(path))
    {
        paths.push_back(path);
    }
    return paths;
}

// Counts line ends block by block instead of holding the file in memory. An unfinished last line
// is not counted, and a file that cannot be opened gives 0.
size_t countTestLogLines(const std::wstring& path)
{
    qmx::CQMXFileHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
    size_t cLines = 0;
    wchar_t buffer[32768];
    wchar_t wcLast = 0;
    DWORD cbRead = 0;
    while (file && ReadFile(file.get(), buffer, sizeof(buffer), &cbRead, nullptr) && cbRead > 0)
    {
        for (DWORD i = 0; i < cbRead / sizeof(wchar_t); ++i)
        {
            // wcLast outlives the block, so a CR ending one block and an LF starting the next
            // still count as one line end.
            cLines += wcLast == L'\r' && buffer[i] == L'\n';
            wcLast = buffer[i];
        }
    }
    return cLines;
}

std::wstring formattedText(const wchar_t* szFormat, ...)
{
    // Longer results are cut to 255 characters.
    wchar_t szText[256];
    va_list args;
    va_start(args, szFormat);
    StringCchVPrintfW(szText, ARRAYSIZE(szText), szFormat, args);
    va_end(args);
    return szText;
}

std::wstring handleText(const void* pHandle)
{
    // Only the low 32 bits of the handle are printed.
    return formattedText(L"0x%x", static_cast<unsigned>(reinterpret_cast<UINT_PTR>(pHandle)));
}

std::wstring emojiText(size_t cCharacters)
{
    std::wstring text;
    for (size_t i = 0; i < cCharacters; ++i)
    {
        // One character outside the basic plane, stored as a surrogate pair: n characters give a
        // string of size 2n.
        text += L"\xD83D\xDE00";
    }
    return text;
}

bool isWellFormedUtf16(const std::wstring& text)
{
    for (size_t i = 0; i < text.size(); ++i)
    {
        // A high surrogate directly followed by a low one is stepped over as a pair; a surrogate
        // met in any other position makes the text malformed.
        if (IS_HIGH_SURROGATE(text[i]) && i + 1 < text.size() && IS_LOW_SURROGATE(text[i + 1]))
        {
            ++i;
        }
        else if (IS_HIGH_SURROGATE(text[i]) || IS_LOW_SURROGATE(text[i]))
        {
            return false;
        }
    }
    return true;
}

std::wstring withoutTimestamp(const std::wstring& line)
{
    const size_t end = line.find(L">: ");
    return end == std::wstring::npos ? line : line.substr(end + 3);
}

std::wstring withoutLineNumber(const std::wstring& line)
{
    // Turns an ending of ", 123> " into ", #> ", the form the expected-line builders use. The
    // trailing space is part of the match.
    return std::regex_replace(line, std::wregex(L", \\d+> $"), L", #> ");
}

std::wstring exceptionLine(const std::wstring& message, const std::wstring& sourceFile)
{
    return L"<EXCEPTION_BAD> <" + testModuleName() + L"> \"" + message + L"\" <" + sourceFile + L", #> ";
}

std::wstring methodExceptionLine(const std::wstring& method, const std::wstring& message,
                                 unsigned long ulErrorCode, const std::wstring& sourceFile)
{
    // The codes 0 and 0xFFFFFFFF leave the error field out; 5 gives "<Error: 0x00000005> ".
    const std::wstring error =
        ulErrorCode != 0 && ulErrorCode != 0xFFFFFFFF ? formattedText(L"<Error: 0x%08lx> ", ulErrorCode) : L"";
    return L"<EXCEPTION_BAD> <" + testModuleName() + L"> <" + method + L"> \"" + message + L"\" " + error + L"<" +
           sourceFile + L", #> ";
}

std::wstring traceLine(const wchar_t* szType, const std::wstring& method, const wchar_t* szResult,
                       const std::wstring& sourceFile)
{
    // No space is added after szResult, so the caller's text has to bring its own.
    return L"<" + std::wstring(szType) + L"> <" + testModuleName() + L"> <" + method + L"> " + szResult +
           L"<" + sourceFile + L", #> ";
}

std::wstring badArgumentLine(const std::wstring& argument, const std::wstring& reason,
                             const std::wstring& sourceFile)
{
    return exceptionLine(L"A bad argument was provided ( " + argument + L" ). " + reason, sourceFile);
}

void setLogValue(const wchar_t* szName, unsigned long ulValue)
{
    const DWORD dwValue = ulValue;
    setValue(szName, REG_DWORD, &dwValue, sizeof(dwValue));
}

void setLogValue(const wchar_t* szName, const std::wstring& text)
{
    // The size is in bytes and includes the terminating null: "abc" is stored as 8 bytes.
    setValue(szName, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

void deleteLogValue(const wchar_t* szName)
{
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kLogsKey, szName);
}

void deleteLogsKey()
{
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kLogsKey);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kLogsKey);
}

std::wstring testModuleName()
{
    wchar_t szPath[MAX_PATH];
    GetModuleFileNameW(nullptr, szPath, MAX_PATH);
    std::wstring name = szPath;
    // Without a backslash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name.
    // Only the last extension is removed below: "a.b.exe" becomes "a.b".
    name = name.substr(name.rfind(L'\\') + 1);
    return name.substr(0, name.rfind(L'.'));
}

void LoggingTest::SetUp()
{
    // Checked before the writes to HKEY_LOCAL_MACHINE below; a failed assertion returns before
    // they are made.
    ASSERT_TRUE(m_sandbox.active());
    m_logPath = m_temp.file(L"log.txt");
    setLogValue(L"Logging", 1);
    setLogValue(L"TextOutput", m_logPath);
}

std::vector<std::wstring> LoggingTest::logLines() const
{
    std::vector<std::wstring> lines = readTestLogFile(m_logPath).lines;
    for (std::wstring& line : lines)
    {
        line = withoutTimestamp(line);
    }
    return lines;
}

std::vector<std::wstring> LoggingTest::logLinesWithoutLineNumbers() const
{
    std::vector<std::wstring> lines = logLines();
    for (std::wstring& line : lines)
    {
        line = withoutLineNumber(line);
    }
    return lines;
}

std::vector<std::wstring> LoggingTest::newLogLines()
{
    std::vector<std::wstring> lines = logLinesWithoutLineNumbers();
    // With 3 lines seen and 5 in the file, 3 are erased, 2 returned and the count becomes 5. The
    // min keeps the erase in range when the file has fewer lines than were seen; the result is
    // then empty and the count stays.
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(m_cSeenLines, lines.size())));
    m_cSeenLines += lines.size();
    return lines;
}

void LoggingTest::enableDetail(unsigned long ulDetail, bool bTracing)
{
    setLogValue(L"LogDetail", ulDetail);
    // Without bTracing, DynamicLogging keeps whatever value it had.
    if (bTracing)
    {
        setLogValue(L"DynamicLogging", 1);
    }
}

void LoggingTest::setRotationLimits(unsigned long ulMaxCopies, unsigned long ulMaxSizeKiB)
{
    setLogValue(L"DynamicLogging", 2);
    setLogValue(L"MaxLogFileNum", ulMaxCopies);
    setLogValue(L"MaxLogFileSize", ulMaxSizeKiB);
    // Comes after the writes, so that the settings read are the new ones.
    ASSERT_TRUE(CQMXLogSettings().initLogging());
}
