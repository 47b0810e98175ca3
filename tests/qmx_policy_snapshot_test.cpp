#include "qmx_test_log_file.h"
#include "qmx_test_process.h"

#include "qmx.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct LocationKey
{
    unsigned long ulLocation;
    const wchar_t* szRoot;  // as the registry writer names it
    const wchar_t* szPath;
};

// The six keys of the common policy's "SystemType", in search order.
const LocationKey kSystemTypeKeys[] = {
    { 1, L"HKLM", L"Software\\Policies\\Brisko\\QMX Common" },
    { 2, L"HKCU", L"Software\\Policies\\Brisko\\QMX Common" },
    { 4, L"HKLM", L"Software\\Policies\\Brisko\\QMX Common\\User Defaults" },
    { 8, L"HKLM", L"Software\\Brisko\\QMX Common" },
    { 16, L"HKCU", L"Software\\Brisko\\QMX Common" },
    { 32, L"HKLM", L"Software\\Brisko\\QMX Common\\User Defaults" },
};

// The registry writer's arguments for the key: "<root> "<path>"".
std::wstring keyArguments(const LocationKey& key)
{
    return std::wstring(key.szRoot) + L" \"" + key.szPath + L"\"";
}

struct Effective
{
    unsigned long ulValue;
    unsigned long ulOrigin;
    bool operator==(const Effective& other) const
    {
        return ulValue == other.ulValue && ulOrigin == other.ulOrigin;
    }
};

std::ostream& operator<<(std::ostream& out, const Effective& effective)
{
    return out << effective.ulValue << " from " << effective.ulOrigin;
}

// "SystemType" as the common policy finds it, and the location it came from.
Effective systemType(CQMXCommonPolicy& policy)
{
    Effective effective{ 77, 99 };
    EXPECT_TRUE(policy.getPolicy(8, effective.ulValue, false, L"", effective.ulOrigin));
    return effective;
}

const Effective kConfigured{ 0, CQMXProductPolicy::kConfiguredValue };

class PolicySnapshotTest : public LoggingTest
{
protected:
    void write(const std::wstring& arguments)
    {
        ASSERT_EQ(0u, runRegistryWriter(m_sandbox, arguments)) << arguments;
    }
};
}

// Another process creates each location's key with the value, changes the value, deletes
// it, sets it again and deletes the key; the very next read follows each step.
TEST_F(PolicySnapshotTest, EachLocationFollowsAnotherProcessAtTheNextRead)
{
    CQMXCommonPolicy policy;
    EXPECT_EQ(kConfigured, systemType(policy));
    for (const LocationKey& key : kSystemTypeKeys)
    {
        SCOPED_TRACE(key.ulLocation);
        const std::wstring target = keyArguments(key);
        const unsigned long ulBase = key.ulLocation * 10;
        struct Step
        {
            const wchar_t* szWhat;
            std::wstring change;
            Effective expected;
        };
        const Step kSteps[] = {
            { L"key created with the value", L"set " + target + L" SystemType " + std::to_wstring(ulBase + 1),
              { ulBase + 1, key.ulLocation } },
            { L"value changed", L"set " + target + L" SystemType " + std::to_wstring(ulBase + 2),
              { ulBase + 2, key.ulLocation } },
            { L"value deleted", L"delete " + target + L" SystemType", kConfigured },
            { L"value set again", L"set " + target + L" SystemType " + std::to_wstring(ulBase + 3),
              { ulBase + 3, key.ulLocation } },
            { L"key deleted", L"deletekey " + target, kConfigured },
        };
        for (const Step& step : kSteps)
        {
            SCOPED_TRACE(step.szWhat);
            write(step.change);
            EXPECT_EQ(step.expected, systemType(policy));
        }
    }
    EXPECT_TRUE(logLines().empty());
}

// A value that appears in an earlier location takes over at the next read, and the later
// one is found again once it is gone; settings below sub-keys follow too.
TEST_F(PolicySnapshotTest, TheEarliestLocationWinsAsLocationsComeAndGo)
{
    CQMXCommonPolicy policy;
    write(L"set " + keyArguments(kSystemTypeKeys[5]) + L" SystemType 2");
    EXPECT_EQ((Effective{ 2, 32 }), systemType(policy));
    write(L"set " + keyArguments(kSystemTypeKeys[1]) + L" SystemType 1");
    EXPECT_EQ((Effective{ 1, 2 }), systemType(policy));
    write(L"deletekey HKCU Software\\Policies");
    EXPECT_EQ((Effective{ 2, 32 }), systemType(policy));

    unsigned long ulValue = 77;
    EXPECT_TRUE(policy.getPolicy(10, ulValue, false, L""));
    EXPECT_EQ(0u, ulValue);
    write(L"set HKCU \"Software\\Brisko\\QMX Common\\Harbor Backup Suite\" PasswordRecoveryEnabled 5");
    EXPECT_TRUE(policy.getPolicy(10, ulValue, false, L""));
    EXPECT_EQ(5u, ulValue);
}

// A write through a setting is seen by the next read of any setting of the same value.
TEST_F(PolicySnapshotTest, AWriteThroughASettingIsSeenByTheNextRead)
{
    CQMXCommonPolicy policy;
    EXPECT_EQ(kConfigured, systemType(policy));
    CQMXPolicyDwordSetting setting;
    ASSERT_TRUE(policy.getPolicySetting(8, setting));
    for (unsigned long ulValue : { 1ul, 2ul, 0ul })
    {
        ASSERT_TRUE(setting.setPolicy(CQMXPolicySearchPolicy::plCurrentUser, ulValue, true, L"", false));
        EXPECT_EQ((Effective{ ulValue, 16 }), systemType(policy));
    }
}

// More keys than the copy keeps are read as correctly as the others, before and after a
// change.
TEST_F(PolicySnapshotTest, KeysBeyondThoseKeptAreReadAsWell)
{
    const unsigned long kProducts = 70;
    std::vector<CQMXPolicyDwordSetting> settings;
    for (unsigned long i = 0; i < kProducts; ++i)
    {
        const std::wstring product = L"Product " + std::to_wstring(i);
        settings.emplace_back(L"Brisko", product.c_str(), 1, 1, L"1.0", L"Value", L"", 0, false);
        ASSERT_TRUE(settings.back().setPolicy(CQMXPolicySearchPolicy::plCurrentUser, i, true, L"", false));
    }
    for (unsigned long ulRound = 0; ulRound < 2; ++ulRound)
    {
        for (unsigned long i = 0; i < kProducts; ++i)
        {
            SCOPED_TRACE(i);
            unsigned long ulValue = 7777;
            EXPECT_TRUE(settings[i].getPolicy(CQMXPolicySearchPolicy::plCurrentUser, ulValue, false, L""));
            EXPECT_EQ(ulRound * 1000 + i, ulValue);
            const DWORD dwNext = (ulRound + 1) * 1000 + i;
            const std::wstring path = L"Software\\Brisko\\Product " + std::to_wstring(i);
            ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_CURRENT_USER, path.c_str(), L"Value", REG_DWORD, &dwNext,
                                                     sizeof(dwNext)));
        }
    }
}

// Two threads read while another process writes 1, 2, ... 400 in turn: each thread sees
// only values that were written, never an older one after a newer, and the last one once
// the writer has ended.
TEST_F(PolicySnapshotTest, ThreadsReadOnlyWrittenValuesWhileAnotherProcessWrites)
{
    const LocationKey& key = kSystemTypeKeys[5];
    const unsigned long kLast = 400;
    write(L"set " + keyArguments(key) + L" SystemType 1");
    std::atomic<bool> bWriterEnded{ false };
    std::atomic<int> cReading{ 0 };
    struct Seen
    {
        unsigned long ulReads = 0;
        unsigned long ulBad = 0;  // a value never written, from another location, or older than one seen
        unsigned long ulLatest = 0;
    };
    Seen seen[2];
    std::vector<std::thread> readers;
    for (Seen& mine : seen)
    {
        readers.emplace_back([&] {
            CQMXCommonPolicy policy;
            do
            {
                unsigned long ulValue = 0;
                unsigned long ulOrigin = 0;
                const bool bRead = policy.getPolicy(8, ulValue, true, L"", ulOrigin);
                if (!bRead || ulOrigin != key.ulLocation || ulValue < mine.ulLatest || ulValue > kLast)
                {
                    ++mine.ulBad;
                }
                mine.ulLatest = std::max(mine.ulLatest, ulValue);
                if (++mine.ulReads == 1)
                {
                    ++cReading;
                }
            } while (!bWriterEnded);
        });
    }
    while (cReading < 2)
    {
        Sleep(1);
    }
    PROCESS_INFORMATION writer;
    const bool bStarted = startTestProgram(helperProgramPath(L"qmx_registry_writer.exe"),
                                           L"\"" + m_sandbox.path() + L"\" count " + keyArguments(key) +
                                               L" SystemType 1 " + std::to_wstring(kLast),
                                           writer);
    EXPECT_TRUE(bStarted);
    EXPECT_EQ(0u, bStarted ? waitForTestProgram(writer) : 1u);
    bWriterEnded = true;
    for (std::thread& reader : readers)
    {
        reader.join();
    }
    for (const Seen& mine : seen)
    {
        EXPECT_EQ(0u, mine.ulBad);
    }
    CQMXCommonPolicy policy;
    EXPECT_EQ((Effective{ kLast, key.ulLocation }), systemType(policy));
}

// Reads go through the roots of the moment: a sandbox set up or ended is followed from the
// next read on.
TEST(PolicySnapshotSandboxTest, ReadsFollowEachSandboxOfTheProcess)
{
    CQMXCommonPolicy policy;
    std::optional<CTestRegistrySandbox> sandbox;
    sandbox.emplace();
    ASSERT_TRUE(sandbox->active());
    const DWORD dwFirst = 1;
    ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Brisko\\QMX Common", L"SystemType",
                                             REG_DWORD, &dwFirst, sizeof(dwFirst)));
    EXPECT_EQ((Effective{ 1, 16 }), systemType(policy));
    sandbox.reset();
    // The machine's own registry is read now, whatever it holds.
    systemType(policy);
    sandbox.emplace();
    ASSERT_TRUE(sandbox->active());
    EXPECT_EQ(kConfigured, systemType(policy));
    const DWORD dwSecond = 2;
    ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_LOCAL_MACHINE, L"Software\\Brisko\\QMX Common", L"SystemType",
                                             REG_DWORD, &dwSecond, sizeof(dwSecond)));
    EXPECT_EQ((Effective{ 2, 8 }), systemType(policy));
}
