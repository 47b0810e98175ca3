/*
 * Runs setPrivilege of CQMXWindowsProcess against the real access token of the test process. Each
 * test compares the call's result with the privilege state read back separately through the Win32
 * token functions, with the log lines written, or with the number of open handles. The privilege
 * state belongs to the process and SetUp does not reset it, so what one test enables is still
 * enabled for the next one in the same process. The first two tests need SeBackupPrivilege held
 * and disabled when they begin.
 */
#include "qmx_test_handle_count.h"
#include "qmx_test_registry.h"

#include <functional>

namespace
{
class WindowsProcessTest : public LoggingTest
{
protected:
    void SetUp() override
    {
        // The base set-up runs first and the last error is cleared after it, so a code left behind
        // by the set-up cannot be mistaken for one from the call under test.
        LoggingTest::SetUp();
        SetLastError(0);
    }

    // Builds the expected error line. Only the message and the result vary, because the records
    // checked here share their type, their empty second field and their source file.
    static std::wstring record(const std::wstring& message, const std::wstring& result)
    {
        return recordLine(L"EXCEPTION_BAD", L"", message, result, L"qmx_windowsprocess.cpp");
    }
};

// The state of a privilege in the process token: held at all, and enabled.
struct PrivilegeState
{
    bool bHeld = false;
    bool bEnabled = false;
    bool operator==(const PrivilegeState& other) const
    {
        return bHeld == other.bHeld && bEnabled == other.bEnabled;
    }
};

// A failure at any step returns both flags false, which looks the same as a privilege that is not
// held. A test that relies on the difference asserts bHeld first.
PrivilegeState privilegeState(const wchar_t* szPrivilege)
{
    PrivilegeState state;
    qmx::CQMXKernelHandle token;
    LUID luid = {};
    DWORD cbNeeded = 0;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()) ||
        !LookupPrivilegeValueW(nullptr, szPrivilege, &luid))
    {
        return state;
    }
    // Called without a buffer only to learn the size, so it is expected to fail and its result is
    // ignored. If cbNeeded stayed 0, the second call would fail and the default state would be
    // returned.
    GetTokenInformation(token.get(), TokenPrivileges, nullptr, 0, &cbNeeded);
    std::vector<unsigned char> buffer(cbNeeded);
    if (!GetTokenInformation(token.get(), TokenPrivileges, buffer.data(), cbNeeded, &cbNeeded))
    {
        return state;
    }
    const TOKEN_PRIVILEGES* pPrivileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
    for (DWORD i = 0; i < pPrivileges->PrivilegeCount; ++i)
    {
        const LUID_AND_ATTRIBUTES& entry = pPrivileges->Privileges[i];
        // LUID has no comparison operator, so both halves are compared.
        if (entry.Luid.LowPart == luid.LowPart && entry.Luid.HighPart == luid.HighPart)
        {
            state.bHeld = true;
            // Attributes is a bit mask that can carry other flags at the same time, so the one bit
            // is tested instead of the whole value.
            state.bEnabled = (entry.Attributes & SE_PRIVILEGE_ENABLED) != 0;
        }
    }
    return state;
}

// The token is passed by value and the call gets the address of this copy, so the caller's
// variable stays as it was. Without a token the call works on the process token, as the first test
// shows.
bool setPrivilege(const wchar_t* szPrivilege, bool bEnable, HANDLE hToken = nullptr)
{
    return CQMXWindowsProcess().setPrivilege(CQMXWCharString(szPrivilege), bEnable, &hToken);
}

TEST_F(WindowsProcessTest, EnablesAndDisablesAPrivilegeOfTheProcessToken)
{
    const wchar_t* szBackup = L"SeBackupPrivilege";
    ASSERT_EQ((PrivilegeState{ true, false }), privilegeState(szBackup));
    EXPECT_TRUE(setPrivilege(szBackup, true));
    EXPECT_EQ((PrivilegeState{ true, true }), privilegeState(szBackup));
    // Enabling twice shows that a request for the state already in force also succeeds.
    EXPECT_TRUE(setPrivilege(szBackup, true));
    EXPECT_EQ((PrivilegeState{ true, true }), privilegeState(szBackup));
    EXPECT_TRUE(setPrivilege(szBackup, false));
    EXPECT_EQ((PrivilegeState{ true, false }), privilegeState(szBackup));
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(WindowsProcessTest, ReportsWhetherTheCallChangedThePrivilege)
{
    const CQMXWCharString backup(L"SeBackupPrivilege");
    struct Case
    {
        bool bEnable;
        bool bChanged;
    };
    // The steps build on each other. From disabled, the first enable changes the state and the
    // second does not; the same holds for the two disables, and the last step leaves the privilege
    // enabled. Reordering the rows makes the expected flags wrong.
    const Case cases[] = { { true, true }, { true, false }, { false, true }, { false, false }, { true, true } };
    CQMXWindowsProcess process;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "enable " << c.bEnable);
        HANDLE hProcessToken = nullptr;
        // Starts as the opposite of the expected value, so a call that never writes the flag fails
        // the comparison.
        bool bChanged = !c.bChanged;
        EXPECT_TRUE(process.setPrivilege(backup, c.bEnable, &hProcessToken, bChanged));
        EXPECT_EQ(c.bChanged, bChanged);
        EXPECT_EQ(c.bEnable, privilegeState(L"SeBackupPrivilege").bEnabled);
    }

    // A privilege the token does not hold changes nothing, and that is no failure.
    ASSERT_FALSE(privilegeState(L"SeCreateTokenPrivilege").bHeld);
    HANDLE hProcessToken = nullptr;
    // Starts true so that the call has to clear it. For a privilege missing from the token,
    // AdjustTokenPrivileges itself returns success and reports ERROR_NOT_ALL_ASSIGNED only through
    // the last error.
    bool bChanged = true;
    EXPECT_TRUE(process.setPrivilege(CQMXWCharString(L"SeCreateTokenPrivilege"), true, &hProcessToken, bChanged));
    EXPECT_FALSE(bChanged);
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(WindowsProcessTest, UnknownPrivilegesFailWithOneRecordNamingThem)
{
    struct Case
    {
        const wchar_t* szPrivilege;
        const wchar_t* szShown;
    };
    const Case cases[] = { { L"SeBakupPrivilege", L"SeBakupPrivilege" }, { nullptr, L"Unknown" } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.szPrivilege ? "misspelt" : "empty"));
        // The first call may make the platform open handles it keeps for the process.
        EXPECT_FALSE(setPrivilege(c.szPrivilege, true));
        // Discards the record of the first call, so that the comparison below sees only the
        // measured one.
        newLogLines();
        const long lHandles = testProcessHandleCount();
        EXPECT_FALSE(setPrivilege(c.szPrivilege, true));
        EXPECT_EQ(lHandles, testProcessHandleCount());
        // 0x521 is 1313, ERROR_NO_SUCH_PRIVILEGE. A null name fails with the same code and is
        // shown as Unknown.
        EXPECT_EQ(Lines{ record(L"LookupPrivilegeValue call failed for privilege:" + std::wstring(c.szShown),
                                L"<Error: 0x00000521> ") },
                  newLogLines());
    }
}

TEST_F(WindowsProcessTest, ACallersTokenIsUsedAndStaysOpen)
{
    struct Case
    {
        const char* name;
        DWORD dwAccess;
        const wchar_t* szPrivilege;
        bool bResult;
        Lines lines;
    };
    // The misspelt name fails at the lookup, before the token's rights matter. With TOKEN_QUERY
    // alone the lookup succeeds and the adjustment is refused with error 5, access denied.
    const Case cases[] = {
        { "adjusting", TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, L"SeBackupPrivilege", true, {} },
        { "misspelt", TOKEN_ADJUST_PRIVILEGES, L"SeBakupPrivilege", false,
          { record(L"LookupPrivilegeValue call failed for privilege:SeBakupPrivilege", L"<Error: 0x00000521> ") } },
        { "without the right to adjust", TOKEN_QUERY, L"SeBackupPrivilege", false,
          { record(L"AdjustTokenPrivileges call failed for handle:hToken", L"<Error: 0x00000005> ") } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        qmx::CQMXKernelHandle token;
        ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), c.dwAccess, token.put()));
        // The first call may make the platform open handles it keeps for the process.
        EXPECT_EQ(c.bResult, setPrivilege(c.szPrivilege, true, token.get()));
        newLogLines();
        const long lHandles = testProcessHandleCount();
        EXPECT_EQ(c.bResult, setPrivilege(c.szPrivilege, true, token.get()));
        EXPECT_EQ(lHandles, testProcessHandleCount());
        DWORD dwFlags = 0;
        // Succeeds only for an open handle, so it shows that neither call closed the caller's
        // token. The test closes it itself at the end of the pass.
        EXPECT_TRUE(GetHandleInformation(token.get(), &dwFlags));
        EXPECT_EQ(c.lines, newLogLines());
        EXPECT_EQ(ERROR_SUCCESS, token.close());
    }
}

TEST_F(WindowsProcessTest, TracingWritesOneEntryAndOneExitPerCall)
{
    enableDetail(0x031B, true);
    {
        // The inner scope ends the object's life before the log is read, so the destructor's two
        // lines are among those compared.
        CQMXWindowsProcess process;
        HANDLE hProcessToken = nullptr;
        EXPECT_TRUE(process.setPrivilege(CQMXWCharString(L"SeBackupPrivilege"), false, &hProcessToken));
        EXPECT_FALSE(process.setPrivilege(CQMXWCharString(L"SeNoSuchPrivilege"), false, &hProcessToken));
    }
    const auto trace = [](const wchar_t* szType, const wchar_t* szMethod, const wchar_t* szResult) {
        return traceLine(szType, std::wstring(L"CQMXWindowsProcess::") + szMethod, szResult,
                         L"qmx_windowsprocess.cpp");
    };
    // The order matters: the error record of the failed lookup stands between the entry and the
    // exit of its call.
    EXPECT_EQ((Lines{
                  trace(L"ENTRY", L"Constructor", L""),
                  trace(L"EXIT", L"Constructor", L"<Passed> "),
                  trace(L"ENTRY", L"setPrivilege", L""),
                  trace(L"EXIT", L"setPrivilege", L"<Passed> "),
                  trace(L"ENTRY", L"setPrivilege", L""),
                  record(L"LookupPrivilegeValue call failed for privilege:SeNoSuchPrivilege", L"<Error: 0x00000521> "),
                  trace(L"EXIT", L"setPrivilege", L"<Failed> "),
                  trace(L"ENTRY", L"Destructor ~CQMXWindowsProcess", L""),
                  trace(L"EXIT", L"Destructor ~CQMXWindowsProcess", L"<Passed> "),
              }),
              newLogLines());
}
}
