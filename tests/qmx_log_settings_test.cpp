/*
 * Checks how the registry values of the Logs key decide whether a log record is written, with
 * which detail and to which target. The table tests put values in the key, hand a record to
 * CQMXLogSettings and compare its answer; others write real records and read the log files. The
 * later tests change the key from a second process and expect the next record of this one to
 * follow, while changes elsewhere in the registry must cause no new read.
 */
#include "qmx_test_log_file.h"
#include "qmx_test_process.h"

#include "qmx.h"

#include <windows.h>

#include <atomic>
#include <iterator>
#include <optional>
#include <regex>
#include <thread>

namespace
{
struct Value
{
    const wchar_t* szName;
    unsigned long ulNumber;     // a DWORD value unless szText is given
    const wchar_t* szText = nullptr;
};

// One registry state, one record and the expected answer of the filter. The type, result kind and
// value belong to the record; the last three fields are what shouldWrite() must return or leave in
// it.
struct FilterCase
{
    const wchar_t* szWhat;
    std::vector<Value> values;  // the Logs key holds exactly these; none: no key at all
    unsigned long ulType;
    unsigned long ulResultKind;
    unsigned long ulValue;
    const wchar_t* szClass;
    bool bAccepted;
    unsigned short usDetail;    // the detail the filter applied
    unsigned short usOutputs = OutputText;
};

// Replaces the whole key, so nothing from an earlier case remains. With an empty list the key is
// deleted and not created again, which is the state the "no Logs key" cases need.
void setValues(const std::vector<Value>& values)
{
    deleteLogsKey();
    for (const Value& value : values)
    {
        if (value.szText)
        {
            setLogValue(value.szName, value.szText);
        }
        else
        {
            setLogValue(value.szName, value.ulNumber);
        }
    }
}

const Value kOn = { L"Logging", 1 };

// Stores bytes as they are under the given type, so a case can hold a text without terminator, an
// odd size or no data at all. A failed ASSERT leaves only this helper; the caller goes on.
void setRawLogValue(const wchar_t* szName, DWORD dwType, const std::vector<BYTE>& bytes)
{
    qmx::CQMXRegKeyHandle key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Brisko\\Logs", 0, nullptr, 0,
                                             KEY_SET_VALUE, nullptr, key.put(), nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key.get(), szName, 0, dwType, bytes.data(),
                                            static_cast<DWORD>(bytes.size())));
}

// Writes one ERROR record of the class CSwitch with the message.
void writeSwitchRecord(const std::wstring& message)
{
    // The unnamed object writes in its constructor and is gone at the end of the statement;
    // writing on destruction is off, so one call gives at most one line.
    CQMXDetailedLog(LogError, message.c_str(), 0, ErrorCode, L"CSwitch", L"write", nullptr, 0, true, false,
                    OutputText, nullptr, nullptr);
}

std::wstring switchRecordLine(const std::wstring& message)
{
    // Must match the written layout to the character: x from a program named app gives <ERROR>
    // <app> <CSwitch::write> "x" followed by one blank.
    return L"<ERROR> <" + testModuleName() + L"> <CSwitch::write> \"" + message + L"\" ";
}

std::vector<std::wstring> linesOf(const std::wstring& path)
{
    std::vector<std::wstring> lines = readTestLogFile(path).lines;
    for (std::wstring& line : lines)
    {
        line = withoutTimestamp(line);
    }
    return lines;
}
}

using LogFilterTest = LoggingTest;

// Logging absent or 0 rejects the record and leaves detail 0. Otherwise LogDetail, 0x1B when
// absent, is the mask for the record's type, and a record of type 0 passes even mask 0. For exits,
// 0x0200 lets them through, and adding 0x2000 narrows them to failed PassFail results, 0x4000 to
// false LogicalResult ones and 0x1000 to nonzero ErrorCode ones: under 0x1200 an exit with error
// code 5 passes, while code 0 or a failed PassFail does not.
TEST_F(LogFilterTest, DecidesByTheSwitchesTheDetailMaskAndTheClassLists)
{
    // The cases keep pointers into this string, so it must outlive the table.
    const std::wstring self = testModuleName();
    // A value named after the program replaces both outputs and detail: "1,768" gives outputs 1
    // and detail 768, "12" gives 12 and 2, and " -1,5,7" gives 0xFFFF, which is -1 in 16 bits, and
    // 5. Its detail does not filter by type, so a debug or entry record passes, but the class
    // lists still apply. These lists match by substring: "CQMX" passes the allow text
    // "CQMXIni,CQMXFile", and "CQMXIn" is caught by the excluded "CQMXIni". Beside an allow list
    // the exclude list has no say.
    const FilterCase kCases[] = {
        { L"no Logs key", {}, LogExceptionBad, ErrorCode, 0, nullptr, false, 0 },
        { L"Logging 0", { { L"Logging", 0 } }, LogExceptionBad, ErrorCode, 0, nullptr, false, 0 },
        { L"Logging absent", { { L"LogDetail", 0xFFFF } }, LogExceptionBad, ErrorCode, 0, nullptr, false, 0 },

        { L"default mask: exception", { kOn }, LogExceptionBad, ErrorCode, 0, nullptr, true, 0x1B },
        { L"default mask: warning", { kOn }, LogWarning, PassFail, 0, nullptr, true, 0x1B },
        { L"default mask: critical", { kOn }, LogCritical, ErrorCode, 0, nullptr, true, 0x1B },
        { L"default mask: entry", { kOn }, LogEntry, PassFail, 0, nullptr, false, 0x1B },
        { L"default mask: debug", { kOn }, LogDebug, PassFail, 0, nullptr, false, 0x1B },
        { L"default mask: unspecified", { kOn }, 0, ErrorCode, 0, nullptr, true, 0x1B },

        { L"0x2200: failed method", { kOn, { L"LogDetail", 0x2200 } }, LogExit, PassFail, 0, nullptr, true, 0x2200 },
        { L"0x2200: passed method", { kOn, { L"LogDetail", 0x2200 } }, LogExit, PassFail, 1, nullptr, false, 0x2200 },
        { L"0x2200: false comparison", { kOn, { L"LogDetail", 0x2200 } }, LogExit, LogicalResult, 0, nullptr, false, 0x2200 },
        { L"0x2200: error code", { kOn, { L"LogDetail", 0x2200 } }, LogExit, ErrorCode, 5, nullptr, false, 0x2200 },
        { L"0x2200: entry", { kOn, { L"LogDetail", 0x2200 } }, LogEntry, PassFail, 0, nullptr, false, 0x2200 },
        { L"0x4200: false comparison", { kOn, { L"LogDetail", 0x4200 } }, LogExit, LogicalResult, 0, nullptr, true, 0x4200 },
        { L"0x4200: true comparison", { kOn, { L"LogDetail", 0x4200 } }, LogExit, LogicalResult, 1, nullptr, false, 0x4200 },
        { L"0x4200: low byte 0", { kOn, { L"LogDetail", 0x4200 } }, LogExit, LogicalResult, 0x100, nullptr, true, 0x4200 },
        { L"0x1200: error", { kOn, { L"LogDetail", 0x1200 } }, LogExit, ErrorCode, 5, nullptr, true, 0x1200 },
        { L"0x1200: no error", { kOn, { L"LogDetail", 0x1200 } }, LogExit, ErrorCode, 0, nullptr, false, 0x1200 },
        { L"0x1200: pass/fail suppressed", { kOn, { L"LogDetail", 0x1200 } }, LogExit, PassFail, 0, nullptr, false, 0x1200 },
        { L"0x0200: every exit", { kOn, { L"LogDetail", 0x0200 } }, LogExit, PassFail, 1, nullptr, true, 0x0200 },
        { L"0x0000: unspecified", { kOn, { L"LogDetail", 0 } }, 0, ErrorCode, 0, nullptr, true, 0 },
        { L"0x0000: error", { kOn, { L"LogDetail", 0 } }, LogError, ErrorCode, 0, nullptr, false, 0 },
        { L"high bits cut", { kOn, { L"LogDetail", 0x10002 } }, LogExceptionBad, ErrorCode, 0, nullptr, true, 0x0002 },

        { L"program override 1,768", { kOn, { L"LogDetail", 0 }, { self.c_str(), 0, L"1,768" } },
          LogDebug, PassFail, 0, nullptr, true, 768, 1 },
        { L"program override without comma", { kOn, { self.c_str(), 0, L"12" } },
          LogEntry, PassFail, 0, nullptr, true, 2, 12 },
        { L"program override with blanks and sign", { kOn, { self.c_str(), 0, L" -1,5,7" } },
          LogEntry, PassFail, 0, nullptr, true, 5, 0xFFFF },
        { L"program override still runs the class lists",
          { kOn, { self.c_str(), 0, L"1,0" }, { L"ExcludeObjects", 0, L"CQMXIni" } },
          LogError, ErrorCode, 0, L"CQMXIni", false, 0 },

        { L"allowed class", { kOn, { L"AllowObjects", 0, L"CQMXIni,CQMXFile" } },
          LogError, ErrorCode, 0, L"CQMXFile", true, 0x1B },
        { L"class contained in the allow text",
          { kOn, { L"AllowObjects", 0, L"CQMXIni,CQMXFile" }, { L"ExcludeObjects", 0, L"CQMX" } },
          LogError, ErrorCode, 0, L"CQMX", true, 0x1B },
        { L"class not allowed", { kOn, { L"AllowObjects", 0, L"CQMXIni,CQMXFile" } },
          LogError, ErrorCode, 0, L"CQMXDirectory", false, 0x1B },
        { L"no class passes the allow list", { kOn, { L"AllowObjects", 0, L"CQMXIni" } },
          LogError, ErrorCode, 0, nullptr, true, 0x1B },
        { L"excluded class", { kOn, { L"ExcludeObjects", 0, L"CQMXIni" } },
          LogError, ErrorCode, 0, L"CQMXIni", false, 0x1B },
        { L"part of an excluded name", { kOn, { L"ExcludeObjects", 0, L"CQMXIni" } },
          LogError, ErrorCode, 0, L"CQMXIn", false, 0x1B },
        { L"class not excluded", { kOn, { L"ExcludeObjects", 0, L"CQMXIni" } },
          LogError, ErrorCode, 0, L"CQMXFile", true, 0x1B },
    };
    for (const FilterCase& c : kCases)
    {
        SCOPED_TRACE(c.szWhat);
        setValues(c.values);
        // Both write flags are off, so only the filter runs here and no record goes to the log
        // file.
        CQMXDetailedLog log(c.ulType, nullptr, c.ulValue, c.ulResultKind, c.szClass, nullptr,
                            nullptr, 0, false, false, OutputText, nullptr, nullptr);
        // A value no case expects: it shows that the filter sets the detail even when it rejects
        // the record.
        log.setDetail(0xABCD);
        EXPECT_EQ(c.bAccepted, CQMXLogSettings().shouldWrite(log, log.record()));
        EXPECT_EQ(c.usDetail, log.detail());
        EXPECT_EQ(c.usOutputs, log.outputs());
    }
}

TEST_F(LogFilterTest, FillsInTheModuleName)
{
    CQMXDetailedLog log(LogError, nullptr, 0, ErrorCode, nullptr, nullptr, nullptr, 0, false,
                        false, OutputText, nullptr, nullptr);
    ASSERT_TRUE(CQMXLogSettings().shouldWrite(log, log.record()));
    EXPECT_EQ(testModuleName(), log.record().moduleName());

    CQMXDetailedLog named(LogError, nullptr, 0, ErrorCode, nullptr, nullptr, nullptr, 0, false,
                          false, OutputText, L"host", nullptr);
    ASSERT_TRUE(CQMXLogSettings().shouldWrite(named, named.record()));
    EXPECT_STREQ(L"host", named.record().moduleName());
}

TEST_F(LogFilterTest, ASwitchChangeAppliesToTheNextRecord)
{
    CQMXLogException1(L"one", nullptr, 0);
    setLogValue(L"Logging", 0);
    CQMXLogException1(L"two", nullptr, 0);
    setLogValue(L"Logging", 1);
    CQMXLogException1(L"three", nullptr, 0);
    const std::wstring prefix = L"<EXCEPTION_BAD> <" + testModuleName() + L"> ";
    EXPECT_EQ((std::vector<std::wstring>{ prefix + L"\"one\" ", prefix + L"\"three\" " }), logLines());
}

TEST_F(LogFilterTest, ReadsTheOutputTargetOfEachKind)
{
    setLogValue(L"TextOutput", L"C:\\t.log");
    setLogValue(L"XMLOutput", L"C:\\x.xml");
    setLogValue(L"ServerOutput", L"server");
    setLogValue(L"HTMLOutput", L"C:\\h.htm");
    setLogValue(L"UnknownOutput", L"unknown");
    const std::pair<unsigned long, const wchar_t*> kTargets[] = {
        { 1, L"C:\\t.log" }, { 2, L"C:\\x.xml" }, { 4, L"server" }, { 8, L"C:\\h.htm" }, { 32, L"unknown" } };
    for (const auto& target : kTargets)
    {
        wchar_t szBuffer[64] = L"";
        EXPECT_TRUE(CQMXLogSettings().getOutputTarget(target.first, szBuffer, sizeof(szBuffer)));
        EXPECT_STREQ(target.second, szBuffer);
    }
    wchar_t szBuffer[64] = L"untouched";
    // Kind 16 needs no target: the call succeeds without touching the buffer.
    EXPECT_TRUE(CQMXLogSettings().getOutputTarget(16, szBuffer, sizeof(szBuffer)));
    EXPECT_STREQ(L"untouched", szBuffer);
    // 3 combines two kinds, and a target can be asked for one at a time only.
    EXPECT_FALSE(CQMXLogSettings().getOutputTarget(3, szBuffer, sizeof(szBuffer)));
    EXPECT_FALSE(CQMXLogSettings().getOutputTarget(1, nullptr, sizeof(szBuffer)));
    EXPECT_FALSE(CQMXLogSettings().getOutputTarget(1, szBuffer, 0));
    // "C:\t.log" and its terminator need 18 bytes.
    EXPECT_FALSE(CQMXLogSettings().getOutputTarget(1, szBuffer, 16));
    EXPECT_TRUE(CQMXLogSettings().getOutputTarget(1, szBuffer, 18));
    EXPECT_STREQ(L"C:\\t.log", szBuffer);
    deleteLogValue(L"XMLOutput");
    EXPECT_FALSE(CQMXLogSettings().getOutputTarget(2, szBuffer, sizeof(szBuffer)));
}

TEST_F(LogFilterTest, TextReadIsTerminatedAfterTheBytesReturned)
{
    // Stored without a terminator: the reader adds one.
    qmx::CQMXRegKeyHandle key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Brisko\\Logs", 0,
                                           KEY_SET_VALUE, key.put()));
    RegSetValueExW(key.get(), L"ServerOutput", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"abc"), 6);
    wchar_t szBuffer[8];
    // Filled with a visible character so that a missing terminator shows as text after "abc".
    wmemset(szBuffer, L'#', 8);
    EXPECT_TRUE(CQMXLogSettings().getOutputTarget(4, szBuffer, sizeof(szBuffer)));
    EXPECT_STREQ(L"abc", szBuffer);
}

struct InitCase
{
    const wchar_t* szWhat;
    std::vector<Value> values;
    // True in the cases where DynamicLogging is present: 2 gives true with tracing off.
    bool bResult;
    CQMXLogSettings::DynamicLoggingState state;
    unsigned long ulMaxNum;
    unsigned long ulMaxSize;
};

class InitLoggingTest : public LoggingTest, public ::testing::WithParamInterface<InitCase>
{
};

TEST_P(InitLoggingTest, SetsTheTracingStateAndTheRotationLimits)
{
    const InitCase& c = GetParam();
    setValues(c.values);
    // The state is static and shared by the whole process. One left by an earlier test would make
    // the checks below meaningless, so it must be NotRead here.
    ASSERT_EQ(CQMXLogSettings::NotRead, CQMXLogSettings::s_dynamicLoggingState);
    EXPECT_EQ(c.bResult, CQMXLogSettings().initLogging());
    EXPECT_EQ(c.state, CQMXLogSettings::s_dynamicLoggingState);
    EXPECT_EQ(c.ulMaxNum, CQMXLogSettings::s_ulMaxLogFileNum);
    EXPECT_EQ(c.ulMaxSize, CQMXLogSettings::s_ulMaxLogFileSize);
}

// DynamicLogging is the gate: without it the limits stay at 1 and 10240 although the second case
// stores 5 and 7. With DynamicLogging 2 tracing is off but the limits are still read, and a file
// number of 0 is taken as it stands.
INSTANTIATE_TEST_SUITE_P(
    Cases, InitLoggingTest,
    ::testing::Values(
        InitCase{ L"no Logs key", {}, false, CQMXLogSettings::Off, 1, 10240 },
        InitCase{ L"no DynamicLogging", { { L"MaxLogFileNum", 5 }, { L"MaxLogFileSize", 7 } },
                  false, CQMXLogSettings::Off, 1, 10240 },
        InitCase{ L"tracing on", { { L"DynamicLogging", 1 }, { L"MaxLogFileNum", 5 }, { L"MaxLogFileSize", 7 } },
                  true, CQMXLogSettings::On, 5, 7 },
        InitCase{ L"tracing off, limits read", { { L"DynamicLogging", 2 }, { L"MaxLogFileNum", 0 }, { L"MaxLogFileSize", 3 } },
                  true, CQMXLogSettings::Off, 0, 3 },
        InitCase{ L"limits absent", { { L"DynamicLogging", 1 } }, true, CQMXLogSettings::On, 1, 10240 }));

// The program that writes must be found by a short enough path: copies of the helper
// program at chosen paths write, or do not write, their records.
class ProgramPathTest : public LoggingTest
{
protected:
    // Copies the helper program to the path and runs it there; returns its exit code.
    DWORD runWriterAt(const std::wstring& path)
    {
        // The result is ignored because the folder may already be there; a folder that is really
        // missing shows up as a failed copy. Only the last folder of the path is created.
        CreateDirectoryW(path.substr(0, path.rfind(L'\\')).c_str(), nullptr);
        PROCESS_INFORMATION process;
        if (!CopyFileW(logWriterPath().c_str(), path.c_str(), FALSE) ||
            !startTestProgram(path, m_sandbox.path() + L" 1 from-copy", process))
        {
            return GetLastError();
        }
        return waitForTestProgram(process);
    }

    // A path of exactly cchTotal characters ending in the file name.
    std::wstring pathOfLength(size_t cchTotal, const std::wstring& fileName) const
    {
        // The rest is padding: with a temp path of 60 characters and "writer127.exe" of 13, the
        // fixed part is 74, and 53 letters d bring the total to 127. The total must not be less
        // than the fixed part, or the unsigned subtraction wraps.
        const size_t cchFixed = m_temp.path().size() + 1 + fileName.size();
        return m_temp.path() + std::wstring(cchTotal - cchFixed, L'd') + L"\\" + fileName;
    }
};

// A path of 127 characters still gives a record, one of 128 does not. The module name leaves out
// the last extension, so "writer.x.exe" gives writer.x. A program without an extension writes
// under its full name, but not when its folder has a dot: "v1.0\writer" gives no record.
TEST_F(ProgramPathTest, ProgramsWithLongPathsOrNoNameWriteNoRecords)
{
    struct Case
    {
        std::wstring path;
        std::wstring module;  // empty: no record
    };
    const Case kCases[] = {
        { pathOfLength(127, L"writer127.exe"), L"writer127" },
        { pathOfLength(128, L"writer128.exe"), L"" },
        { pathOfLength(130, L"writer130.exe"), L"" },
        { m_temp.file(L"plain\\writer"), L"writer" },
        { m_temp.file(L"v1.0\\writer"), L"" },
        { m_temp.file(L"dots\\writer.x.exe"), L"writer.x" },
    };
    // The copies all append to one log, so the count carries over from case to case.
    size_t cExpected = 0;
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.path);
        ASSERT_EQ(0u, runWriterAt(c.path));
        const std::vector<std::wstring> lines = logLines();
        if (c.module.empty())
        {
            EXPECT_EQ(cExpected, lines.size());
            continue;
        }
        ASSERT_EQ(++cExpected, lines.size());
        EXPECT_EQ(L"<EXCEPTION_BAD> <" + c.module + L"> \"from-copy\" <qmx_log_writer.cpp, 1> ",
                  lines.back());
    }
}

// Values of any type or size are read by the filter and the sinks exactly as the raw
// readers read them: the first bytes of whatever is stored, nothing when it is too large.
TEST_F(LogFilterTest, ValuesOfAnyTypeOrSizeReadAsTheRawReadersReadThem)
{
    struct Case
    {
        const wchar_t* szWhat;
        DWORD dwType;
        std::vector<BYTE> bytes;
        bool bPresent;
        unsigned long ulValue;       // as a DWORD read
        const wchar_t* szText;       // as a text read into 16 bytes; null: absent
    };
    // A number read takes up to 4 bytes, fills the missing ones with zero and ignores the type: {
    // 0, 1 } is 0x100, and the text "1" is 0x31, which turns logging on. 5 bytes are too many. A
    // text read drops an odd last byte and needs room for the terminator it adds: in 16 bytes, 8
    // characters without one already fail, as does the longer text.
    const Case kCases[] = {
        { L"DWORD 1", REG_DWORD, { 1, 0, 0, 0 }, true, 1, L"\x0001" },
        { L"text \"1\"", REG_SZ, { '1', 0, 0, 0 }, true, 0x31, L"1" },
        { L"empty text", REG_SZ, { 0, 0 }, true, 0, L"" },
        { L"one byte", REG_BINARY, { 7 }, true, 7, L"" },
        { L"no bytes", REG_BINARY, {}, true, 0, L"" },
        { L"two bytes", REG_DWORD, { 0, 1 }, true, 0x100, L"\x0100" },
        { L"five bytes", REG_BINARY, { 1, 0, 0, 0, 1 }, false, 0, L"\x0001" },
        { L"QWORD", REG_QWORD, { 1, 0, 0, 0, 0, 0, 0, 0 }, false, 0, L"\x0001" },
        { L"odd byte count", REG_SZ, { 'a', 0, 'b' }, true, 0x00620061, L"a" },
        { L"multi-string", REG_MULTI_SZ, { 'a', 0, 0, 0, 'b', 0, 0, 0 }, false, 0, L"a" },
        { L"text filling the room without terminator", REG_SZ,
          { 'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0, 'f', 0, 'g', 0, 'h', 0 }, false, 0, nullptr },
        { L"text larger than the room", REG_SZ,
          { 'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0, 'f', 0, 'g', 0, 'h', 0, 0, 0 }, false, 0, nullptr },
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.szWhat);
        setRawLogValue(L"Logging", c.dwType, c.bytes);
        setRawLogValue(L"ServerOutput", c.dwType, c.bytes);
        // A failed read must leave the caller's number alone, and 0xDEAD is no case's value.
        unsigned long ulRaw = 0xDEAD;
        EXPECT_EQ(c.bPresent, CQMXLogSettings().readDword(L"Logging", ulRaw));
        EXPECT_EQ(c.bPresent ? c.ulValue : 0xDEAD, ulRaw);
        EXPECT_EQ(c.bPresent && c.ulValue != 0, CQMXLogSettings().isLoggingEnabled());

        wchar_t szRaw[8];
        wchar_t szTarget[8];
        wmemset(szRaw, L'#', 8);
        wmemset(szTarget, L'#', 8);
        EXPECT_EQ(c.szText != nullptr, CQMXLogSettings().readText(L"ServerOutput", szRaw, sizeof(szRaw)));
        EXPECT_EQ(c.szText != nullptr, CQMXLogSettings().getOutputTarget(OutputServer, szTarget, sizeof(szTarget)));
        if (c.szText)
        {
            EXPECT_STREQ(c.szText, szRaw);
            EXPECT_STREQ(c.szText, szTarget);
        }
    }
}

// The switches are always read through the HKEY_LOCAL_MACHINE of the moment: a record
// written while there was no Logs key does not keep the key it looked in, and the Logs
// key of a sandbox that ended is let go for the next one's. Every step runs in a sandbox
// of its own: the machine's registry may hold a Logs key (a user may have turned logging on).
TEST(LogSwitchSandboxTest, RecordsFollowEachSandboxOfTheProcess)
{
    CTestTempDir temp;
    const std::wstring first = temp.file(L"first.txt");
    const std::wstring second = temp.file(L"second.txt");
    // emplace() first destroys the sandbox it holds and then builds the next, so two never
    // overlap.
    std::optional<CTestRegistrySandbox> sandbox;
    sandbox.emplace();
    ASSERT_TRUE(sandbox->active());
    // This record is expected in neither file; it makes the process look for a key that does not
    // exist yet.
    writeSwitchRecord(L"without a Logs key");
    sandbox.emplace();
    ASSERT_TRUE(sandbox->active());
    setLogValue(L"Logging", 1);
    setLogValue(L"TextOutput", first);
    writeSwitchRecord(L"in the first sandbox");
    sandbox.emplace();
    ASSERT_TRUE(sandbox->active());
    setLogValue(L"Logging", 1);
    setLogValue(L"TextOutput", second);
    writeSwitchRecord(L"in the second sandbox");
    EXPECT_EQ(std::vector<std::wstring>{ switchRecordLine(L"in the first sandbox") }, linesOf(first));
    EXPECT_EQ(std::vector<std::wstring>{ switchRecordLine(L"in the second sandbox") }, linesOf(second));
}

class LogSwitchChangeTest : public LoggingTest
{
protected:
    // Makes a change of the Logs key from another process and waits for it to end.
    void changeFromAnotherProcess(const std::wstring& arguments)
    {
        PROCESS_INFORMATION process;
        // A failed ASSERT returns from this helper only; the test goes on, already marked as
        // failed.
        ASSERT_TRUE(startTestProgram(logWriterPath(), m_sandbox.path() + L" " + arguments, process))
            << GetLastError();
        ASSERT_EQ(0u, waitForTestProgram(process)) << arguments;
    }
};

// Each change is made by another process; the very next record of this process follows it.
TEST_F(LogSwitchChangeTest, AChangeByAnotherProcessAppliesToTheVeryNextRecord)
{
    const std::wstring other = m_temp.file(L"other.txt");
    const std::wstring self = testModuleName();
    struct Step
    {
        const wchar_t* szWhat;     // also the record's message
        std::wstring change;       // the helper program's arguments
        const std::wstring* pFile; // where the record goes; null: nowhere
    };
    // The steps build on each other, so their order matters. LogDetail 0x10 rejects errors until
    // 0x1B replaces it; in between, the program's own value "1,0" lets the record through and
    // "0,0" gives it no output, and once that value is deleted 0x10 applies again. Likewise the
    // excluded CSwitch is written while the allow list names it, and rejected once that list is
    // gone. Deleting the key drops the target too, so Logging 1 alone writes nothing until
    // TextOutput is back.
    const Step kSteps[] = {
        { L"logging off", L"set Logging 0", nullptr },
        { L"logging on", L"set Logging 1", &m_logPath },
        { L"detail without errors", L"set LogDetail 0x10", nullptr },
        { L"program value overrides the detail", L"settext " + self + L" 1,0", &m_logPath },
        { L"program value sends nowhere", L"settext " + self + L" 0,0", nullptr },
        { L"program value deleted", L"delete " + self, nullptr },
        { L"detail with errors", L"set LogDetail 0x1B", &m_logPath },
        { L"text output moved", L"settext TextOutput \"" + other + L"\"", &other },
        { L"text output moved back", L"settext TextOutput \"" + m_logPath + L"\"", &m_logPath },
        { L"class not in the allow list", L"settext AllowObjects CQMXIni,CQMXFile", nullptr },
        { L"class in the allow list", L"settext AllowObjects CQMXIni,CSwitch", &m_logPath },
        { L"exclude list ignored beside the allow list", L"settext ExcludeObjects CSwitch", &m_logPath },
        { L"allow list deleted", L"delete AllowObjects", nullptr },
        { L"exclude list deleted", L"delete ExcludeObjects", &m_logPath },
        { L"Logs key deleted", L"deletekey", nullptr },
        { L"Logs key created without a target", L"set Logging 1", nullptr },
        { L"target set in the new key", L"settext TextOutput \"" + m_logPath + L"\"", &m_logPath },
    };
    // Both lists only grow, and both files are compared in full after every step, so a missing
    // record or one in the wrong file shows at the step that caused it.
    std::vector<std::wstring> expectedLog;
    std::vector<std::wstring> expectedOther;
    for (const Step& step : kSteps)
    {
        SCOPED_TRACE(step.szWhat);
        changeFromAnotherProcess(step.change);
        writeSwitchRecord(step.szWhat);
        if (step.pFile)
        {
            (step.pFile == &other ? expectedOther : expectedLog).push_back(switchRecordLine(step.szWhat));
        }
        EXPECT_EQ(expectedLog, logLines());
        EXPECT_EQ(expectedOther, linesOf(other));
    }
}

// The switches are read again only when the Logs key itself changed: policy values and keys
// written beside it, below its parent, by another process leave them as they were read.
TEST_F(LogSwitchChangeTest, WritesOutsideTheLogsKeyDoNotMakeTheSwitchesBeReadAgain)
{
    const std::wstring kCommon = L"HKLM \"Software\\Brisko\\QMX Common\"";
    // The policy key exists before the switches are read.
    ASSERT_EQ(0u, runRegistryWriter(m_sandbox, L"set " + kCommon + L" SystemType 0"));
    writeSwitchRecord(L"switches read");
    const unsigned long ulReads = CQMXLogSettings::snapshotReads();
    // These touch the parent key, keys beside the Logs key, the policy branch and the current
    // user's branch, by setting and deleting values and by removing a whole key.
    const std::wstring kChanges[] = {
        L"set " + kCommon + L" SystemType 1",
        L"delete " + kCommon + L" SystemType",
        L"set HKLM \"Software\\Brisko\\QMX Common\\Harbor Backup Suite\" PDALogonGUIOption 1",
        L"set HKLM \"Software\\Brisko\\QMX Common\\Harbor Backup Suite\" PDALogonGUIOption 2",
        L"deletekey HKLM \"Software\\Brisko\\QMX Common\\Harbor Backup Suite\"",
        L"set HKLM Software\\Brisko Installed 1",
        L"set HKLM \"Software\\Policies\\Brisko\\QMX Common\" SystemType 2",
        L"set HKCU \"Software\\Brisko\\QMX Common\" SystemType 2",
    };
    std::vector<std::wstring> expected{ switchRecordLine(L"switches read") };
    for (size_t i = 0; i < std::size(kChanges); ++i)
    {
        SCOPED_TRACE(kChanges[i]);
        ASSERT_EQ(0u, runRegistryWriter(m_sandbox, kChanges[i]));
        const std::wstring message = L"after change " + std::to_wstring(i);
        writeSwitchRecord(message);
        expected.push_back(switchRecordLine(message));
        EXPECT_EQ(ulReads, CQMXLogSettings::snapshotReads());
    }
    // A change of the Logs key is read by the next record.
    changeFromAnotherProcess(L"set LogDetail 0x1B");
    writeSwitchRecord(L"switches changed");
    expected.push_back(switchRecordLine(L"switches changed"));
    // Exactly one more: the single change costs one read, and 0x1B still lets errors through.
    EXPECT_EQ(ulReads + 1, CQMXLogSettings::snapshotReads());
    EXPECT_EQ(expected, logLines());
}

// Four threads write records while another process switches logging off: every line is
// whole, and no record begun after the switch is written.
TEST_F(LogSwitchChangeTest, ThreadsStopWritingOnceAnotherProcessSwitchedLoggingOff)
{
    const int kThreads = 4;
    const int kEarlyRecords = 10;
    // Set only after the other process has ended, so a record named "after" is begun with logging
    // already off. A "before" record may fall on either side of the switch.
    std::atomic<bool> bSwitchedOff{ false };
    std::atomic<int> cThreadsStarted{ 0 };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
    {
        // The counter i is copied because the loop changes it while the thread runs; the rest is
        // shared by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, i] {
            const std::wstring name = L"thread " + std::to_wstring(i);
            for (int n = 0; !bSwitchedOff; ++n)
            {
                writeSwitchRecord(name + L" before");
                // True once per thread, at n = 9, when its tenth call has returned.
                if (n + 1 == kEarlyRecords)
                {
                    ++cThreadsStarted;
                }
            }
            for (int n = 0; n < kEarlyRecords; ++n)
            {
                writeSwitchRecord(name + L" after");
            }
        });
    }
    while (cThreadsStarted < kThreads)
    {
        Sleep(1);
    }
    // The ASSERTs inside leave only the helper. Returning from the test here with threads still
    // running would destroy joinable std::thread objects and end the process.
    changeFromAnotherProcess(L"set Logging 0");
    bSwitchedOff = true;
    for (std::thread& thread : threads)
    {
        thread.join();
    }

    const TestLogFile log = readTestLogFile(m_logPath);
    EXPECT_TRUE(log.bEndsWithCrLf);
    // The whole line must match, so two records mixed into one fail, and "before" in the pattern
    // makes any "after" record fail too. The captured digit is the thread number.
    const std::wregex line(L"<[^>]{24}>: <ERROR> <" + testModuleName() +
                           L"> <CSwitch::write> \"thread ([0-3]) before\" ");
    std::vector<int> cLines(kThreads, 0);
    for (const std::wstring& text : log.lines)
    {
        std::wsmatch match;
        ASSERT_TRUE(std::regex_match(text, match, line)) << text;
        ++cLines[std::stoi(match[1].str())];
    }
    for (int iThread = 0; iThread < kThreads; ++iThread)
    {
        EXPECT_LE(kEarlyRecords, cLines[iThread]) << "thread " << iThread;
    }
}
