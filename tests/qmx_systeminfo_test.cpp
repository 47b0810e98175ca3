/*
 * Checks what CQMXSystemInfo reads from the registry and which storage directory it makes under
 * the common application data folder. The system type test writes the policy value first, then
 * compares the returned number and the new log records. The storage path tests work on the real
 * folder, so their fixture notes which directories the tests bring into being and removes them
 * afterwards. For the failure cases the function pointer qmx::getFolderPath puts a stub in place
 * of the shell's function.
 */
#include "qmx_test_allocation_sweep.h"
#include "qmx_test_log_file.h"

#include "qmx.h"

#include <shlobj.h>
#include <windows.h>

#include <string>

namespace
{
// The asserts return from this helper alone, so a failed write marks the test as failed while the
// caller runs on.
void putSystemType(DWORD dwValue)
{
    qmx::CQMXRegKeyHandle key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Brisko\\QMX Common", 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, key.put(), nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key.get(), L"SystemType", 0, REG_DWORD,
                                            reinterpret_cast<const BYTE*>(&dwValue), sizeof(dwValue)));
}

// A global because the stub must keep the shell function's signature, which has no parameter for a
// chosen result.
HRESULT g_hrFolderResult = S_OK;

HRESULT WINAPI failingFolderPath(HWND, int, HANDLE, DWORD, LPWSTR)
{
    return g_hrFolderResult;
}
}

using SystemInfoTest = LoggingTest;

TEST_F(SystemInfoTest, SystemTypeIsTheCommonPolicysValueWithinRange)
{
    struct Case
    {
        bool bConfigured;
        DWORD dwStored;
        DWORD dwExpected;
        bool bWarning;
    };
    // The unconfigured case has to come first, since no later step removes the stored value. A
    // value out of range, such as 5, counts as 0 and leaves a warning.
    const Case kCases[] = {
        { false, 0, 0, false }, { true, 2, 2, false }, { true, 1, 1, false },
        { true, 5, 0, true },   { true, 0xFFFFFFFF, 0, true },
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.dwStored);
        if (c.bConfigured)
        {
            putSystemType(c.dwStored);
        }
        // No case expects 77, so a call that reports success without setting the value is caught.
        DWORD dwType = 77;
        EXPECT_TRUE(CQMXSystemInfo(0).getSystemType(dwType, false));
        EXPECT_EQ(c.dwExpected, dwType);
        const std::vector<std::wstring> lines = newLogLines();
        EXPECT_EQ(c.bWarning ? std::vector<std::wstring>{ L"<WARNING> <" + testModuleName() +
                                                          L"> \"Invalid system type specified in registry.\" " }
                             : std::vector<std::wstring>{},
                  lines);
    }
    // The registry still holds 0xFFFFFFFF from the last case. With true as the second argument the
    // call fails and leaves 77 in place, where false gave success and 0.
    DWORD dwType = 77;
    EXPECT_FALSE(CQMXSystemInfo(0).getSystemType(dwType, true));
    EXPECT_EQ(77u, dwType);
}

class StoragePathTest : public LoggingTest
{
protected:
    // Runs after a failed assertion too, so the stub doesn't leak into later tests.
    // RemoveDirectoryW takes away empty directories only, so one that has gained content stays.
    void TearDown() override
    {
        qmx::getFolderPath = nullptr;
        for (const std::wstring& created : m_created)
        {
            RemoveDirectoryW(created.c_str());
        }
    }

    // The directory getStoragePath should give for a name, remembered for removal when
    // it does not exist yet.
    std::wstring expectedPath(const wchar_t* szName)
    {
        wchar_t szFolder[MAX_PATH];
        EXPECT_EQ(S_OK, SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, szFolder));
        const std::wstring path = std::wstring(szFolder) + L"\\" + szName + L"\\";
        // Must be asked before getStoragePath runs: afterwards the directory exists in either
        // case, and one that was there beforehand must not be deleted.
        if (!testFileExists(path))
        {
            m_created.push_back(path);
        }
        return path;
    }

    std::vector<std::wstring> m_created;
};

TEST_F(StoragePathTest, FamilyDirectoryUnderCommonApplicationDataIsCreated)
{
    const std::pair<int, const wchar_t*> kLocations[] = { { 0, L"Brisko" }, { 1, L"Orchardpoint" } };
    for (const auto& location : kLocations)
    {
        const std::wstring expected = expectedPath(location.second);
        CQMXWCharString path;
        EXPECT_TRUE(CQMXSystemInfo(location.first).getStoragePath(path));
        EXPECT_EQ(expected, std::wstring(path.getText()));
        EXPECT_EQ(expected.size(), path.getLength());
        EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(expected.c_str()));
        // A second call finds the directory in place.
        EXPECT_TRUE(CQMXSystemInfo(location.first).getStoragePath(path));
    }
    EXPECT_TRUE(logLines().empty());
}

TEST_F(StoragePathTest, FailingFolderQueryIsReportedWithItsReason)
{
    struct Case
    {
        HRESULT hrResult;
        const wchar_t* szReason;
        const wchar_t* szCode;
    };
    // Two results have a text of their own; the third is given as a signed decimal, so 0x80070005
    // reads -2147024891.
    const Case kCases[] = {
        { E_INVALIDARG, L"Shell folder does not exist.", L"0x80070057" },
        { E_FAIL, L"Path does not exist.", L"0x80004005" },
        { E_ACCESSDENIED, L"Shell folder error -2147024891.", L"0x80070005" },
    };
    qmx::getFolderPath = failingFolderPath;
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.szCode);
        g_hrFolderResult = c.hrResult;
        CQMXWCharString path(L"unchanged");
        EXPECT_FALSE(CQMXSystemInfo(0).getStoragePath(path));
        EXPECT_EQ(L"unchanged", std::wstring(path.getText()));
        EXPECT_EQ((std::vector<std::wstring>{
                      L"<EXCEPTION_BAD> <" + testModuleName() +
                      L"> <CQMXSystemInfo::getStoragePath> \"Unable to obtain Windows shell folder path for folder "
                      L"( \"SHGetFolderPath( CSIDL_COMMON_APPDATA ) failed\" ).  " + c.szReason + L"\" <Error: " +
                      c.szCode + L"> <qmx_systeminfo.cpp, #> " }),
                  newLogLines());
    }
}

// The storage path asked for while any allocation fails: the family's directory with its
// backslashes, or false with the text as it was; never the folder above it, a name run
// into the one before, or the text it held.
TEST_F(StoragePathTest, ThePathMeetsEveryAllocationFailure)
{
    const std::wstring expected = expectedPath(L"Brisko");
    CQMXSystemInfo info(0);
    CAllocationSweep sweep(m_logPath);
    sweep.run([&] {
        CQMXWCharString path(L"unchanged");
        // The construction of path and the checks stay outside the counted call.
        if (sweep.counted([&] { return info.getStoragePath(path); }))
        {
            EXPECT_EQ(expected, std::wstring(path.getText()));
            return SweepOutcome::Correct;
        }
        EXPECT_EQ(L"unchanged", std::wstring(path.getText()));
        return SweepOutcome::Failed;
    });
}
