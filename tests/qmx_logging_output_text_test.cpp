/*
 * Writes log records through the text output and reads the file back to check line layout, byte
 * order mark, directory creation, length limit, rotation and appending from several processes.
 * Records go in through CQMXDetailedLog, whose ninth argument decides whether the constructor
 * writes at once or the test calls write() and looks at its result. The target comes from the
 * TextOutput value unless the last argument names a path. Lines are matched to their inputs by
 * position, so the order of writing matters. The rotation fixture adds lines of a known size to
 * the same set-up.
 */
#include "qmx_test_log_file.h"
#include "qmx_test_process.h"

#include "qmx.h"

#include <windows.h>

#include <iterator>
#include <regex>

namespace
{
// One record's constructor arguments and the text expected for it. A null string or a line number
// of 0 means that the part is absent. Whether ulValue prints at all depends on ulResultKind and,
// for PassFail and LogicalResult, also on the type.
struct LineCase
{
    unsigned long ulType;
    const wchar_t* szMessage;
    unsigned long ulValue;
    unsigned long ulResultKind;
    const wchar_t* szClass;
    const wchar_t* szMethod;
    const wchar_t* szFile;
    unsigned long ulLine;
    const wchar_t* szExpectedTail;  // the line after "<type> <module> "
};

// The record is a temporary that writes itself in its constructor, so the result of the write is
// not visible here and callers judge it by the file. szExpectedTail is not used.
void writeRecord(const LineCase& c, unsigned short usOutputs = OutputText)
{
    CQMXDetailedLog(c.ulType, c.szMessage, c.ulValue, c.ulResultKind, c.szClass, c.szMethod,
                    c.szFile, c.ulLine, true, false, usOutputs, nullptr, nullptr);
}

// ErrorCode with value 0 prints no error part, so after the module the line holds just "m" in
// quotes and a space.
const LineCase kPlainError = { LogError, L"m", 0, ErrorCode, nullptr, nullptr, nullptr, 0, L"" };
}

class TextOutputTest : public LoggingTest
{
protected:
    void SetUp() override
    {
        LoggingTest::SetUp();
        // 0x0FFF holds the twelve single-bit types from 0x0001 to 0x0800, the ones listed in
        // EveryTypePrintsItsName.
        enableDetail(0x0FFF);
    }
};

TEST_F(TextOutputTest, EveryTypePrintsItsName)
{
    // The name goes by the whole value, not by its bits: 0x0003 combines CRITICAL and
    // EXCEPTION_BAD and prints UNSPECIFIED, just as 0 does.
    const std::pair<unsigned long, const wchar_t*> kTypes[] = {
        { 0x0001, L"CRITICAL" },    { 0x0002, L"EXCEPTION_BAD" }, { 0x0004, L"EXCEPTION_OK" },
        { 0x0008, L"ERROR" },       { 0x0010, L"WARNING" },       { 0x0020, L"DEBUG" },
        { 0x0040, L"INFORMATION" }, { 0x0080, L"NOTIFICATION" },  { 0x0100, L"ENTRY" },
        { 0x0200, L"EXIT" },        { 0x0400, L"SUCCESS" },       { 0x0800, L"FAILURE" },
        { 0x0000, L"UNSPECIFIED" }, { 0x0003, L"UNSPECIFIED" },
    };
    for (const auto& type : kTypes)
    {
        // ReturnCode prints its value even when it is 0, which gives each line the same known
        // tail; ErrorCode would leave it out.
        CQMXDetailedLog(type.first, nullptr, 0, ReturnCode, nullptr, nullptr, nullptr, 0, true,
                        false, OutputText, nullptr, nullptr);
    }
    const std::vector<std::wstring> lines = logLines();
    // Has to stop the test on a mismatch: the loop below uses one index for both lists, so an
    // extra line would run past kTypes.
    ASSERT_EQ(std::size(kTypes), lines.size());
    for (size_t i = 0; i < lines.size(); ++i)
    {
        EXPECT_EQ(L"<" + std::wstring(kTypes[i].second) + L"> <" + testModuleName() +
                      L"> <Return Code: 0x00000000> ",
                  lines[i]);
    }
}

TEST_F(TextOutputTest, LineLayoutFollowsTheRecordsParts)
{
    // An ErrorCode of 0 or 0xFFFFFFFF counts as no error and prints nothing, while 0xFFFFFFFE
    // still prints. The PassFail and LogicalResult rows print a result for LogExit but not for
    // LogEntry or LogError, and the unknown kind 4 prints nothing. A source path is reduced to its
    // file name. The space after the source part appears only with a line number: "<qmx_ini.cpp>"
    // ends the line, "<qmx_ini.cpp, 41> " has the space.
    const LineCase kCases[] = {
        // Result kinds, with and without an error part.
        { LogError, nullptr, 5, ErrorCode, nullptr, nullptr, nullptr, 0, L"<Error: 0x00000005> " },
        { LogError, nullptr, 0xDEADBEEF, ErrorCode, nullptr, nullptr, nullptr, 0, L"<Error: 0xdeadbeef> " },
        { LogError, nullptr, 0, ErrorCode, nullptr, nullptr, nullptr, 0, L"" },
        { LogError, nullptr, 0xFFFFFFFF, ErrorCode, nullptr, nullptr, nullptr, 0, L"" },
        { LogError, nullptr, 0xFFFFFFFE, ErrorCode, nullptr, nullptr, nullptr, 0, L"<Error: 0xfffffffe> " },
        { LogExit, nullptr, 1, PassFail, nullptr, nullptr, nullptr, 0, L"<Passed> " },
        { LogExit, nullptr, 0, PassFail, nullptr, nullptr, nullptr, 0, L"<Failed> " },
        { LogEntry, nullptr, 0, PassFail, nullptr, nullptr, nullptr, 0, L"" },
        { LogExit, nullptr, 7, LogicalResult, nullptr, nullptr, nullptr, 0, L"<Passed> " },
        { LogExit, nullptr, 0, LogicalResult, nullptr, nullptr, nullptr, 0, L"<Failed Logical Result> " },
        { LogError, nullptr, 0, LogicalResult, nullptr, nullptr, nullptr, 0, L"" },
        { LogError, nullptr, 0x2A, ReturnCode, nullptr, nullptr, nullptr, 0, L"<Return Code: 0x0000002a> " },
        { LogError, nullptr, 0xFFFFFFFF, ReturnCode, nullptr, nullptr, nullptr, 0, L"<Return Code: 0xffffffff> " },
        { LogError, nullptr, 9, 4, nullptr, nullptr, nullptr, 0, L"" },
        // The three class-and-method forms.
        { LogError, nullptr, 0, ErrorCode, L"CQMXIni", L"getValue", nullptr, 0, L"<CQMXIni::getValue> " },
        { LogError, nullptr, 0, ErrorCode, L"CQMXIni", nullptr, nullptr, 0, L"<CQMXIni> " },
        { LogError, nullptr, 0, ErrorCode, nullptr, L"getValue", nullptr, 0, L"<::getValue> " },
        // Message, source file and line present or absent.
        { LogError, L"text", 0, ErrorCode, nullptr, nullptr, nullptr, 0, L"\"text\" " },
        { LogError, L"", 0, ErrorCode, nullptr, nullptr, nullptr, 0, L"" },
        { LogError, nullptr, 0, ErrorCode, nullptr, nullptr, L"C:\\src\\qmx\\qmx_ini.cpp", 0, L"<qmx_ini.cpp>" },
        { LogError, nullptr, 0, ErrorCode, nullptr, nullptr, L"qmx_ini.cpp", 41, L"<qmx_ini.cpp, 41> " },
        { LogError, nullptr, 0, ErrorCode, nullptr, nullptr, nullptr, 41, L"<41> " },
        { LogError, nullptr, 0, ErrorCode, nullptr, nullptr, L"qmx_ini.cpp", 0xFFFFFFFF,
          L"<qmx_ini.cpp, 4294967295> " },
        // Everything at once, in the order of the line.
        { LogExit, L"done", 0, PassFail, L"CQMXFile", L"open", L"d:\\b\\qmx_file.cpp", 7,
          L"<CQMXFile::open> \"done\" <Failed> <qmx_file.cpp, 7> " },
        { LogError, L"bad", 6, ErrorCode, L"CQMXFile", nullptr, L"qmx_file.cpp", 0,
          L"<CQMXFile> \"bad\" <Error: 0x00000006> <qmx_file.cpp>" },
    };
    for (const LineCase& c : kCases)
    {
        writeRecord(c);
    }
    const std::vector<std::wstring> lines = logLines();
    ASSERT_EQ(std::size(kCases), lines.size());
    for (size_t i = 0; i < lines.size(); ++i)
    {
        SCOPED_TRACE(i);
        // The table uses just these three types; a row with another one would be compared against
        // ERROR until its name is added here.
        const std::wstring type = kCases[i].ulType == LogExit ? L"EXIT"
                                  : kCases[i].ulType == LogEntry ? L"ENTRY"
                                                                 : L"ERROR";
        EXPECT_EQ(L"<" + type + L"> <" + testModuleName() + L"> " + kCases[i].szExpectedTail, lines[i]);
    }
}

TEST_F(TextOutputTest, LineStartsWithLocalTimeAndEndsWithCrLf)
{
    writeRecord(kPlainError);
    const TestLogFile log = readTestLogFile(m_logPath);
    ASSERT_EQ(1u, log.lines.size());
    EXPECT_TRUE(log.bEndsWithCrLf);
    // regex_match has to cover the whole line, hence the .* for module and message. The day takes
    // exactly two digits, so the first of a month is 01 and not a space and 1.
    const std::wregex timestamp(
        L"<(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
        L"\\d\\d \\d\\d:\\d\\d:\\d\\d \\d{4}>: <ERROR> .*");
    EXPECT_TRUE(std::regex_match(log.lines[0], timestamp)) << log.lines[0];
    SYSTEMTIME now;
    GetLocalTime(&now);
    // Searching for the year together with ">: " ties it to the end of the timestamp, so the same
    // digits elsewhere in the line do not count.
    EXPECT_NE(std::wstring::npos, log.lines[0].find(std::to_wstring(now.wYear) + L">: "));
}

TEST_F(TextOutputTest, ByteOrderMarkOnlyWhenTheFileIsCreated)
{
    // The first record creates the file and the second appends to it, so a mark written at each
    // opening would show up in the size below.
    writeRecord(kPlainError);
    writeRecord(kPlainError);
    // Shared as writers share it: they keep the file open.
    qmx::CQMXFileHandle file(CreateFileW(m_logPath.c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file.valid());
    unsigned char bytes[4] = {};
    DWORD cbRead = 0;
    ReadFile(file.get(), bytes, 4, &cbRead, nullptr);
    const DWORD cbFile = GetFileSize(file.get(), nullptr);
    file.close();
    EXPECT_EQ(0xFF, bytes[0]);
    EXPECT_EQ(0xFE, bytes[1]);
    // The mark FF FE means low byte first, so byte 2 is the low half of the first character and
    // the line begins directly after the mark.
    EXPECT_EQ(L'<', bytes[2]);
    const TestLogFile log = readTestLogFile(m_logPath);
    ASSERT_EQ(2u, log.lines.size());
    // The lines are held without their CR LF, so 4 units are added for the two of them; each unit
    // takes 2 bytes, and the leading 2 is the single mark. Two lines of 50 units give 2 + 2 * 104
    // = 210 bytes.
    EXPECT_EQ(2 + 2 * (log.lines[0].size() + log.lines[1].size() + 4), cbFile);
}

TEST_F(TextOutputTest, CreatesOneMissingDirectoryLevel)
{
    const std::wstring oneLevel = m_temp.file(L"logs\\app.log");
    setLogValue(L"TextOutput", oneLevel);
    writeRecord(kPlainError);
    const TestLogFile log = readTestLogFile(oneLevel);
    EXPECT_TRUE(log.bByteOrderMark);
    EXPECT_EQ(1u, log.lines.size());

    const std::wstring twoLevels = m_temp.file(L"a\\b\\app.log");
    setLogValue(L"TextOutput", twoLevels);
    // Nothing is written until write() is called, so its result can be checked. Here both a and
    // a\b are missing.
    CQMXDetailedLog record(LogError, L"m", 0, ErrorCode, nullptr, nullptr, nullptr, 0, false,
                           false, OutputText, nullptr, nullptr);
    EXPECT_FALSE(record.write());
    EXPECT_FALSE(record.written());
    // The failure must leave nothing half done: the outer directory may not appear either.
    EXPECT_FALSE(testFileExists(m_temp.file(L"a")));
}

TEST_F(TextOutputTest, RefusesTargetsThatAreNotFullDrivePaths)
{
    // A drive-relative "C:log.txt" names no directory: nothing is created anywhere.
    const wchar_t* const kTargets[] = { L"C:qmxlog.txt", L"qmx\\log.txt", L"\\\\server\\share\\log.txt" };
    for (const wchar_t* szTarget : kTargets)
    {
        SCOPED_TRACE(szTarget);
        setLogValue(L"TextOutput", szTarget);
        CQMXDetailedLog record(LogError, L"m", 0, ErrorCode, nullptr, nullptr, nullptr, 0, false,
                               false, OutputText, nullptr, nullptr);
        EXPECT_FALSE(record.write());
    }
    EXPECT_FALSE(testFileExists(L"C:\\qmxlog.txt"));
    EXPECT_FALSE(testFileExists(L"C:q"));
}

TEST_F(TextOutputTest, NoTargetWritesNothing)
{
    deleteLogValue(L"TextOutput");
    CQMXDetailedLog record(LogError, L"m", 0, ErrorCode, nullptr, nullptr, nullptr, 0, false,
                           false, OutputText, nullptr, nullptr);
    EXPECT_FALSE(record.write());
    EXPECT_FALSE(record.written());
    // Without a target the path in the record is null, not an empty string, and code that reads it
    // has to allow for that.
    EXPECT_EQ(nullptr, record.record().logFilePath());
}

TEST_F(TextOutputTest, TheTargetIsKeptInTheRecord)
{
    CQMXDetailedLog record(LogError, L"m", 0, ErrorCode, nullptr, nullptr, nullptr, 0, false,
                           false, OutputText, nullptr, nullptr);
    EXPECT_TRUE(record.write());
    EXPECT_EQ(m_logPath, record.record().logFilePath());
    // The path kept from the first write wins over the changed value: the second write appends to
    // the old file, which then has two lines, and other.txt is not created.
    setLogValue(L"TextOutput", m_temp.file(L"other.txt"));
    EXPECT_TRUE(record.write());
    EXPECT_EQ(2u, logLines().size());
    EXPECT_FALSE(testFileExists(m_temp.file(L"other.txt")));
}

TEST_F(TextOutputTest, TooLongLineIsCutAndStillEndsWithCrLf)
{
    const std::wstring message(3000, L'x');
    CQMXDetailedLog(LogError, message.c_str(), 0, ErrorCode, L"CQMXIni", L"getValue",
                    L"qmx_ini.cpp", 3, true, false, OutputText, nullptr, nullptr);
    // This short record shows that the cut line was still ended: without its CR LF the two records
    // would run together as one line.
    writeRecord(kPlainError);
    const TestLogFile log = readTestLogFile(m_logPath);
    ASSERT_EQ(2u, log.lines.size());
    EXPECT_TRUE(log.bEndsWithCrLf);
    // A line has room for 1024 units with its CR LF, which leaves 1022 for the text. The cut falls
    // inside the message, so the closing quote and the source part are lost and the last unit is
    // an x.
    EXPECT_EQ(1022u, log.lines[0].size());
    EXPECT_EQ(L'x', log.lines[0].back());
    EXPECT_NE(std::wstring::npos, log.lines[1].find(L"<ERROR>"));
}

TEST_F(TextOutputTest, TooLongLineIsCutBetweenCharacters)
{
    // With and without a unit in front, the room of one of the two lines ends in the
    // middle of a pair.
    for (const wchar_t* szLead : { L"", L"x" })
    {
        // The leading x moves the pairs by one unit. Where unit 1022 would be the first half of a
        // pair, that half is dropped as well and the line ends at 1021; otherwise it fills all
        // 1022.
        const std::wstring message = szLead + emojiText(600);
        CQMXDetailedLog(LogError, message.c_str(), 0, ErrorCode, nullptr, nullptr, nullptr, 0, true, false,
                        OutputText, nullptr, nullptr);
    }
    const TestLogFile log = readTestLogFile(m_logPath);
    ASSERT_EQ(2u, log.lines.size());
    EXPECT_TRUE(log.bEndsWithCrLf);
    for (const std::wstring& line : log.lines)
    {
        EXPECT_TRUE(isWellFormedUtf16(line));
        EXPECT_LE(1021u, line.size());
        EXPECT_EQ(L'\xDE00', line.back());
    }
}

TEST_F(TextOutputTest, LoneSurrogatesAreWrittenAsReplacementCharacters)
{
    // The literals are split because a hex escape takes in all hex digits that follow, so \xD800b
    // would be read as one number. Each lone half becomes one U+FFFD, in the names as well as in
    // the message, while the valid pair after c stays as it is.
    CQMXDetailedLog(LogError, L"a\xD800" L"b\xDC00" L"c\xD83D\xDE00" L"d\xD83D", 0, ErrorCode, L"C\xDC01", L"m\xD801",
                    L"f\xDFFF.cpp", 3, true, false, OutputText, nullptr, nullptr);
    EXPECT_EQ(std::vector<std::wstring>{ L"<ERROR> <" + testModuleName() +
                                         L"> <C\xFFFD::m\xFFFD> \"a\xFFFD" L"b\xFFFD" L"c\xD83D\xDE00" L"d\xFFFD\" "
                                         L"<f\xFFFD.cpp, 3> " },
              logLines());
}

TEST_F(TextOutputTest, TextAndXmlOutputsWriteTheLineButReportFailure)
{
    CQMXDetailedLog record(LogError, L"both", 0, ErrorCode, nullptr, nullptr, nullptr, 0, false,
                           false, OutputText | OutputXML, nullptr, nullptr);
    // One failing output makes the whole result false although the text line was written, so false
    // does not mean that the file is unchanged.
    EXPECT_FALSE(record.write());
    EXPECT_FALSE(record.written());
    ASSERT_EQ(1u, logLines().size());
    EXPECT_NE(std::wstring::npos, logLines()[0].find(L"\"both\""));
}

TEST_F(TextOutputTest, OutputsWithoutASinkReportFailure)
{
    CQMXLogRecord record;
    record.setModuleName(L"prog");
    const unsigned short kMasks[] = { 0, OutputXML, OutputServer, OutputHTML, OutputNone, OutputUnknown };
    for (unsigned short usMask : kMasks)
    {
        EXPECT_FALSE(CQMXLoggingOutputs().output(usMask, record)) << usMask;
    }
    // The masks may not fall back to the text output either, so the log file must still be absent
    // after all of them.
    EXPECT_FALSE(testFileExists(m_logPath));
}

TEST_F(TextOutputTest, ShortLineHasNoNamesOrSource)
{
    CQMXLogRecord record;
    record.setType(LogExit);
    record.setModuleName(L"prog");
    // Class, source file and line are filled in, so their absence from the output comes from the
    // short layout and not from empty fields.
    record.setClassName(L"CQMXIni");
    record.setSourceFile(L"qmx_ini.cpp");
    record.setLine(9);
    record.setMessage(L"m");
    const std::pair<unsigned long, const wchar_t*> kResults[] = {
        { PassFail, L"<Passed>" }, { LogicalResult, L"<Failed Comparison>" } };
    record.setResult(PassFail, 1);
    EXPECT_TRUE(CQMXLoggingOutputText().outputShort(record));
    // Only the result is replaced in the same record. A failed LogicalResult reads "Failed
    // Comparison" here, but "Failed Logical Result" in the full line.
    record.setResult(LogicalResult, 0);
    EXPECT_TRUE(CQMXLoggingOutputText().outputShort(record));
    const std::vector<std::wstring> lines = logLines();
    ASSERT_EQ(2u, lines.size());
    for (size_t i = 0; i < 2; ++i)
    {
        // The short line ends right after the result, without the space that follows it in the
        // full layout.
        EXPECT_EQ(std::wstring(L"<EXIT> <prog> \"m\" ") + kResults[i].second, lines[i]);
    }
}

// Gives lines a fixed size, so that counting lines tells when a file passes a limit set in KiB.
class RotationTest : public TextOutputTest
{
protected:
    // Writes lines of 256 units, 512 bytes, CR LF included.
    void writeLines(int iCount)
    {
        // With a module name of 9 characters the layout takes 28 + 8 + 9 + 3 + 3 + 2 = 53 units
        // and the message gets 203. The layout has to stay below 256 units, or the message would
        // be empty or the unsigned subtraction would wrap round.
        const std::wstring message(256 - layoutLength(), L'r');
        for (int i = 0; i < iCount; ++i)
        {
            CQMXDetailedLog(LogError, message.c_str(), 0, ErrorCode, nullptr, nullptr, nullptr, 0,
                            true, false, OutputText, nullptr, nullptr);
        }
    }

    // Units of an ERROR line around its message: timestamp, type, module, quotes, CR LF.
    size_t layoutLength() const { return 28 + 8 + testModuleName().size() + 3 + 3 + 2; }

    // An empty suffix asks for the live file, ".1" for the newest copy.
    bool exists(const wchar_t* szSuffix) const { return testFileExists(m_logPath + szSuffix); }
};

TEST_F(RotationTest, RotatesAfterTheLineThatPassesTheLimit)
{
    // The arguments are the number of copies to keep and the size limit in KiB.
    setRotationLimits(3, 1);
    writeLines(3);  // 1536 bytes: 1 KiB, not more than the limit
    EXPECT_FALSE(exists(L".1"));
    // The size counts in whole KiB: with the mark, the 1538 bytes before this line still count as
    // 1, and the 2050 bytes after it count as 2, which is above the limit.
    writeLines(1);  // 2048 bytes: 2 KiB
    EXPECT_TRUE(exists(L".1"));
    // The line that passes the limit moves away with the old file, and the live path stays absent
    // until the next record creates it again.
    EXPECT_FALSE(exists(L""));
    EXPECT_EQ(4u, readTestLogFile(m_logPath + L".1").lines.size());
    // The next line starts a new file, which is counted from its start.
    writeLines(3);
    // Three lines and a new mark make 1538 bytes again. Had the old size been carried over,
    // another rotation would have happened by now.
    EXPECT_FALSE(exists(L".2"));
    const TestLogFile live = readTestLogFile(m_logPath);
    EXPECT_TRUE(live.bByteOrderMark);
    EXPECT_EQ(3u, live.lines.size());
}

TEST_F(RotationTest, KeepsTheConfiguredNumberOfCopies)
{
    setRotationLimits(3, 1);
    for (int iRotation = 1; iRotation <= 4; ++iRotation)
    {
        // Marker n is the first line of the file begun after rotation n, so it heads the copy that
        // rotation n + 1 makes. With a short module name the marker and three lines stay below 2
        // KiB, so it is again the fourth line that rotates.
        writeLines(4);
        // The newest copy starts with the rotation's own marker line.
        CQMXDetailedLog(LogError, std::to_wstring(iRotation).c_str(), 0, ErrorCode, nullptr,
                        nullptr, nullptr, 0, true, false, OutputText, nullptr, nullptr);
    }
    EXPECT_TRUE(exists(L".1"));
    EXPECT_TRUE(exists(L".2"));
    EXPECT_TRUE(exists(L".3"));
    // Four rotations leave three copies: the file of the first rotation, which had no marker, has
    // been dropped.
    EXPECT_FALSE(exists(L".4"));
    // .1 holds the lines of the fourth rotation, .3 those of the second.
    EXPECT_NE(std::wstring::npos, readTestLogFile(m_logPath + L".1").lines[0].find(L"\"3\""));
    EXPECT_NE(std::wstring::npos, readTestLogFile(m_logPath + L".3").lines[0].find(L"\"1\""));
    EXPECT_EQ(L"\"4\" ", logLines()[0].substr(logLines()[0].find(L'"')));
}

TEST_F(RotationTest, ZeroLimitsNeverRotate)
{
    // First three copies with a limit of 0, then no copies with a limit of 1 KiB. The second case
    // continues the file of the first, which already has 8 * 512 + 2 = 4098 bytes, so it is over
    // the limit from its first line.
    const std::pair<unsigned long, unsigned long> kLimits[] = { { 3, 0 }, { 0, 1 } };
    for (const auto& limits : kLimits)
    {
        setRotationLimits(limits.first, limits.second);
        writeLines(8);
        EXPECT_FALSE(exists(L".1"));
    }
    EXPECT_EQ(16u, logLines().size());
}

// Every part of a record at its limit at once: a log path of 511 characters (and its
// rotation copy ".1" beyond it), a message of 1023 characters, long class and method
// names, a source file name of 259 characters, the largest line and error numbers.
TEST_F(RotationTest, RecordWithEveryPartAtItsLimitIsCutAndRotated)
{
    setRotationLimits(2, 1);
    std::wstring folder = m_temp.path();
    // CreateDirectoryW makes one level per call, so the outer directory has to exist before the
    // inner one.
    for (wchar_t wcName : { L'd', L'e' })
    {
        folder += std::wstring(150, wcName) + L"\\";
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    }
    // The file name fills what is left: after a folder path of 350 characters it is 511 - 350 - 4
    // = 157 times f, then ".log". The temp path has to be short enough to leave this room, or the
    // unsigned subtraction wraps round.
    const std::wstring longPath = folder + std::wstring(511 - folder.size() - 4, L'f') + L".log";
    ASSERT_EQ(511u, longPath.size());
    const std::wstring message(1023, L'm');
    const std::wstring className(300, L'C');
    const std::wstring methodName(300, L'M');
    const std::wstring sourceFile = std::wstring(255, L's') + L".cpp";
    for (int i = 0; i < 2; ++i)
    {
        CQMXDetailedLog(LogError, message.c_str(), 0xFFFFFFFE, ErrorCode, className.c_str(),
                        methodName.c_str(), sourceFile.c_str(), 0xFFFFFFFF, true, false, OutputText,
                        nullptr, longPath.c_str());
    }
    // Each line passes the 1 KiB limit: the first was rotated on to ".2", the second to ".1".
    EXPECT_FALSE(testFileExists(longPath));
    for (const std::wstring& path : { longPath + L".2", longPath + L".1" })
    {
        SCOPED_TRACE(std::string(path.end() - 6, path.end()));
        const TestLogFile log = readTestLogFile(path);
        ASSERT_EQ(1u, log.lines.size());
        EXPECT_TRUE(log.bEndsWithCrLf);
        ASSERT_EQ(1022u, log.lines[0].size());
        const std::wstring expected = L"<ERROR> <" + testModuleName() + L"> <" + className + L"::" +
                                      methodName + L"> \"" + message;
        // The timestamp takes 28 of the 1022 units, so 994 are compared. Everything up to the
        // opening quote takes 617 units plus the module name; with a name of 9 characters, 368
        // units of the message fit, and the error and source parts are not reached.
        EXPECT_EQ(expected.substr(0, 1022 - 28), withoutTimestamp(log.lines[0]));
    }
}

// Four processes of the helper program append to the same file at the same time.
TEST_F(TextOutputTest, ConcurrentProcessesAppendIntactLines)
{
    const int kProcesses = 4;
    const int kLines = 500;
    std::vector<PROCESS_INFORMATION> processes(kProcesses);
    for (int i = 0; i < kProcesses; ++i)
    {
        ASSERT_TRUE(startTestProgram(logWriterPath(),
                                     m_sandbox.path() + L" " + std::to_wstring(kLines) + L" writer" + std::to_wstring(i),
                                     processes[i]))
            << GetLastError();
    }
    for (PROCESS_INFORMATION& process : processes)
    {
        // The file is read only after each process has ended; before that, lines could still be
        // missing from the count.
        EXPECT_EQ(0u, waitForTestProgram(process));
    }

    const TestLogFile log = readTestLogFile(m_logPath);
    EXPECT_TRUE(log.bByteOrderMark);
    EXPECT_TRUE(log.bEndsWithCrLf);
    ASSERT_EQ(size_t(kProcesses * kLines), log.lines.size());
    // The source line field carries a running number here and the message names the writer. The
    // range [0-3] belongs to kProcesses, so the two have to change together.
    const std::wregex line(L"<[^>]{24}>: <EXCEPTION_BAD> <qmx_log_writer> \"writer([0-3])\" "
                           L"<qmx_log_writer.cpp, (\\d+)> ");
    std::vector<int> next(kProcesses, 1);
    for (const std::wstring& text : log.lines)
    {
        std::wsmatch match;
        // A line torn or mixed with another process's text fails the full match. The test has to
        // stop then, because the captured digit is used as an index into next.
        ASSERT_TRUE(std::regex_match(text, match, line)) << text;
        // Each process's lines arrive complete and in its own order.
        const int iWriter = std::stoi(match[1].str());
        // Lines of different writers may alternate in any way, but the numbers of one writer must
        // run 1, 2, 3 and so on without a gap or repeat.
        EXPECT_EQ(next[iWriter]++, std::stoi(match[2].str()));
    }
}
