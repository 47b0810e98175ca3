#include "qmx_test_process.h"
#include "qmx_test_registry.h"
#include "qmx_version.h"

#include <functional>

namespace
{
using Lines = std::vector<std::wstring>;

const std::wstring kBase = L"Software\\QmxRegTool";
const std::wstring kDemo = kBase + L"\\Demo";

std::string utf8(const std::wstring& text)
{
    const int cb = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                       nullptr);
    std::string bytes(static_cast<size_t>(cb), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), cb, nullptr, nullptr);
    return bytes;
}

// The output lines of a run, as written, without their CR LF.
std::vector<std::string> outputLines(const std::string& output)
{
    std::vector<std::string> lines;
    size_t ulStart = 0;
    for (size_t ulEnd; (ulEnd = output.find("\r\n", ulStart)) != std::string::npos; ulStart = ulEnd + 2)
    {
        lines.push_back(output.substr(ulStart, ulEnd - ulStart));
    }
    if (ulStart != output.size())
    {
        lines.push_back(output.substr(ulStart));
    }
    return lines;
}

class QmxRegTest : public RegistryTest
{
protected:
    // Runs the command inside this test's sandbox, through the test-only launcher.
    TestProgramRun qmxreg(const std::vector<std::wstring>& args)
    {
        std::wstring arguments = L"\"" + m_sandbox.path() + L"\"";
        for (const std::wstring& arg : args)
        {
            arguments += L" \"" + arg + L"\"";
        }
        return runTestProgram(helperProgramPath(L"qmxreg_sandboxed.exe"), arguments, m_temp.file(L"output.txt"),
                              60000);
    }

    void makeDemo()
    {
        rawSetValue(kDemo, L"Level", REG_DWORD, dwordBytes(27));
        rawSetValue(kDemo, L"Title", REG_SZ, textBytes(L"H\u00E9llo"));
        rawSetValue(kDemo + L"\\Child", L"X", REG_DWORD, dwordBytes(1));
    }

    std::wstring file(const wchar_t* szName) const { return m_temp.file(szName); }
};

const std::string kDone = "The operation completed successfully.";

TEST_F(QmxRegTest, TheShippedToolPrintsItsUsage)
{
    for (const wchar_t* szArgument : { L"/?", L"--help" })
    {
        SCOPED_TRACE(utf8(szArgument));
        const TestProgramRun run =
            runTestProgram(helperProgramPath(L"qmxreg.exe"), szArgument, m_temp.file(L"output.txt"), 60000);
        ASSERT_TRUE(run.bEnded);
        EXPECT_EQ(0u, run.dwExitCode);
        const std::vector<std::string> lines = outputLines(run.output);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ("Usage:", lines[0]);
        EXPECT_NE(std::string::npos, run.output.find("qmxreg diff <file>"));
    }
}

TEST_F(QmxRegTest, TheShippedToolPrintsItsVersion)
{
    const TestProgramRun run =
        runTestProgram(helperProgramPath(L"qmxreg.exe"), L"--version", m_temp.file(L"output.txt"), 60000);
    ASSERT_TRUE(run.bEnded);
    EXPECT_EQ(0u, run.dwExitCode);
    EXPECT_EQ(std::vector<std::string>{ "qmxreg " QMX_VERSION_TEXT }, outputLines(run.output));
}

TEST_F(QmxRegTest, BadArgumentsFailWithOneLineOfReason)
{
    makeDemo();
    const std::wstring folder = m_temp.path();
    struct Case
    {
        const char* name;
        std::vector<std::wstring> args;
        std::wstring reason;
    };
    const Case cases[] = {
        { "no operation", {}, L"no operation given; qmxreg /? shows the usage" },
        { "unknown operation", { L"query", L"x" }, L"unknown operation \"query\"; qmxreg /? shows the usage" },
        { "too few arguments", { L"export", L"HKCU\\" + kDemo }, L"wrong number of arguments for export; qmxreg /? shows the usage" },
        { "too many arguments", { L"import", L"a", L"b" }, L"wrong number of arguments for import; qmxreg /? shows the usage" },
        { "unknown root", { L"export", L"HKXX\\" + kDemo, file(L"x.ini") },
          L"unknown root in \"HKXX\\" + kDemo + L"\"; use HKLM, HKCU, HKCR, HKU or HKCC" },
        { "missing key", { L"export", L"HKCU\\" + kBase + L"\\None", file(L"x.ini") },
          L"cannot open the key HKCU\\" + kBase + L"\\None" },
        { "a file in a missing folder", { L"export", L"HKCU\\" + kDemo, file(L"none\\x.ini") },
          L"cannot write " + file(L"none\\x.ini") + L": Path not found." },
        { "a folder as the file", { L"export", L"HKCU\\" + kDemo, folder.substr(0, folder.size() - 1) },
          L"cannot write " + folder.substr(0, folder.size() - 1) + L": Access denied." },
        { "import of a missing file", { L"import", file(L"none.ini") },
          L"cannot read " + file(L"none.ini") + L": File not found." },
        { "diff of a missing file", { L"diff", file(L"none.ini") },
          L"cannot read " + file(L"none.ini") + L": File not found." },
        { "a file without sections", { L"import", file(L"empty.ini") }, file(L"empty.ini") + L" holds no registry sections" },
    };
    { qmx::CQMXFileHandle empty(CreateFileW(file(L"empty.ini").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr)); }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const TestProgramRun run = qmxreg(c.args);
        ASSERT_TRUE(run.bEnded);
        EXPECT_EQ(1u, run.dwExitCode);
        EXPECT_EQ(utf8(L"qmxreg: " + c.reason) + "\r\n", run.output);
        EXPECT_FALSE(testFileExists(file(L"x.ini")));
        EXPECT_FALSE(testFileExists(file(L"none\\x.ini")));
    }
}

TEST_F(QmxRegTest, ExportDiffAndImportWorkOnTheSandboxedTree)
{
    makeDemo();
    const std::wstring exported = file(L"demo.ini");
    // Every root form names the same key.
    for (const wchar_t* szRoot : { L"HKCU", L"hkcu", L"HKEY_CURRENT_USER" })
    {
        SCOPED_TRACE(utf8(szRoot));
        const TestProgramRun run = qmxreg({ L"export", szRoot + (L"\\" + kDemo), exported });
        ASSERT_TRUE(run.bEnded);
        EXPECT_EQ(0u, run.dwExitCode);
        EXPECT_EQ(kDone + "\r\n", run.output);
        EXPECT_EQ((Lines{ L"[HKEY_CURRENT_USER\\" + kDemo + L"]", L"Level=REG_DWORD:0x0000001B",
                          L"Title=REG_SZ:\"H\u00E9llo\"", L"[HKEY_CURRENT_USER\\" + kDemo + L"\\Child]",
                          L"X=REG_DWORD:0x00000001" }),
                  readTestLogFile(exported).lines);
    }

    // Nothing to change.
    TestProgramRun run = qmxreg({ L"diff", exported });
    EXPECT_EQ(0u, run.dwExitCode);
    EXPECT_EQ("", run.output);

    rawSetValue(kDemo, L"Level", REG_DWORD, dwordBytes(28));
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyValueW(HKEY_CURRENT_USER, kDemo.c_str(), L"Title"));
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CURRENT_USER, (kDemo + L"\\Child").c_str()));
    run = qmxreg({ L"diff", exported });
    EXPECT_EQ(0u, run.dwExitCode);
    const std::wstring key = L"HKEY_CURRENT_USER\\" + kDemo;
    EXPECT_EQ(utf8(L"change value " + key + L"\\Level REG_DWORD\r\n"
                   L"add value " + key + L"\\Title REG_SZ\r\n"
                   L"add key " + key + L"\\Child\r\n"
                   L"add value " + key + L"\\Child\\X REG_DWORD\r\n"),
              run.output);
    // The diff wrote nothing.
    EXPECT_EQ(dwordBytes(28), rawGetValue(kDemo, L"Level").data);
    EXPECT_FALSE(rawGetValue(kDemo, L"Title").bExists);
    EXPECT_FALSE(rawKeyExists(kDemo + L"\\Child"));

    run = qmxreg({ L"import", exported });
    EXPECT_EQ(0u, run.dwExitCode);
    EXPECT_EQ(kDone + "\r\n", run.output);
    EXPECT_EQ(dwordBytes(27), rawGetValue(kDemo, L"Level").data);
    EXPECT_EQ(textBytes(L"H\u00E9llo"), rawGetValue(kDemo, L"Title").data);
    EXPECT_EQ(dwordBytes(1), rawGetValue(kDemo + L"\\Child", L"X").data);
    run = qmxreg({ L"diff", exported });
    EXPECT_EQ("", run.output);
}

TEST_F(QmxRegTest, AKeyWithoutValuesWritesNoFile)
{
    rawCreateKey(kBase + L"\\Empty");
    const TestProgramRun run = qmxreg({ L"export", L"HKCU\\" + kBase + L"\\Empty", file(L"empty.ini") });
    EXPECT_EQ(0u, run.dwExitCode);
    EXPECT_EQ("The key holds no values to export; no file was written.\r\n", run.output);
    EXPECT_FALSE(testFileExists(file(L"empty.ini")));
}
}
