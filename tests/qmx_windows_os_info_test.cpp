/*
 * Checks what CQMXWindowsOSInfo finds out about the system: version, service pack, pre-boot
 * environment and the answers of the shell's IsOS function. Its constructor does the reading, so a
 * test first arranges the registry value, the environment variable or the replaced version
 * function and constructs the object afterwards. Log lines are compared as well; a successful
 * construction writes none unless enableDetail has switched tracing on. One test runs a separate
 * host program to see which shell library gets loaded.
 */
#include "qmx_test_graphics.h"
#include "qmx_test_log_file.h"

#include "qmx.h"

#include <string>
#include <vector>

namespace
{

const wchar_t kWindowsKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Windows";

// Replaces the version read while it lives and records the structure sizes it is asked with.
class CTestVersionRead
{
public:
    // With bAcceptsEx false the extended structure is refused; with bAcceptsPlain false the plain one.
    CTestVersionRead(bool bAcceptsEx, bool bAcceptsPlain) : m_saved(qmx::getVersionEx)
    {
        s_bAcceptsEx = bAcceptsEx;
        s_bAcceptsPlain = bAcceptsPlain;
        // The record outlives an instance, so it is emptied here; otherwise the second row of a
        // table would also show the sizes asked for in the first.
        s_sizes.clear();
        qmx::getVersionEx = read;
    }
    CTestVersionRead(const CTestVersionRead&) = delete;
    CTestVersionRead& operator=(const CTestVersionRead&) = delete;
    ~CTestVersionRead() { qmx::getVersionEx = m_saved; }

    static const std::vector<DWORD>& sizes() { return s_sizes; }

private:
    static BOOL WINAPI read(LPOSVERSIONINFOW pInfo)
    {
        s_sizes.push_back(pInfo->dwOSVersionInfoSize);
        // The caller announces the structure by its size: 284 bytes for the extended one, 276 for
        // the plain one. Any size other than the extended one is treated as plain.
        const bool bAccepted = pInfo->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXW) ? s_bAcceptsEx : s_bAcceptsPlain;
        if (!bAccepted)
        {
            return FALSE;
        }
        pInfo->dwMajorVersion = 5;
        pInfo->dwMinorVersion = 2;
        return TRUE;
    }

    static inline bool s_bAcceptsEx = true;
    static inline bool s_bAcceptsPlain = true;
    static inline std::vector<DWORD> s_sizes;

    BOOL(WINAPI* m_saved)(LPOSVERSIONINFOW);
};

class WindowsOSInfoTest : public LoggingTest
{
protected:
    void SetUp() override
    {
        LoggingTest::SetUp();
        // Removes a value inherited from the environment of the test run, which would otherwise
        // decide the pre-boot check in tests that do not set it.
        SetEnvironmentVariableW(L"QMXDrive", nullptr);
    }
    void TearDown() override { SetEnvironmentVariableW(L"QMXDrive", nullptr); }

    static void setCSDVersion(DWORD dwValue)
    {
        qmx::CQMXRegKeyHandle key;
        // Opens the key if it exists and creates it otherwise. A failed ASSERT leaves only this
        // helper; the calling test goes on.
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, kWindowsKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, key.put(), nullptr));
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key.get(), L"CSDVersion", 0, REG_DWORD,
                                                reinterpret_cast<const BYTE*>(&dwValue), sizeof(dwValue)));
    }
};

TEST_F(WindowsOSInfoTest, TheServicePackIsTheHighByteOfCSDVersion)
{
    struct Case
    {
        const char* name;
        bool bWritten;
        DWORD dwCSDVersion;
        DWORD dwServicePack;
    };
    // The row without a value has to come first, because nothing in the loop deletes the value
    // once it is written. 0x3FF gives 3, since the low byte 0xFF is dropped, and the last row
    // overwrites it with 0.
    const Case cases[] = {
        { "absent", false, 0, 0 },
        { "0x100", true, 0x100, 1 },
        { "0x200", true, 0x200, 2 },
        { "0x3FF", true, 0x3FF, 3 },
        { "0", true, 0, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.bWritten)
        {
            setCSDVersion(c.dwCSDVersion);
        }
        EXPECT_EQ(c.dwServicePack, CQMXWindowsOSInfo().getServicePack());
    }
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(WindowsOSInfoTest, TheVersionIsAsThePlatformReportsIt)
{
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    ASSERT_TRUE(GetVersionExW(&info));
    // The version is one number, major plus a tenth of minor: 6 and 1 give 6.1. The expectation is
    // computed from the running system, so the test is not tied to one Windows version.
    EXPECT_DOUBLE_EQ(info.dwMajorVersion + info.dwMinorVersion / 10.0, CQMXWindowsOSInfo().getVersion());
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(WindowsOSInfoTest, ThePlainVersionStructureIsTheSecondChoice)
{
    struct Case
    {
        const char* name;
        bool bAcceptsEx;
        bool bAcceptsPlain;
        std::vector<DWORD> sizes;
    };
    // The extended structure is asked for first, and the plain one only after a refusal. Both ways
    // give 5.2, from the 5 and 2 that read fills in, so only the recorded sizes tell them apart.
    const Case cases[] = {
        { "the extended structure", true, true, { 284 } },
        { "the plain structure", false, true, { 284, 276 } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTestVersionRead versionRead(c.bAcceptsEx, c.bAcceptsPlain);
        EXPECT_DOUBLE_EQ(5.2, CQMXWindowsOSInfo().getVersion());
        EXPECT_EQ(c.sizes, CTestVersionRead::sizes());
    }
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(WindowsOSInfoTest, AVersionThatCannotBeReadFailsTheConstruction)
{
    // With both structures refused, the constructor tries 284 and then 276 before it throws, and
    // leaves a single record in the log.
    CTestVersionRead versionRead(false, false);
    bool bThrown = false;
    try
    {
        CQMXWindowsOSInfo info;
    }
    catch (const CQMXWindowsOSInfoInitNeededException& failure)
    {
        bThrown = true;
        EXPECT_TRUE(failure.written());
    }
    EXPECT_TRUE(bThrown);
    EXPECT_EQ((std::vector<DWORD>{ 284, 276 }), CTestVersionRead::sizes());
    EXPECT_EQ(Lines{ methodExceptionLine(L"CQMXWindowsOSInfo::CQMXWindowsOSInfo",
                                         L"CQMXWindowsOSInfo construction failed. Cannot call member functions.", 0,
                                         L"qmx_windows_os_info.cpp") },
              newLogLines());
}

TEST_F(WindowsOSInfoTest, ThePreBootEnvironmentIsANonEmptyQMXDrive)
{
    struct Case
    {
        const char* name;
        const wchar_t* szValue;  // null: absent
        bool bIsPE;
    };
    const Case cases[] = {
        { "absent", nullptr, false },
        { "empty", L"", false },
        { "one character", L"X", true },
        { "a drive", L"X:", true },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A null value deletes the variable, while "" sets it to an empty text; both must count as
        // absent. The object is constructed after this call because its constructor already
        // performs the check.
        SetEnvironmentVariableW(L"QMXDrive", c.szValue);
        CQMXWindowsOSInfo info;
        EXPECT_EQ(c.bIsPE, info.isPE());
        EXPECT_EQ(c.bIsPE, info.performPECheck());
    }
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(WindowsOSInfoTest, ShellQueriesGiveIsOSAnswers)
{
    qmx::CQMXModuleHandle shell(LoadLibraryW(L"shlwapi.dll"));
    ASSERT_TRUE(shell.valid());
    using IsOSFunction = BOOL(WINAPI*)(DWORD);
    // IsOS is looked up by its ordinal, 437, instead of by name. Asking the library directly gives
    // reference answers, so the comparisons below hold on whichever system runs the test.
    const auto pfnIsOS = reinterpret_cast<IsOSFunction>(
        reinterpret_cast<void*>(GetProcAddress(shell.get(), MAKEINTRESOURCEA(437))));
    ASSERT_NE(nullptr, pfnIsOS);

    CQMXWindowsOSInfo info;
    EXPECT_EQ(pfnIsOS(18) != FALSE, info.isXPOrGreater());
    EXPECT_EQ(pfnIsOS(37) != FALSE, info.getOSQuery37());
    // OS_NT (1) is true.
    bool bAnswer = false;
    // The return value tells whether the query could be asked; the answer itself arrives through
    // the pointer. With a null pointer the call below returns false and writes two records, the
    // bad argument first.
    EXPECT_TRUE(info.performOSQueryFunction(1, &bAnswer));
    EXPECT_TRUE(bAnswer);
    EXPECT_EQ(Lines(), newLogLines());

    SetLastError(0);
    EXPECT_FALSE(info.performOSQueryFunction(1, nullptr));
    const Lines expected = {
        badArgumentLine(L"pbResult", L"value is NULL", L"qmx_windows_os_info.cpp"),
        exceptionLine(L"An unhandled exception occurred", L"qmx_windows_os_info.cpp"),
    };
    EXPECT_EQ(expected, newLogLines());
}

// The file the system folder holds under a name.
std::wstring systemFile(const wchar_t* szName)
{
    wchar_t szFolder[MAX_PATH];
    GetSystemDirectoryW(szFolder, MAX_PATH);
    // The system directory comes without a trailing backslash, so one is added before the name.
    return std::wstring(szFolder) + L"\\" + szName;
}

// The EXIT line of an IsOS query that could be asked.
std::wstring queryExit()
{
    const std::wstring result = L"\"Loaded " + systemFile(L"shlwapi.dll") + L"\" <Passed> ";
    return traceLine(L"EXIT", L"CQMXWindowsOSInfo::performOSQueryFunction", result.c_str(),
                     L"qmx_windows_os_info.cpp");
}

TEST_F(WindowsOSInfoTest, TheShellLibraryComesOnlyFromTheSystemFolder)
{
    // A "shlwapi.dll" without IsOS, whose DllMain leaves a mark, beside the host program and
    // in its current directory. Wine runs its own shlwapi in place of whichever file a
    // search finds, but names the module after that file: the trace shows which one it was.
    enableDetail(0x0300, true);
    const CTestHost host;
    // The marked copies lie in two places that an ordinary search by bare name would cover.
    // Loading one of them would change the "mark: none" in the output or the path in the EXIT
    // lines.
    CTestHost::copy(fixturePath(L"marked", L"shlwapi.dll"), host.program());
    CTestHost::copy(fixturePath(L"marked", L"shlwapi.dll"), host.current());
    EXPECT_EQ("IsOS: answered\nmark: none\n", host.run(m_sandbox, L"os"));
    Lines exits;
    for (const std::wstring& line : newLogLines())
    {
        // Keeps only EXIT lines of the query method, whichever class prefix they carry; these name
        // the file that was loaded.
        if (line.find(L"<EXIT>") == 0 && line.find(L"::performOSQueryFunction>") != std::wstring::npos)
        {
            exits.push_back(line);
        }
    }
    // The constructor's two queries and the host's own.
    const std::wstring exit = CTestHost::hostLine(queryExit());
    EXPECT_EQ((Lines{ exit, exit, exit }), exits);
}

TEST_F(WindowsOSInfoTest, OperationsAreTracedWithTheirOutcome)
{
    enableDetail(0x0300, true);
    {
        CQMXWindowsOSInfo info;
    }
    // The lines of this class only; the environment variable and the registry have their own.
    const std::wstring kClass = L"<CQMXWindowsOSInfo::";
    Lines lines;
    for (const std::wstring& line : newLogLines())
    {
        if (line.find(kClass) != std::wstring::npos)
        {
            lines.push_back(line);
        }
    }
    const auto trace = [](const wchar_t* szType, const wchar_t* szMethod, const wchar_t* szResult) {
        return traceLine(szType, std::wstring(L"CQMXWindowsOSInfo::") + szMethod, szResult,
                         L"qmx_windows_os_info.cpp");
    };
    // The order shows the nesting: the check and both queries lie between the constructor's ENTRY
    // and EXIT. performPECheck ends with Failed because SetUp removed QMXDrive; that is its
    // negative answer, and the construction still passes.
    const Lines expected = {
        trace(L"ENTRY", L"CQMXWindowsOSInfo", L""),
        trace(L"ENTRY", L"performPECheck", L""),
        trace(L"EXIT", L"performPECheck", L"<Failed> "),
        trace(L"ENTRY", L"performOSQueryFunction", L""),
        queryExit(),
        trace(L"ENTRY", L"performOSQueryFunction", L""),
        queryExit(),
        trace(L"EXIT", L"CQMXWindowsOSInfo", L"<Passed> "),
        trace(L"ENTRY", L"~CQMXWindowsOSInfo", L""),
        trace(L"EXIT", L"~CQMXWindowsOSInfo", L"<Passed> "),
    };
    EXPECT_EQ(expected, lines);
}
}
