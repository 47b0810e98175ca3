/*
 * Tests the test harness itself: its registry sandbox, temporary directory, log reader and program
 * runner. The sandbox and the directory clean up at the end of their scope, so those tests open an
 * inner block, carry the path out of it and look for remains after it closes. The crash test runs
 * a helper program once for each kind of crash and reads its exit code and captured output.
 */
#include "qmx_test_log_file.h"
#include "qmx_test_process.h"

#include "qmx_handles.h"

namespace
{
// A key that exists but can't be opened for reading counts as missing too.
bool keyExists(HKEY hRoot, const std::wstring& path)
{
    qmx::CQMXRegKeyHandle key;
    return RegOpenKeyExW(hRoot, path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}
}

// The log filter refuses programs whose full path has 128 characters or more, so every
// test program must run from a short path (./run test maps a drive letter to the build tree).
TEST(TestHarnessTest, TestProgramRunsFromAShortPath)
{
    wchar_t szPath[MAX_PATH + 1];
    // A path cut off at the buffer returns 261, the buffer's size, which the limit below refuses
    // too.
    const DWORD cchPath = GetModuleFileNameW(nullptr, szPath, MAX_PATH + 1);
    ASSERT_LT(cchPath, 128u) << "The test program's path is too long for log records to be written: "
                             << std::string(szPath, szPath + cchPath)
                             << ". Run the tests with ./run test, which starts them from a short drive path.";
}

TEST(TestHarnessTest, SandboxRedirectsThePredefinedKeysAndCleansUp)
{
    std::wstring path;
    {
        CTestRegistrySandbox sandbox;
        ASSERT_TRUE(sandbox.active());
        path = sandbox.path();
        for (HKEY hRoot : { HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT, HKEY_USERS })
        {
            qmx::CQMXRegKeyHandle key;
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(hRoot, L"QmxProbe", 0, nullptr, 0, KEY_ALL_ACCESS,
                                                     nullptr, key.put(), nullptr));
        }
        // A fresh sandbox holds nothing of the prefix's real keys.
        EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, L"Software\\Microsoft"));
    }
    // A key of the real registry is visible again, which shows that the redirection has ended;
    // without this the absence of the probes would prove little.
    EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, L"Software\\Microsoft"));
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, L"QmxProbe"));
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, L"QmxProbe"));
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, path));
}

TEST(TestHarnessTest, TempDirIsRemovedWithItsContents)
{
    std::wstring folder;
    {
        CTestTempDir temp;
        folder = temp.path();
        ASSERT_TRUE(CreateDirectoryW(temp.file(L"sub").c_str(), nullptr));
        // Share mode 0 keeps the file from being deleted while it is open. Declared after temp,
        // the handle is destroyed first, so the folder can be emptied.
        const qmx::CQMXFileHandle file(CreateFileW(temp.file(L"sub\\f.txt").c_str(), GENERIC_WRITE, 0,
                                                   nullptr, CREATE_NEW, 0, nullptr));
        ASSERT_TRUE(file.valid());
    }
    EXPECT_FALSE(testFileExists(folder));
}

TEST(TestHarnessTest, LogReaderSplitsLinesAndSeesTheByteOrderMark)
{
    CTestTempDir temp;
    const std::wstring path = temp.file(L"l.txt");
    qmx::CQMXFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    ASSERT_TRUE(file.valid());
    const wchar_t szContent[] = L"\xFEFF" L"one\r\n\r\ntwo";
    DWORD cbWritten = 0;
    // Leaves the terminator out: 11 characters make 22 of the array's 24 bytes.
    WriteFile(file.get(), szContent, sizeof(szContent) - sizeof(wchar_t), &cbWritten, nullptr);
    // Opened without sharing, the file can't be opened by the log reader until this handle is
    // closed.
    file.close();
    const TestLogFile log = readTestLogFile(path);
    EXPECT_TRUE(log.bExists);
    EXPECT_TRUE(log.bByteOrderMark);
    EXPECT_FALSE(log.bEndsWithCrLf);
    EXPECT_EQ((std::vector<std::wstring>{ L"one", L"", L"two" }), log.lines);
    EXPECT_FALSE(readTestLogFile(temp.file(L"missing.txt")).bExists);
}

// A crash ends its program at once with the exception code, named on standard error,
// instead of leaving the program waiting for a debugger until the test times out.
TEST(TestHarnessTest, CrashEndsTheProgramAtOnceWithItsCode)
{
    struct Case
    {
        const wchar_t* szMode;
        DWORD dwCode;
        const char* szReport;
    };
    const Case kCases[] = {
        { L"access-violation", EXCEPTION_ACCESS_VIOLATION, "unhandled exception 0xC0000005 at 0x" },
        { L"stack-overflow", EXCEPTION_STACK_OVERFLOW, "unhandled exception 0xC00000FD at 0x" },
        { L"illegal-instruction", EXCEPTION_ILLEGAL_INSTRUCTION, "unhandled exception 0xC000001D at 0x" },
    };
    CTestTempDir temp;
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(std::string(c.szMode, c.szMode + wcslen(c.szMode)));
        const TestProgramRun run = runTestProgram(helperProgramPath(L"qmx_crash_helper.exe"), c.szMode,
                                                  temp.file(L"output.txt"), 20000);
        ASSERT_TRUE(run.bEnded);
        EXPECT_EQ(c.dwCode, run.dwExitCode);
        // The report must open the output; the address after 0x varies, so the comparison stops
        // there.
        EXPECT_EQ(0u, run.output.find(c.szReport)) << run.output;
    }
}
