#include "qmx_logging_output_text.h"

#include "qmx_handles.h"
#include "qmx_logging.h"
#include "qmx_log_record.h"

#include <windows.h>

#include <cwchar>
#include <strsafe.h>

unsigned long CQMXLoggingOutputText::s_ulBytesWritten = 0;
unsigned long CQMXLoggingOutputText::s_ulRotationCount = 0;

namespace
{
const unsigned long kTargetRoom = 256;       // bytes given to the "TextOutput" read
const size_t kPathLimit = 512;
const size_t kLineUnits = 1024;              // CR LF included
// How long a line waits for the file while other writers hold it.
const ULONGLONG kBusyWaitMs = 2000;

// Room for a rotation name: the longest accepted path, a dot and ten digits.
const size_t kRotatedPathUnits = kPathLimit + 12;

// Assembles one log line; text that does not fit is cut so that CR LF still ends it.
class CLogLine
{
public:
    void add(const wchar_t* szText)
    {
        for (; szText && *szText && m_cch < kLineUnits - 2; ++szText)
        {
            m_szLine[m_cch++] = *szText;
        }
    }
    // The formatted text is cut to the line's room like any other part.
    template <typename... Args>
    void addFormatted(const wchar_t* szFormat, Args... args)
    {
        wchar_t szText[64];
        StringCchPrintfW(szText, ARRAYSIZE(szText), szFormat, args...);
        add(szText);
    }
    void end()
    {
        m_szLine[m_cch++] = L'\r';
        m_szLine[m_cch++] = L'\n';
    }
    const wchar_t* data() const { return m_szLine; }
    DWORD bytes() const { return static_cast<DWORD>(m_cch * sizeof(wchar_t)); }

private:
    wchar_t m_szLine[kLineUnits];
    size_t m_cch = 0;
};
}

const wchar_t* logTypeName(unsigned long ulType)
{
    switch (ulType)
    {
    case LogCritical: return L"CRITICAL";
    case LogExceptionBad: return L"EXCEPTION_BAD";
    case LogExceptionOk: return L"EXCEPTION_OK";
    case LogError: return L"ERROR";
    case LogWarning: return L"WARNING";
    case LogDebug: return L"DEBUG";
    case LogInformation: return L"INFORMATION";
    case LogNotification: return L"NOTIFICATION";
    case LogEntry: return L"ENTRY";
    case LogExit: return L"EXIT";
    case LogSuccess: return L"SUCCESS";
    case LogFailure: return L"FAILURE";
    default: return L"UNSPECIFIED";
    }
}

namespace
{
// "<Wed Jan 02 02:03:55 1980>: "
void addTimestamp(CLogLine& line)
{
    static const wchar_t* const kDays[] = { L"Sun", L"Mon", L"Tue", L"Wed", L"Thu", L"Fri", L"Sat" };
    static const wchar_t* const kMonths[] = { L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun",
                                              L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec" };
    SYSTEMTIME time;
    GetLocalTime(&time);
    line.addFormatted(L"<%s %s %02u %02u:%02u:%02u %04u>: ", kDays[time.wDayOfWeek % 7],
                      kMonths[(time.wMonth + 11) % 12], time.wDay, time.wHour, time.wMinute,
                      time.wSecond, time.wYear);
}

void addResult(CLogLine& line, const CQMXLogRecord& record, bool bFullLine)
{
    const bool bExit = record.type() == LogExit;
    const bool bPassed = record.value() != 0;
    switch (record.resultKind())
    {
    case ErrorCode:
        if (record.value() != 0 && record.value() != 0xFFFFFFFF)
        {
            line.addFormatted(L"<Error: 0x%08x> ", record.value());
        }
        break;
    case PassFail:
        if (bExit)
        {
            line.add(bPassed ? (bFullLine ? L"<Passed> " : L"<Passed>")
                             : (bFullLine ? L"<Failed> " : L"<Failed>"));
        }
        break;
    case LogicalResult:
        if (bExit)
        {
            line.add(bPassed ? (bFullLine ? L"<Passed> " : L"<Passed>")
                             : (bFullLine ? L"<Failed Logical Result> " : L"<Failed Comparison>"));
        }
        break;
    case ReturnCode:
        line.addFormatted(L"<Return Code: 0x%08x> ", record.value());
        break;
    default:
        break;
    }
}

void buildLine(CLogLine& line, const CQMXLogRecord& record, bool bFullLine)
{
    addTimestamp(line);
    line.add(L"<");
    line.add(logTypeName(record.type()));
    line.add(L"> <");
    line.add(record.moduleName());
    line.add(L"> ");
    if (bFullLine && record.className())
    {
        line.add(L"<");
        line.add(record.className());
        if (!record.methodName())
        {
            line.add(L"> ");
        }
    }
    if (bFullLine && record.methodName())
    {
        if (!record.className())
        {
            line.add(L"<");
        }
        line.add(L"::");
        line.add(record.methodName());
        line.add(L"> ");
    }
    if (record.message())
    {
        line.add(L"\"");
        line.add(record.message());
        line.add(L"\" ");
    }
    addResult(line, record, bFullLine);
    if (bFullLine && record.sourceFile())
    {
        const wchar_t* pBackslash = wcsrchr(record.sourceFile(), L'\\');
        line.add(L"<");
        line.add(pBackslash ? pBackslash + 1 : record.sourceFile());
        line.add(record.line() == 0 ? L">" : L", ");
    }
    if (bFullLine && record.line() != 0)
    {
        if (!record.sourceFile())
        {
            line.add(L"<");
        }
        line.addFormatted(L"%lu> ", record.line());
    }
    line.end();
}

// Opens the file for appending, so every write lands at the current end. Writers share
// the file with readers only: one writer at a time has it open, so appends from several
// processes never interleave (FILE_APPEND_DATA alone does not make them atomic under
// Wine), and a writer that finds the file busy waits for it. A missing file is created
// exclusively and receives the byte-order mark before anyone appends to it.
HANDLE openForAppend(const wchar_t* szPath)
{
    static const BYTE kByteOrderMark[] = { 0xFF, 0xFE };
    const ULONGLONG ullStart = GetTickCount64();
    for (;;)
    {
        HANDLE hFile = CreateFileW(szPath, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        if (hFile != INVALID_HANDLE_VALUE)
        {
            return hFile;
        }
        DWORD dwError = GetLastError();
        if (dwError == ERROR_FILE_NOT_FOUND)
        {
            qmx::CQMXFileHandle created(CreateFileW(szPath, FILE_APPEND_DATA, 0, nullptr, CREATE_NEW,
                                                    FILE_ATTRIBUTE_NORMAL, nullptr));
            if (created.valid())
            {
                DWORD cbWritten = 0;
                WriteFile(created.get(), kByteOrderMark, sizeof(kByteOrderMark), &cbWritten, nullptr);
                continue;
            }
            dwError = GetLastError();
        }
        // Another writer has the file, or is creating it: try again shortly.
        if ((dwError != ERROR_SHARING_VIOLATION && dwError != ERROR_FILE_EXISTS) ||
            GetTickCount64() - ullStart > kBusyWaitMs)
        {
            SetLastError(dwError);
            return INVALID_HANDLE_VALUE;
        }
        Sleep(dwError == ERROR_SHARING_VIOLATION ? 0 : 1);
    }
}
}

bool CQMXLoggingOutputText::output(CQMXLogRecord& record)
{
    return appendLine(record, true, true);
}

bool CQMXLoggingOutputText::outputShort(CQMXLogRecord& record)
{
    return appendLine(record, false, false);
}

bool CQMXLoggingOutputText::appendLine(CQMXLogRecord& record, bool bFullLine, bool bRequireDirectory)
{
    if (record.logFilePath() == nullptr)
    {
        wchar_t szTarget[kTargetRoom / sizeof(wchar_t)];
        if (!CQMXLogSettings().getOutputTarget(OutputText, szTarget, kTargetRoom) ||
            !record.setLogFilePath(szTarget))
        {
            return false;
        }
    }
    const wchar_t* szPath = record.logFilePath();
    const size_t cchPath = wcslen(szPath);
    if (cchPath >= kPathLimit || cchPath < 2 || szPath[1] != L':')
    {
        return false;
    }
    // The directory is everything up to the last backslash. A drive-relative path
    // such as "C:log.txt" has none and is refused: the target must be a full path.
    const wchar_t* pBackslash = wcsrchr(szPath, L'\\');
    if (!pBackslash && bRequireDirectory)
    {
        return false;
    }

    CLogLine line;
    buildLine(line, record, bFullLine);
    {
        qmx::CQMXFileHandle file(openForAppend(szPath));
        // A missing directory (one level) is made when a line first needs it, so the
        // lines after it cost no directory call.
        if (!file.valid() && pBackslash && GetLastError() == ERROR_PATH_NOT_FOUND)
        {
            // cchPath < kPathLimit, so the directory and its terminator fit.
            wchar_t szDirectory[kPathLimit];
            const size_t cchDirectory = static_cast<size_t>(pBackslash - szPath) + 1;
            wmemcpy(szDirectory, szPath, cchDirectory);
            szDirectory[cchDirectory] = L'\0';
            CreateDirectoryW(szDirectory, nullptr);
            file.reset(openForAppend(szPath));
        }
        if (!file.valid())
        {
            return false;
        }
        DWORD cbWritten = 0;
        WriteFile(file.get(), line.data(), line.bytes(), &cbWritten, nullptr);
        if (bFullLine)
        {
            s_ulBytesWritten += cbWritten;
        }
    }
    if (bFullLine)
    {
        rotateIfDue(szPath);
    }
    return true;
}

void CQMXLoggingOutputText::rotateIfDue(const wchar_t* szPath)
{
    const unsigned long ulMaxNum = CQMXLogSettings::s_ulMaxLogFileNum;
    const unsigned long ulMaxSize = CQMXLogSettings::s_ulMaxLogFileSize;
    if (ulMaxSize == 0 || ulMaxNum == 0 || s_ulBytesWritten / 1024 <= ulMaxSize)
    {
        return;
    }
    // szPath is shorter than kPathLimit (checked by appendLine), so every name fits.
    wchar_t szFrom[kRotatedPathUnits];
    wchar_t szTo[kRotatedPathUnits];
    for (unsigned long i = s_ulRotationCount; i >= 1; --i)
    {
        if (i == ulMaxNum)
        {
            continue;
        }
        if (SUCCEEDED(StringCchPrintfW(szFrom, ARRAYSIZE(szFrom), L"%s.%lu", szPath, i)) &&
            SUCCEEDED(StringCchPrintfW(szTo, ARRAYSIZE(szTo), L"%s.%lu", szPath, i + 1)))
        {
            MoveFileExW(szFrom, szTo, MOVEFILE_REPLACE_EXISTING);
        }
    }
    if (SUCCEEDED(StringCchPrintfW(szTo, ARRAYSIZE(szTo), L"%s.1", szPath)))
    {
        MoveFileExW(szPath, szTo, MOVEFILE_REPLACE_EXISTING);
    }
    ++s_ulRotationCount;
    s_ulBytesWritten = 0;
}
