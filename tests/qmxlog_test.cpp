/*
 * Runs the qmxlog tool as a separate process and checks its output, its exit code and what it does
 * to the log settings and files. The tool, the log writer helper and the test process all work in
 * one sandbox, so a setting changed by one is seen by the others. Single commands run to their end
 * through the fixture's qmxlog(); a following tail stays alive while the test writes, rotates and
 * cuts the log. Exit code 0 means success or a stop by Ctrl+C, 1 a failure while working and 2 bad
 * arguments.
 */
#include "qmx_test_registry.h"
#include "qmx_test_tool.h"

#include <algorithm>
#include <memory>

namespace
{
using Lines = std::vector<std::wstring>;

const std::wstring kLogsKeyName = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Brisko\\Logs";
// Ends the messages about bad arguments, those with exit code 2; failures with exit code 1 come
// without it.
const std::wstring kUsage = L"; qmxlog /? shows the usage";

std::wstring fromUtf8(const std::string& bytes)
{
    // The first call only measures. The length is passed, so no terminating null is counted, and
    // empty input gives 0 and an empty text.
    const int cch = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(cch), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), cch);
    return text;
}

// Lines with CR LF after each.
std::wstring crlfLines(const Lines& lines)
{
    std::wstring text;
    for (const std::wstring& line : lines)
    {
        text += line + L"\r\n";
    }
    return text;
}

// The lines of UTF-8 output, without their CR LF.
Lines outputLines(const std::string& output)
{
    const std::wstring text = fromUtf8(output);
    Lines lines;
    // Only lines ended by CR LF count: "a\r\nb" gives just "a". The follower's output is read
    // while it grows, so a half-printed line must not be taken for a whole one.
    for (size_t ulStart = 0, ulEnd; (ulEnd = text.find(L"\r\n", ulStart)) != std::wstring::npos; ulStart = ulEnd + 2)
    {
        lines.push_back(text.substr(ulStart, ulEnd - ulStart));
    }
    return lines;
}

// A log file as the library writes one: UTF-16 after a byte-order mark. An existing file
// is cut short in place, also while a reader has it open.
void writeLogFile(const std::wstring& path, const std::wstring& text)
{
    const std::wstring content = L"\xFEFF" + text;
    // CREATE_ALWAYS empties an existing file instead of putting a new one in its place, and the
    // sharing flags let that succeed while the follower has the file open.
    qmx::CQMXFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                                         0, nullptr));
    ASSERT_TRUE(file.valid());
    DWORD cbWritten = 0;
    ASSERT_TRUE(WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size() * sizeof(wchar_t)),
                          &cbWritten, nullptr));
}

bool logDword(const wchar_t* szName, unsigned long& ulValue)
{
    // Reads through the library's own settings class, so a test sees a value exactly as logging
    // would.
    return CQMXLogSettings().readDword(szName, ulValue);
}

// A record line of the log writer helper: "<EXCEPTION_BAD> <qmx_log_writer> "<message>" ...".
std::wstring writerLine(const std::wstring& message, unsigned long ulLine)
{
    // The space after the last ">" belongs to the line, so comparisons fail without it.
    return L"<EXCEPTION_BAD> <qmx_log_writer> \"" + message + L"\" <qmx_log_writer.cpp, " + std::to_wstring(ulLine) +
           L"> ";
}

// Ties the processes together: the launcher and the log writer both get the path of this test's
// sandbox, and so share its settings and log files. The defaults and the log path come from
// LoggingTest.
class QmxLogTest : public LoggingTest
{
protected:
    // Runs the command inside this test's sandbox, through the test-only launcher; the
    // launcher's own options go first.
    TestProgramRun qmxlog(const std::vector<std::wstring>& args, DWORD dwCreationFlags = 0,
                          const std::wstring& outputFile = L"output.txt")
    {
        // An empty name is passed on as empty instead of being turned into a path in the temporary
        // folder, so the tool gets no output file; the screen test needs that to have the tool
        // write to its console.
        return runSandboxedTool(L"qmxlog", m_sandbox.path(), args,
                                outputFile.empty() ? std::wstring() : m_temp.file(outputFile), dwCreationFlags);
    }

    static std::wstring launcherPath() { return helperProgramPath(L"qmxlog_sandboxed.exe"); }

    // The log writer helper writes ulCount records "<message>" from a process of its own.
    void writeRecords(unsigned long ulCount, const std::wstring& message)
    {
        // The message is not quoted, so it has to be a single word. A failed ASSERT here leaves
        // only this helper, and the calling test goes on.
        const TestProgramRun run = runTestProgram(
            logWriterPath(), L"\"" + m_sandbox.path() + L"\" " + std::to_wstring(ulCount) + L" " + message,
            m_temp.file(L"writer.txt"), 60000);
        ASSERT_TRUE(run.bEnded);
        ASSERT_EQ(0u, run.dwExitCode);
    }
};

TEST_F(QmxLogTest, StatusShowsEveryValueAsTheLibraryReadsIt)
{
    const std::wstring detail = L" - the record types and results written; default: 0x001B (CRITICAL, "
                                L"EXCEPTION_BAD, ERROR, WARNING)";
    // These four values are set in neither run, so both expectations share the lines.
    const std::wstring tail[] = {
        L"XMLOutput: missing - target of the XML output, which writes nothing; default: none",
        L"HTMLOutput: missing - target of the HTML output, which writes nothing; default: none",
        L"ServerOutput: missing - target of the server output, which writes nothing; default: none",
        L"UnknownOutput: missing - target of the unknown output, which writes nothing; default: none",
    };
    // Removes the key with all its values, so that the first run has to report the missing key and
    // every default.
    deleteLogsKey();
    TestProgramRun run = qmxlog({ L"status" });
    ASSERT_TRUE(run.bEnded);
    EXPECT_EQ(0u, run.dwExitCode);
    Lines expected = {
        kLogsKeyName + L" does not exist, so nothing is logged",
        L"Logging: missing - master switch: records are written while it is not 0; default: 0 (off)",
        L"LogDetail: missing" + detail,
        L"DynamicLogging: missing - 1 traces every method; read when a program starts; default: off",
        L"MaxLogFileNum: missing - rotated copies kept; read when a program starts, only while DynamicLogging "
        L"exists; default: 1",
        L"MaxLogFileSize: missing - size above which the log is rotated; read as MaxLogFileNum; default: 10240 KiB",
        L"TextOutput: missing - the log file; default: none, so nothing is written",
        tail[0], tail[1], tail[2], tail[3],
        L"AllowObjects: missing - only records of the classes named in it are written; default: every class",
        L"ExcludeObjects: missing - records of the classes named in it are not written; not read while "
        L"AllowObjects exists; default: no class",
    };
    EXPECT_EQ(expected, outputLines(run.output));

    // Values of every kind, one the library cannot read, one it reads although its type is
    // another, and an override named after a program.
    setLogValue(L"Logging", L"1");
    setLogValue(L"LogDetail", 0x2200);
    // Stored with the right type, yet reported as not read: the rotation limits count only while
    // DynamicLogging exists, and it is missing here.
    setLogValue(L"MaxLogFileNum", 3);
    // Four characters and the terminating null take 10 bytes, too many for a number of 4 bytes, so
    // the value is ignored.
    setLogValue(L"MaxLogFileSize", L"2048");
    setLogValue(L"TextOutput", L"C:\\Logs\\Gr\u00FC\u00DFe.log");
    setLogValue(L"AllowObjects", L"CQMXIni,CQMXFile");
    // A name that is none of the known settings is taken for a program's override and listed after
    // them.
    setLogValue(L"qmx_app", L"1,768");
    run = qmxlog({ L"status" });
    EXPECT_EQ(0u, run.dwExitCode);
    // The text "1" with its terminating null is exactly 4 bytes, so the library takes it as a
    // number. The character 1 has code 0x31 and the null adds nothing above it, which gives 49,
    // and Logging counts as on.
    expected = {
        kLogsKeyName,
        L"Logging: 49 (on) [stored as REG_SZ] - master switch: records are written while it is not 0; default: 0 (off)",
        L"LogDetail: 0x2200 (EXIT, Failed)" + detail,
        L"DynamicLogging: missing - 1 traces every method; read when a program starts; default: off",
        L"MaxLogFileNum: 3, not read while DynamicLogging is missing - rotated copies kept; read when a program "
        L"starts, only while DynamicLogging exists; default: 1",
        L"MaxLogFileSize: ignored (REG_SZ of 10 bytes), not read while DynamicLogging is missing - size above which "
        L"the log is rotated; read as MaxLogFileNum; default: 10240 KiB",
        L"TextOutput: \"C:\\Logs\\Gr\u00FC\u00DFe.log\" - the log file; default: none, so nothing is written",
        tail[0], tail[1], tail[2], tail[3],
        L"AllowObjects: \"CQMXIni,CQMXFile\" - only records of the classes named in it are written; default: every "
        L"class",
        L"ExcludeObjects: missing - records of the classes named in it are not written; not read while "
        L"AllowObjects exists; default: no class",
        L"qmx_app: \"1,768\" - override for the program of that name: outputs,detail; default: none",
    };
    EXPECT_EQ(expected, outputLines(run.output));
}

TEST_F(QmxLogTest, SwitchesAreSeenByTheLibrarysNextRecord)
{
    deleteLogsKey();
    struct Step
    {
        std::vector<std::wstring> args;
        std::wstring output;
        Lines lines;  // what the next records write
    };
    // Each step builds on the settings the steps before it left, so their order matters. The file
    // step logs only the warning, as the default detail lacks DEBUG; 0x0030 lets both through,
    // 0x20 only the debug record. Turning logging off and on again keeps both the file and the
    // detail.
    const Step steps[] = {
        { { L"on" }, L"Logging is on, but no log file is set: qmxlog file PATH sets one.", {} },
        { { L"file", m_logPath }, L"The log file is " + m_logPath + L".",
          { L"<WARNING> <" + testModuleName() + L"> \"warned\" " } },
        { { L"detail", L"debug, WARNING" }, L"LogDetail is 0x0030 (WARNING, DEBUG).",
          { L"<WARNING> <" + testModuleName() + L"> \"warned\" ",
            L"<DEBUG> <" + testModuleName() + L"> \"noted\" " } },
        { { L"detail", L"0x20" }, L"LogDetail is 0x0020 (DEBUG).", { L"<DEBUG> <" + testModuleName() + L"> \"noted\" " } },
        { { L"off" }, L"Logging is off.", {} },
        { { L"on" }, L"Logging is on, writing to " + m_logPath + L".", { L"<DEBUG> <" + testModuleName() + L"> \"noted\" " } },
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(utf8(step.args[0]));
        const TestProgramRun run = qmxlog(step.args);
        ASSERT_TRUE(run.bEnded);
        EXPECT_EQ(0u, run.dwExitCode);
        EXPECT_EQ(utf8(step.output) + "\r\n", run.output);
        // The tool changed the settings from another process and this one writes the records, so
        // the library has to read its switches anew. Both records are tried at each step, and the
        // detail decides which appear.
        CQMXLogWarning(L"warned");
        CQMXLogDebug(L"noted");
        EXPECT_EQ(step.lines, newLogLines());
    }
}

// The tracing switch is read once, by a process's first traced call: each case is the
// first in its process.
class QmxLogTraceTest : public QmxLogTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(QmxLogTraceTest, TracingIsSeenByTheNextProgram)
{
    const bool bOn = GetParam();
    // Sets the opposite first and the wanted value last, so the second command really has
    // something to change. For bOn the order is off, then on.
    for (const wchar_t* szSwitch : { bOn ? L"off" : L"on", bOn ? L"on" : L"off" })
    {
        const TestProgramRun run = qmxlog({ L"trace", szSwitch });
        ASSERT_TRUE(run.bEnded);
        EXPECT_EQ(0u, run.dwExitCode);
        // Turned into a string for the comparison, since comparing two pointers would compare
        // addresses and not text.
        EXPECT_EQ(std::string(szSwitch == std::wstring(L"on") ? "Tracing is on" : "Tracing is off") +
                      " in programs started from now on.\r\n",
                  run.output);
    }
    ASSERT_EQ(0u, qmxlog({ L"detail", L"ENTRY,EXIT" }).dwExitCode);
    // The call whose trace is looked for, made once all settings are in place. Of the bits in 3,
    // bit 1 is set, so the result is true and the exit line says Passed.
    EXPECT_TRUE(CQMXFlags(3).hasFlags(1));
    const Lines expected = { traceLine(L"ENTRY", L"CQMXFlags::hasFlags", L"", L"qmx_flags.cpp"),
                             traceLine(L"EXIT", L"CQMXFlags::hasFlags", L"<Passed> ", L"qmx_flags.cpp") };
    const Lines lines = logLinesWithoutLineNumbers();
    // Looks for the two lines directly after one another anywhere in the log, so that other traced
    // calls around them do no harm.
    const bool bTraced = std::search(lines.begin(), lines.end(), expected.begin(), expected.end()) != lines.end();
    EXPECT_EQ(bOn, bTraced);
}

// Makes two cases, off and on. Run one after the other in a single process, the second would still
// have the switch the first one read.
INSTANTIATE_TEST_SUITE_P(OnAndOff, QmxLogTraceTest, ::testing::Bool());

TEST_F(QmxLogTest, RotationIsSeenByTheNextProgram)
{
    // "DynamicLogging" is missing, so the limits would not be read without it.
    deleteLogValue(L"DynamicLogging");
    // The first number is the size in KiB, the second the number of copies kept.
    const TestProgramRun run = qmxlog({ L"rotate", L"1", L"2" });
    ASSERT_TRUE(run.bEnded);
    EXPECT_EQ(0u, run.dwExitCode);
    EXPECT_EQ("The log is rotated above 1 KiB, keeping 2 copies, in programs started from now on. DynamicLogging is "
              "now 0 (tracing off, as before), since the limits are read only while it exists.\r\n",
              run.output);
    // Starts at a value the tool never writes here, so the 0 checked below must have been read.
    unsigned long ulTracing = 99;
    EXPECT_TRUE(logDword(L"DynamicLogging", ulTracing));
    EXPECT_EQ(0u, ulTracing);

    // At about 190 bytes a record, 40 records come to some 7600 bytes, more than three times the 2
    // KiB after which the log rotates. That fills both copies and forces a further rotation, which
    // has to drop the oldest copy instead of making a third.
    writeRecords(40, L"rotating");
    EXPECT_TRUE(testFileExists(m_logPath + L".1"));
    EXPECT_TRUE(testFileExists(m_logPath + L".2"));
    EXPECT_FALSE(testFileExists(m_logPath + L".3"));

    // An existing "DynamicLogging" stays as it is.
    setLogValue(L"DynamicLogging", 1);
    // A size of 0 turns rotation off whatever the count says. The sentence about DynamicLogging is
    // absent, because the value exists and is left alone.
    EXPECT_EQ("The log is not rotated, in programs started from now on.\r\n", qmxlog({ L"rotate", L"0", L"2" }).output);
    EXPECT_TRUE(logDword(L"DynamicLogging", ulTracing));
    EXPECT_EQ(1u, ulTracing);
}

TEST_F(QmxLogTest, BadArgumentsFailWithExitCode2AndChangeNothing)
{
    // Without the last character of the temporary path the argument names the folder itself, which
    // cannot be a log file.
    const std::wstring folder = m_temp.path().substr(0, m_temp.path().size() - 1);
    // Comes to 3 + 121 + 4 = 128 characters, just one above the limit of 127.
    const std::wstring longPath = L"C:\\" + std::wstring(121, L'x') + L".log";
    struct Case
    {
        std::vector<std::wstring> args;
        std::wstring reason;
    };
    // Several cases sit right beside valid input: 0x10000 is the first number above 16 bits,
    // "12abc" starts with good digits, and "C:qmx.log" names a drive but depends on the current
    // folder of that drive. In "ERROR,SEVERE" one bad name spoils the whole list.
    const Case cases[] = {
        { {}, L"no operation given" + kUsage },
        { { L"start" }, L"unknown operation \"start\"" + kUsage },
        { { L"status", L"now" }, L"status takes no arguments" + kUsage },
        { { L"on", L"now" }, L"on takes no arguments" + kUsage },
        { { L"detail" }, L"detail needs a MASK or NAMES" + kUsage },
        { { L"detail", L"ERROR,SEVERE" }, L"unknown record type or result \"SEVERE\"" + kUsage },
        { { L"detail", L"UNSPECIFIED" }, L"unknown record type or result \"UNSPECIFIED\"" + kUsage },
        { { L"detail", L"0x10000" }, L"\"0x10000\" is not a mask of 16 bits" + kUsage },
        { { L"detail", L"12abc" }, L"\"12abc\" is not a mask of 16 bits" + kUsage },
        { { L"file" }, L"file takes one PATH" + kUsage },
        { { L"file", L"qmx.log" }, L"\"qmx.log\" is not a full path such as C:\\Logs\\qmx.log" + kUsage },
        { { L"file", L"C:qmx.log" }, L"\"C:qmx.log\" is not a full path such as C:\\Logs\\qmx.log" + kUsage },
        { { L"file", L"\\\\server\\logs\\qmx.log" },
          L"\"\\\\server\\logs\\qmx.log\" is not a full path such as C:\\Logs\\qmx.log" + kUsage },
        { { L"file", longPath }, L"the path is longer than the 127 characters the log reads" + kUsage },
        { { L"file", folder }, L"\"" + folder + L"\" is a folder" + kUsage },
        { { L"trace", L"maybe" }, L"trace takes on or off" + kUsage },
        { { L"rotate", L"1" }, L"rotate takes SIZE_KIB COUNT, two numbers" + kUsage },
        { { L"rotate", L"1", L"two" }, L"rotate takes SIZE_KIB COUNT, two numbers" + kUsage },
        { { L"tail", L"-n" }, L"-n needs a number of lines" + kUsage },
        { { L"tail", L"-n", L"ten" }, L"-n needs a number of lines" + kUsage },
        { { L"tail", L"--fast" }, L"unknown argument \"--fast\" for tail" + kUsage },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(utf8(c.reason));
        expectEnded(qmxlog(c.args), 2, L"qmxlog: " + c.reason);
    }
    // Has room for the 127 characters the log reads and the terminating null.
    wchar_t szTarget[128];
    ASSERT_TRUE(CQMXLogSettings().readText(L"TextOutput", szTarget, sizeof(szTarget)));
    EXPECT_EQ(m_logPath, szTarget);
    unsigned long ulValue = 0;
    // None of these values exists before the cases run, so one found here would have been written
    // by a refused command.
    for (const wchar_t* szName : { L"LogDetail", L"DynamicLogging", L"MaxLogFileNum", L"MaxLogFileSize" })
    {
        EXPECT_FALSE(logDword(szName, ulValue)) << szName;
    }
}

TEST_F(QmxLogTest, AWriteTheRegistryRefusesFailsWithItsReason)
{
    // A volatile parent refuses the lasting key a write creates below it.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Brisko");
    // The results do not matter, as the key may be gone already. It must not remain, because
    // creating a key that exists only opens it, and the volatile option would have no effect.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Brisko");
    qmx::CQMXRegKeyHandle vendor;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Brisko", 0, nullptr, REG_OPTION_VOLATILE,
                                             KEY_ALL_ACCESS, nullptr, vendor.put(), nullptr));
    // Exit code 1 and no usage hint, since the arguments are fine and the failure lies in the
    // registry.
    expectEnded(qmxlog({ L"on" }), 1, L"qmxlog: cannot write " + kLogsKeyName + L"\\Logging: Subkey must be volatile.");
    unsigned long ulValue = 0;
    // The refused write must not have left a value behind.
    EXPECT_FALSE(logDword(L"Logging", ulValue));
}

TEST_F(QmxLogTest, TailPrintsTheLastLinesAndReachesIntoTheRotatedCopies)
{
    // The higher the number, the older the copy, so in order of time the lines run a1, a2, b1 to
    // b4, c1, c2.
    writeLogFile(m_logPath + L".2", crlfLines({ L"a1", L"a2" }));
    writeLogFile(m_logPath + L".1", crlfLines({ L"b1", L"b2", L"b3", L"b4" }));
    writeLogFile(m_logPath, crlfLines({ L"c1", L"c2" }));
    struct Case
    {
        std::vector<std::wstring> args;
        Lines lines;
    };
    // With 5 lines wanted, the log itself gives 2 and the last 3 come from the first copy: b2, b3,
    // b4. With 8 the second copy is needed too. A plain tail prints all 8, so its default is no
    // smaller than that, and 0 prints nothing and still succeeds.
    const Case cases[] = {
        { { L"tail", L"-n", L"1" }, { L"c2" } },
        { { L"tail", L"-n", L"2" }, { L"c1", L"c2" } },
        { { L"tail", L"-n", L"5" }, { L"b2", L"b3", L"b4", L"c1", L"c2" } },
        { { L"tail", L"-n", L"8" }, { L"a1", L"a2", L"b1", L"b2", L"b3", L"b4", L"c1", L"c2" } },
        { { L"tail" }, { L"a1", L"a2", L"b1", L"b2", L"b3", L"b4", L"c1", L"c2" } },
        { { L"tail", L"-n", L"0" }, {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.args.size() > 2 ? utf8(c.args[2]) : "default");
        const TestProgramRun run = qmxlog(c.args);
        ASSERT_TRUE(run.bEnded);
        EXPECT_EQ(0u, run.dwExitCode);
        EXPECT_EQ(utf8(crlfLines(c.lines)), run.output);
    }

    // A last line still without its CR LF counts as a line; a copy's open line is ended
    // before the next file's text.
    writeLogFile(m_logPath + L".1", L"b1\r\nb2");
    writeLogFile(m_logPath, L"c1\r\nc2\r\nc3");
    // The open line c3 is one of the two, and the output ends as the file does, without CR LF.
    EXPECT_EQ("c2\r\nc3", qmxlog({ L"tail", L"-n", L"2" }).output);
    // Three lines come from the log and b2 from the copy. Without the CR LF added after b2 it
    // would run into c1.
    EXPECT_EQ("b2\r\nc1\r\nc2\r\nc3", qmxlog({ L"tail", L"-n", L"4" }).output);

    // Without the file the copies are still printed.
    DeleteFileW(m_logPath.c_str());
    // Now the copy is the last text printed, so its open line b2 stays open.
    EXPECT_EQ("a2\r\nb1\r\nb2", qmxlog({ L"tail", L"-n", L"3" }).output);
}

TEST_F(QmxLogTest, TailWithoutALogFailsWithItsReason)
{
    // The log file is set, but neither it nor a copy exists, so tail fails where the follower
    // would wait.
    expectEnded(qmxlog({ L"tail" }), 1, L"qmxlog: there is no log file " + m_logPath);
    deleteLogValue(L"TextOutput");
    // With no file set there is nothing to wait for, so even following ends at once.
    expectEnded(qmxlog({ L"tail", L"--follow" }), 1, L"qmxlog: no log file is set: qmxlog file PATH sets one");
}

// Text beyond ASCII, a character beyond the 16-bit range among it.
const Lines kWideLines = { L"Gr\u00FC\u00DFe aus K\u00F6ln", L"\u0436\u0443\u043A \U0001F41E", L"last" };

TEST_F(QmxLogTest, TailPrintsTextAsEachKindOfOutputNeedsIt)
{
    // The extra first line shows that three lines are picked from the end and not the whole file
    // copied.
    writeLogFile(m_logPath, crlfLines({ L"first" }) + crlfLines(kWideLines));
    const std::wstring text = crlfLines(kWideLines);

    // Without a console, a file gets UTF-8.
    TestProgramRun run = qmxlog({ L"tail", L"-n", L"3" });
    ASSERT_TRUE(run.bEnded);
    EXPECT_EQ(0u, run.dwExitCode);
    EXPECT_EQ(utf8(text), run.output);

    // With a console, a file gets the console's code page.
    struct Case
    {
        const wchar_t* szCodePage;
        std::string bytes;
    };
    // In 1251 the three Cyrillic letters have bytes of their own, the umlauts fall back to plain
    // letters and the sharp s to "?". In 437 it is the other way round: German letters survive and
    // Cyrillic ones become "?". The 437 text is split after \xE1, because the e that follows would
    // otherwise be read as part of the hex number.
    const Case cases[] = {
        { L"65001", utf8(text) },
        // Letters the code page lacks become their nearest match or "?", each unit of a
        // surrogate pair a "?".
        { L"1251", "Gru?e aus Koln\r\n\xE6\xF3\xEA ??\r\nlast\r\n" },
        { L"437", "Gr\x81\xE1" "e aus K\x94ln\r\n??? ??\r\nlast\r\n" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(utf8(c.szCodePage));
        // The code page option belongs to the launcher and so stands before tail. A console of its
        // own keeps the change away from the console the tests run in.
        run = qmxlog({ L"--console-cp", c.szCodePage, L"tail", L"-n", L"3" }, CREATE_NEW_CONSOLE);
        ASSERT_TRUE(run.bEnded);
        EXPECT_EQ(0u, run.dwExitCode);
        EXPECT_EQ(c.bytes, run.output);
    }

    // The console itself gets the text as it is.
    run = qmxlog({ L"--screen", m_temp.file(L"screen.txt"), L"tail", L"-n", L"3" }, CREATE_NEW_CONSOLE, L"");
    ASSERT_TRUE(run.bEnded);
    EXPECT_EQ(0u, run.dwExitCode);
    EXPECT_EQ(kWideLines, readTestLogFile(m_temp.file(L"screen.txt")).lines);
}

// "tail -n <lines> --follow" running in a console of its own, which the test presses
// Ctrl+C in; its output is UTF-8.
class QmxLogFollowTest : public QmxLogTest
{
protected:
    void startFollower(const wchar_t* szLines)
    {
        // A manual-reset event, not yet set. It is made before the launcher starts, so the name
        // handed over already exists, and once set it stays set however late it is looked at.
        m_stop.reset(CreateEventW(nullptr, TRUE, FALSE, m_eventName.c_str()));
        ASSERT_TRUE(m_stop.valid());
        m_pFollower = std::make_unique<CTestProgram>(
            launcherPath(),
            sandboxedArguments(m_sandbox.path(), { L"--console-cp", L"65001", L"--ctrl-c", m_eventName, L"tail", L"-n",
                                                   szLines, L"--follow" }),
            m_temp.file(L"output.txt"), CREATE_NEW_CONSOLE);
        ASSERT_TRUE(m_pFollower->started());
    }

    // The lines printed once there are as many as expected, at most 30 seconds on, without
    // their timestamps.
    Lines printed(const Lines& expected) const
    {
        // Limits the wait, so that a follower that prints too little fails the caller's comparison
        // instead of hanging the test.
        const ULONGLONG ullDeadline = GetTickCount64() + 30000;
        Lines lines;
        // Reads the whole output again each time, so expected has to hold every line since the
        // follower started, not just the newest. Lines beyond the expected ones are returned too
        // and fail the comparison.
        while ((lines = outputLines(m_pFollower->output())).size() < expected.size() && GetTickCount64() < ullDeadline)
        {
            Sleep(50);
        }
        for (std::wstring& line : lines)
        {
            line = withoutTimestamp(line);
        }
        return lines;
    }

    // Presses Ctrl+C: the follower ends at once, with exit code 0.
    void stopFollower()
    {
        // The launcher was given this event's name and turns the signal into the Ctrl+C.
        ASSERT_TRUE(SetEvent(m_stop.get()));
        const TestProgramRun run = m_pFollower->finish(30000);
        EXPECT_TRUE(run.bEnded);
        EXPECT_EQ(0u, run.dwExitCode);
    }

    // Expects the log writer's lines from 1 to ulCount.
    static void addWriterLines(Lines& lines, const std::wstring& message, unsigned long ulCount)
    {
        // The helper's records carry line numbers that count up from 1 in each run, so a lost,
        // doubled or misplaced line shows in the comparison.
        for (unsigned long i = 1; i <= ulCount; ++i)
        {
            lines.push_back(writerLine(message, i));
        }
    }

    // The process id keeps test processes that run at the same time from stopping each other's
    // followers.
    const std::wstring m_eventName = L"QmxLogTestStop-" + std::to_wstring(GetCurrentProcessId());
    qmx::CQMXKernelHandle m_stop;
    // Declared after the event, so the follower's object is destroyed first, while the event still
    // exists.
    std::unique_ptr<CTestProgram> m_pFollower;
};

TEST_F(QmxLogFollowTest, FollowsTheLogAcrossRotationsUntilCtrlC)
{
    writeLogFile(m_logPath, crlfLines({ L"earlier", L"vorher 1 \u00FC", L"vorher 2 \u00DF" }));
    // Each record's line is about 190 bytes, and the log rotates once a writer has written
    // more than 2 KiB.
    setLogValue(L"MaxLogFileSize", 1);
    setLogValue(L"MaxLogFileNum", 3);
    // The value has to exist for the two limits to be read; 0 keeps tracing off, so no trace lines
    // mix with the expected ones.
    setLogValue(L"DynamicLogging", 0);
    startFollower(L"2");
    Lines expected = { L"vorher 1 \u00FC", L"vorher 2 \u00DF" };
    // Waiting for the two old lines makes sure the follower has reached the end of the log before
    // the first rotation.
    EXPECT_EQ(expected, printed(expected));

    // One rotation while the follower waits, then two at once.
    writeRecords(12, L"first");
    // 12 records of about 190 bytes are some 2280 bytes, just over 2 KiB, so the log rotates once.
    EXPECT_TRUE(testFileExists(m_logPath + L".1"));
    addWriterLines(expected, L"first", 12);
    EXPECT_EQ(expected, printed(expected));
    // 25 records are about 4750 bytes, enough for two rotations in quick succession. The follower
    // must then pick up lines from a copy as well as from the new log, in order and without
    // repeats.
    writeRecords(25, L"second");
    EXPECT_TRUE(testFileExists(m_logPath + L".2"));
    addWriterLines(expected, L"second", 25);
    EXPECT_EQ(expected, printed(expected));

    // A file cut short in place is printed again from its start.
    writeLogFile(m_logPath, crlfLines({ L"anew" }));
    // Added to the earlier lines, because the follower's output goes on growing although the log
    // was cut.
    expected.push_back(L"anew");
    EXPECT_EQ(expected, printed(expected));
    stopFollower();
}

TEST_F(QmxLogFollowTest, WaitsForALogThatIsNotThereYet)
{
    // No log file exists yet, which ends a plain tail with exit code 1; with --follow the tool
    // must stay and print the records once they come.
    startFollower(L"10");
    writeRecords(3, L"late");
    Lines expected;
    addWriterLines(expected, L"late", 3);
    EXPECT_EQ(expected, printed(expected));
    stopFollower();
}

// What a pipe holds once cbWanted bytes arrived, at most 30 seconds on.
std::string readPipe(HANDLE hPipe, size_t cbWanted)
{
    const ULONGLONG ullDeadline = GetTickCount64() + 30000;
    std::string bytes;
    while (bytes.size() < cbWanted && GetTickCount64() < ullDeadline)
    {
        char buffer[4096];
        DWORD cbAvailable = 0;
        DWORD cbRead = 0;
        // Asks first what is there, because reading an empty pipe would block past the deadline.
        // The call fails once the writing end is closed and the pipe is empty, and the bytes so
        // far are returned.
        if (!PeekNamedPipe(hPipe, nullptr, 0, nullptr, &cbAvailable, nullptr))
        {
            break;
        }
        if (cbAvailable == 0)
        {
            Sleep(50);
            continue;
        }
        // Reads no more than has arrived and no more than the buffer holds; a longer text takes
        // further rounds.
        if (!ReadFile(hPipe, buffer, std::min<DWORD>(cbAvailable, sizeof(buffer)), &cbRead, nullptr))
        {
            break;
        }
        bytes.append(buffer, cbRead);
    }
    return bytes;
}

TEST_F(QmxLogTest, FollowingIntoAPipeEndsWhenThePipeIsClosed)
{
    writeLogFile(m_logPath, crlfLines({ L"piped \u00FC" }));
    SECURITY_ATTRIBUTES inheritable{ sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE };
    HANDLE hRead = nullptr;
    HANDLE hWrite = nullptr;
    ASSERT_TRUE(CreatePipe(&hRead, &hWrite, &inheritable, 0));
    qmx::CQMXKernelHandle reader(hRead);
    qmx::CQMXKernelHandle writer(hWrite);
    // Only the writing end may pass to the child. If the follower inherited the reading end too,
    // the pipe would keep a reader after the test closed its own, and writes would not fail.
    ASSERT_TRUE(SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0));
    CTestProgram follower(launcherPath(), sandboxedArguments(m_sandbox.path(), { L"tail", L"--follow" }), writer.get(),
                          0);
    ASSERT_TRUE(follower.started());
    // The child has its own copy by now. Closing this one leaves the follower's side as the only
    // writer, so readPipe notices if it ends early.
    writer.reset();

    // Without a console, a pipe gets UTF-8.
    const std::string line = utf8(L"piped \u00FC\r\n");
    // Waits for 10 bytes: six for "piped" and the space, two for the umlaut in UTF-8 and two for
    // CR LF.
    EXPECT_EQ(line, readPipe(reader.get(), line.size()));
    reader.reset();
    // With the last reader gone the next write to the pipe fails, so a new record gives the
    // follower something to write.
    writeRecords(1, L"unread");
    const TestProgramRun run = follower.finish(30000);
    EXPECT_TRUE(run.bEnded);
    // A lost pipe counts as a failure, unlike the stop by Ctrl+C, which gives 0.
    EXPECT_EQ(1u, run.dwExitCode);
}

TEST_F(QmxLogTest, TheShippedToolAnswersHelpAndVersion)
{
    // Unlike the other runs, this one hands over no sandbox path, as only the help and version
    // texts are asked for.
    expectHelpAndVersion(L"qmxlog", "Usage:\r\n  qmxlog status", "  qmxlog tail [-n N] [--follow]",
                         m_temp.file(L"output.txt"));
}
}
