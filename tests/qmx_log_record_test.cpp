/*
 * Checks that a log record copies the texts it is given, that a detailed log object writes its
 * record at construction, on destruction or on request, and that writing leaves the thread's last
 * error alone. Helpers build a minimal error record and the start of the line it should produce.
 * The fixture tests then compare the log file with complete expected lines, so stray blanks or
 * extra records also fail.
 */
#include "qmx_test_log_file.h"

#include "qmx.h"

#include <windows.h>

namespace
{
// Gives the start of an expected line: "ERROR" in a program named app gives "<ERROR> <app> ", the
// last blank included.
std::wstring prefix(const wchar_t* szType)
{
    return L"<" + std::wstring(szType) + L"> <" + testModuleName() + L"> ";
}

CQMXDetailedLog makeRecord(bool bWriteNow, bool bWriteOnDestroy, const wchar_t* szMessage = L"m")
{
    return CQMXDetailedLog(LogError, szMessage, 0, ErrorCode, nullptr, nullptr, nullptr, 0,
                           bWriteNow, bWriteOnDestroy, OutputText, nullptr, nullptr);
}
}

TEST(LogRecordTest, TextsFollowTheStorageRules)
{
    CQMXLogRecord record;
    const wchar_t szText[] = L"text";
    EXPECT_TRUE(record.setMessage(szText));
    EXPECT_STREQ(L"text", record.message());
    EXPECT_NE(szText, record.message());

    EXPECT_TRUE(record.setMessage(nullptr));
    EXPECT_EQ(nullptr, record.message());
    EXPECT_TRUE(record.setMessage(szText));
    // An empty text returns false and still clears the text stored just before it.
    EXPECT_FALSE(record.setMessage(L""));
    EXPECT_EQ(nullptr, record.message());
}

TEST(LogRecordTest, CopiesAreDeep)
{
    CQMXDetailedLog original(LogWarning, L"msg", 7, ReturnCode, L"CQMXIni", L"getValue",
                             L"qmx_ini.cpp", 12, false, false, OutputText, L"prog", L"C:\\l.txt");
    CQMXDetailedLog copy(original);
    // Changed after the copy was made: a copy sharing the text would no longer read "msg".
    original.record().setMessage(L"changed");
    const CQMXLogRecord& r = copy.record();
    EXPECT_EQ(unsigned(LogWarning), r.type());
    EXPECT_STREQ(L"msg", r.message());
    EXPECT_EQ(7u, r.value());
    EXPECT_EQ(unsigned(ReturnCode), r.resultKind());
    EXPECT_STREQ(L"CQMXIni", r.className());
    EXPECT_STREQ(L"getValue", r.methodName());
    EXPECT_STREQ(L"qmx_ini.cpp", r.sourceFile());
    EXPECT_EQ(12u, r.line());
    EXPECT_STREQ(L"prog", r.moduleName());
    EXPECT_STREQ(L"C:\\l.txt", r.logFilePath());
    EXPECT_NE(original.record().className(), r.className());
}

using DetailedLogTest = LoggingTest;

TEST_F(DetailedLogTest, WritesWhenAskedAtConstructionAndDestruction)
{
    {
        CQMXDetailedLog silent = makeRecord(false, false, L"silent");
        EXPECT_FALSE(silent.written());
    }
    // Both flags were off, so the end of the block wrote nothing either.
    EXPECT_TRUE(logLines().empty());
    {
        CQMXDetailedLog both = makeRecord(true, true, L"both");
        EXPECT_TRUE(both.written());
    }
    {
        CQMXDetailedLog explicitWrite = makeRecord(false, false, L"explicit");
        EXPECT_TRUE(explicitWrite.write());
    }
    // One object wrote "both" twice, when built and at the end of its block.
    EXPECT_EQ((std::vector<std::wstring>{ prefix(L"ERROR") + L"\"both\" ", prefix(L"ERROR") + L"\"both\" ",
                                          prefix(L"ERROR") + L"\"explicit\" " }),
              logLines());
}

TEST_F(DetailedLogTest, WrittenStaysSetWhenALaterWriteFails)
{
    CQMXDetailedLog record = makeRecord(true, false);
    ASSERT_TRUE(record.written());
    setLogValue(L"Logging", 0);
    EXPECT_FALSE(record.write());
    EXPECT_TRUE(record.written());
    CQMXDetailedLog copy(record);
    EXPECT_TRUE(copy.written());
}

TEST_F(DetailedLogTest, WritingKeepsTheLastError)
{
    const DWORD kErrors[] = { 0, ERROR_FILE_NOT_FOUND, 0xE0001234 };
    for (DWORD dwError : kErrors)
    {
        SetLastError(dwError);
        // The temporary ends with this statement, so its construction and destruction both lie
        // between the two last-error calls.
        CQMXBadArgException(L"szName", L"must not be empty", QMX_HERE, 1, true, false);
        EXPECT_EQ(dwError, GetLastError());
    }
    // The records reached the file, which was opened, written and closed each time.
    EXPECT_EQ(3u, logLines().size());
    // A rejected record keeps it too.
    setLogValue(L"Logging", 0);
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_FALSE(makeRecord(false, false).write());
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError());
}

TEST_F(DetailedLogTest, EmptyMessageLeavesNoMessagePart)
{
    makeRecord(true, false, L"");
    EXPECT_EQ((std::vector<std::wstring>{ prefix(L"ERROR") }), logLines());
}

TEST_F(DetailedLogTest, EntryRecordBecomesTheExitRecord)
{
    enableDetail(0x0300);
    // One object gives both lines: the constructor writes ENTRY, and delete writes EXIT. No result
    // was set in between, so the exit reads Failed.
    delete new _CQMXLogEntry(L"CQMXFile", L"open", L"qmx_file.cpp", 9, OutputText, true, true);
    EXPECT_EQ((std::vector<std::wstring>{ prefix(L"ENTRY") + L"<CQMXFile::open> <qmx_file.cpp, 9> ",
                                          prefix(L"EXIT") + L"<CQMXFile::open> <Failed> <qmx_file.cpp, 9> " }),
              logLines());
}
