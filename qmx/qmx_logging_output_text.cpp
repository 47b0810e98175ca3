/*
 * Builds one line of UTF-16 text from a log record and appends it to a log file. appendLine takes
 * the path from the record, or from the settings when the record has none, checks its form, and
 * then has buildLine fill a CLogLine on the stack. A full line carries class, method, source file
 * and line number and may rotate the file; a short line leaves these out. Each part of the line
 * goes through CLogLine::add, which alone guards the buffer's end.
 */
#include "qmx_logging_output_text.h"

#include "qmx_log_file.h"
#include "qmx_logging.h"
#include "qmx_log_record.h"

#include <windows.h>

#include <cwchar>
#include <strsafe.h>

namespace
{
const unsigned long kTargetRoom = 256;       // bytes given to the "TextOutput" read
const size_t kPathLimit = 512;
const size_t kLineUnits = 1024;              // CR LF included
const wchar_t kReplacementCharacter = 0xFFFD;

// Assembles one log line as well-formed UTF-16: a lone surrogate is written as U+FFFD,
// and text that does not fit is cut between two characters, where the line ends, so that
// CR LF still ends it.
class CLogLine
{
public:
    // Copies up to the terminating null; a null pointer adds nothing. Once one character has not
    // fitted, m_bFull makes later calls do nothing, so a short part can't appear after a cut one.
    void add(const wchar_t* szText)
    {
        for (; szText && *szText && !m_bFull; ++szText)
        {
            // Reading szText[1] stays inside the string, as *szText is not the null and at worst
            // the null comes next.
            const bool bPair = IS_HIGH_SURROGATE(*szText) && IS_LOW_SURROGATE(szText[1]);
            // Two units stay free for end(). With m_cch at 1021 a single unit still fits, as 1022
            // is not above 1022, but a pair would make 1023 and is left out whole.
            if (m_cch + (bPair ? 2 : 1) > kLineUnits - 2)
            {
                m_bFull = true;
            }
            else if (bPair)
            {
                // This takes the pair's first half; the loop's own increment steps over the
                // second.
                m_szLine[m_cch++] = *szText++;
                m_szLine[m_cch++] = *szText;
            }
            else
            {
                const bool bLone = IS_HIGH_SURROGATE(*szText) || IS_LOW_SURROGATE(*szText);
                m_szLine[m_cch++] = bLone ? kReplacementCharacter : *szText;
            }
        }
    }
    // The formatted text is cut to the line's room like any other part.
    template <typename... Args>
    void addFormatted(const wchar_t* szFormat, Args... args)
    {
        wchar_t szText[64];
        // The result can be ignored: text too long for the 64 units is cut but still ends in a
        // null, so add can read it.
        StringCchPrintfW(szText, ARRAYSIZE(szText), szFormat, args...);
        add(szText);
    }
    // To be called once, after the last add: it checks no room and relies on the two units that
    // add keeps free.
    void end()
    {
        m_szLine[m_cch++] = L'\r';
        m_szLine[m_cch++] = L'\n';
    }
    const wchar_t* data() const { return m_szLine; }
    // The length in bytes, with CR LF once end() has run and without a null.
    DWORD bytes() const { return static_cast<DWORD>(m_cch * sizeof(wchar_t)); }

private:
    // Not initialised and not null-terminated: only the first m_cch units hold text.
    wchar_t m_szLine[kLineUnits];
    size_t m_cch = 0;
    bool m_bFull = false;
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
    // SYSTEMTIME counts months from 1, so January gives (1 + 11) % 12 = 0 and December 23 % 12 =
    // 11. The remainders also keep both indexes inside their arrays.
    line.addFormatted(L"<%s %s %02u %02u:%02u:%02u %04u>: ", kDays[time.wDayOfWeek % 7],
                      kMonths[(time.wMonth + 11) % 12], time.wDay, time.wHour, time.wMinute,
                      time.wSecond, time.wYear);
}

// Pass and fail texts appear on exit records only, while error and return codes appear on records
// of any type. A short line ends after the result, so its pass and fail texts have no trailing
// space.
void addResult(CLogLine& line, const CQMXLogRecord& record, bool bFullLine)
{
    const bool bExit = record.type() == LogExit;
    const bool bPassed = record.value() != 0;
    switch (record.resultKind())
    {
    case ErrorCode:
        // Neither 0 nor 0xFFFFFFFF is written as an error; a value of 5 gives "<Error: 0x00000005>
        // ".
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
        // Class and method share one pair of brackets, so the class closes it only when no method
        // follows, and the method opens it only when no class came before.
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
        // Only the file name is logged: "src\a.cpp" becomes "a.cpp", and a name without a
        // backslash is used as it is.
        const wchar_t* pBackslash = wcsrchr(record.sourceFile(), L'\\');
        line.add(L"<");
        line.add(pBackslash ? pBackslash + 1 : record.sourceFile());
        // The bracket stays open for the line number unless that is 0, in which case the next
        // block is skipped and can't close it.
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
        // The room is given in bytes: 256 of them hold 128 units, the null included.
        wchar_t szTarget[kTargetRoom / sizeof(wchar_t)];
        if (!CQMXLogSettings().getOutputTarget(OutputText, szTarget, kTargetRoom) ||
            !record.setLogFilePath(szTarget))
        {
            return false;
        }
    }
    const wchar_t* szPath = record.logFilePath();
    const size_t cchPath = wcslen(szPath);
    // Only paths that start with a character and a colon pass, so a network path such as
    // "\\server\share\a.log" is refused, as is one of 512 units or more.
    if (cchPath >= kPathLimit || cchPath < 2 || szPath[1] != L':')
    {
        return false;
    }
    // The directory is everything up to the last backslash. A drive-relative path
    // such as "C:log.txt" has none and is refused: the target must be a full path.
    if (bRequireDirectory && !wcsrchr(szPath, L'\\'))
    {
        return false;
    }

    CLogLine line;
    buildLine(line, record, bFullLine);
    // Only a full line may rotate the file.
    const unsigned long ulMaxCopies = bFullLine ? CQMXLogSettings::s_ulMaxLogFileNum.load() : 0;
    return CQMXLogFile::instance().append(szPath, line.data(), line.bytes(), ulMaxCopies,
                                          CQMXLogSettings::s_ulMaxLogFileSize);
}
