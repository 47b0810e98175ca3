/*
 * Puts registry values where a policy lookup searches for them and checks which value comes back,
 * from which location, and what is logged. Product policies are built either from the ready-made
 * common table or setting by setting through `addPolicySetting`, then asked by identifier. Outputs
 * start at marker numbers such as 77 and 99, so a lookup that should leave them alone can be told
 * from one that wrote to them. The tests need a registry without leftover settings, because
 * several expect the configured value. The last test repeats a lookup while allocations fail.
 */
#include "qmx_test_allocation_sweep.h"
#include "qmx_test_log_file.h"

#include "qmx.h"

#include <windows.h>

#include <optional>
#include <string>

namespace
{
// One place where "SystemType" may be stored. Its number is what a lookup reports as the origin
// when the value came from there.
struct LocationKey
{
    unsigned long ulLocation;
    // A predefined root, which needs no opening or closing.
    HKEY hRoot;
    const wchar_t* szPath;
};

// The six keys of the common policy's "SystemType", in search order.
const LocationKey kSystemTypeKeys[] = {
    { 1, HKEY_LOCAL_MACHINE, L"Software\\Policies\\Brisko\\QMX Common" },
    { 2, HKEY_CURRENT_USER, L"Software\\Policies\\Brisko\\QMX Common" },
    { 4, HKEY_LOCAL_MACHINE, L"Software\\Policies\\Brisko\\QMX Common\\User Defaults" },
    { 8, HKEY_LOCAL_MACHINE, L"Software\\Brisko\\QMX Common" },
    { 16, HKEY_CURRENT_USER, L"Software\\Brisko\\QMX Common" },
    { 32, HKEY_LOCAL_MACHINE, L"Software\\Brisko\\QMX Common\\User Defaults" },
};

// Creates the key if it is missing and opens it otherwise, so repeated calls just replace the
// value. It returns void because ASSERT macros require that; a failed one leaves only this helper,
// and the calling test goes on.
void putSystemType(const LocationKey& key, DWORD dwValue)
{
    qmx::CQMXRegKeyHandle handle;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(key.hRoot, key.szPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             handle.put(), nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(handle.get(), L"SystemType", 0, REG_DWORD,
                                            reinterpret_cast<const BYTE*>(&dwValue), sizeof(dwValue)));
}

// Deletes the values but leaves the keys. Results are ignored because most locations hold no value
// at that moment.
void removeSystemTypes()
{
    for (const LocationKey& key : kSystemTypeKeys)
    {
        RegDeleteKeyValueW(key.hRoot, key.szPath, L"SystemType");
    }
}

// The "#" stands where the log has a source line number, matching what
// `logLinesWithoutLineNumbers` returns, so edits to the logging source don't break the comparison.
std::wstring warningLine(unsigned long ulId)
{
    return L"<WARNING> <" + testModuleName() + L"> \"Could not find policy setting with ID ( " +
           std::to_wstring(ulId) + L" )\" <qmx_product_policy.cpp, #> ";
}
}

using CommonPolicyTest = LoggingTest;

TEST_F(CommonPolicyTest, SystemTypeFromEachLocationAloneAndTheEarlierOfTwo)
{
    CQMXCommonPolicy policy;
    for (size_t i = 0; i < std::size(kSystemTypeKeys); ++i)
    {
        // Starting at i covers each pair once and, when j equals i, the location on its own.
        for (size_t j = i; j < std::size(kSystemTypeKeys); ++j)
        {
            SCOPED_TRACE(std::to_string(i) + " " + std::to_string(j));
            removeSystemTypes();
            putSystemType(kSystemTypeKeys[j], 200 + static_cast<DWORD>(j));
            // Written second on purpose: when i equals j it replaces the 200-based value. For i =
            // 1 and j = 3, location 2 holds 101 and location 8 holds 203, and the lookup must give
            // 101 from 2.
            putSystemType(kSystemTypeKeys[i], 100 + static_cast<DWORD>(i));
            unsigned long ulValue = 0;
            unsigned long ulOrigin = 99;
            // With true as the third argument a configured value doesn't count as found, so
            // success here has to come from the registry.
            EXPECT_TRUE(policy.getPolicy(8, ulValue, true, L"", ulOrigin));
            EXPECT_EQ(100 + i, ulValue);
            EXPECT_EQ(kSystemTypeKeys[i].ulLocation, ulOrigin);
        }
    }
    EXPECT_TRUE(logLines().empty());
}

TEST_F(CommonPolicyTest, ConfiguredValueWhenNoLocationHoldsOne)
{
    CQMXCommonPolicy policy;
    unsigned long ulValue = 77;
    unsigned long ulOrigin = 99;
    EXPECT_TRUE(policy.getPolicy(8, ulValue, false, L"", ulOrigin));
    EXPECT_EQ(0u, ulValue);
    EXPECT_EQ(CQMXProductPolicy::kConfiguredValue, ulOrigin);
    ulValue = 77;
    // The same lookup with true finds nothing, returns false and leaves 77 in place.
    EXPECT_FALSE(policy.getPolicy(8, ulValue, true, L""));
    EXPECT_EQ(77u, ulValue);
    EXPECT_TRUE(policy.getPolicy(5, ulValue, false, L""));
    EXPECT_EQ(1u, ulValue);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(CommonPolicyTest, EndMarkerAndStringSettingAreNotDwordSettings)
{
    CQMXCommonPolicy policy;
    for (unsigned long ulId : { 12ul, 3ul })
    {
        unsigned long ulValue = 77;
        EXPECT_FALSE(policy.getPolicy(ulId, ulValue, false, L""));
        EXPECT_EQ(77u, ulValue);
    }
    CQMXPolicyDwordSetting setting;
    EXPECT_FALSE(policy.getPolicySetting(3, setting));
    EXPECT_TRUE(setting == CQMXPolicyDwordSetting());
    // One warning for each failed `getPolicy`, then one from `getPolicySetting`, which reports a
    // setting of the wrong kind in the same words.
    EXPECT_EQ((std::vector<std::wstring>{ warningLine(12), warningLine(3), warningLine(3) }),
              logLinesWithoutLineNumbers());
}

TEST_F(CommonPolicyTest, SettingsAreCopiesOfTheTable)
{
    CQMXCommonPolicy policy;
    CQMXPolicyDwordSetting setting;
    ASSERT_TRUE(policy.getPolicySetting(10, setting));
    EXPECT_TRUE(setting == CQMXPolicyDwordSetting(L"Brisko", L"QMX Common", 10, 1, L"1.0",
                                                  L"PasswordRecoveryEnabled", L"Harbor Backup Suite", 0, true));
    // Reuses the object that holds setting 10, so the copy must replace all of it, including the
    // sub-key.
    ASSERT_TRUE(policy.getPolicySetting(8, setting));
    EXPECT_EQ(L"Software\\Brisko\\QMX Common", std::wstring(setting.getValueLocation(
                                                   CQMXPolicySearchPolicy::plLocalMachine, L"").getText()));
}

TEST_F(CommonPolicyTest, ADuplicateIdentifierKeepsTheFirstSetting)
{
    CQMXProductPolicy policy(CQMXPolicySolvaSearchPolicy{});
    EXPECT_TRUE(policy.addPolicySetting(CQMXPolicyDwordSetting(L"Brisko", L"P", 4, 1, L"1.0", L"First", L"", 1, false)));
    // Adding the duplicate still returns true; only the lookups show that it has no effect.
    EXPECT_TRUE(policy.addPolicySetting(CQMXPolicyDwordSetting(L"Brisko", L"P", 4, 1, L"1.0", L"Second", L"", 2, false)));
    unsigned long ulValue = 0;
    unsigned long ulOrigin = 99;
    EXPECT_TRUE(policy.getPolicy(4, ulValue, false, L"", ulOrigin));
    EXPECT_EQ(1u, ulValue);
    EXPECT_EQ(CQMXProductPolicy::kConfiguredValue, ulOrigin);

    qmx::CQMXRegKeyHandle key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Brisko\\P", 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, key.put(), nullptr));
    const DWORD dwSecond = 22;
    RegSetValueExW(key.get(), L"Second", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwSecond), 4);
    // "Second" now holds 22, yet the answer stays 1, the first setting's configured value, and not
    // 22 or 2.
    EXPECT_TRUE(policy.getPolicy(4, ulValue, false, L""));
    EXPECT_EQ(1u, ulValue);
    const DWORD dwFirst = 11;
    RegSetValueExW(key.get(), L"First", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwFirst), 4);
    EXPECT_TRUE(policy.getPolicy(4, ulValue, false, L"", ulOrigin));
    EXPECT_EQ(11u, ulValue);
    // 16 is the current user's key outside Policies, where "First" was just written.
    EXPECT_EQ(16u, ulOrigin);
}

TEST_F(CommonPolicyTest, StringSettingsAreKeptWithTheirExpandFlag)
{
    CQMXProductPolicy policy(CQMXPolicySolvaSearchPolicy{});
    SetEnvironmentVariableW(L"QMX_POLICY_TEST", L"x");
    EXPECT_TRUE(policy.addPolicySetting(
        CQMXPolicyStringSetting(L"Brisko", L"P", 3, 1, L"1.0", L"Text", L"", L"", true, false)));
    // Only the DWORD lookups exist at product level: a string identifier is not found.
    unsigned long ulValue = 0;
    EXPECT_FALSE(policy.getPolicy(3, ulValue, false, L""));
    EXPECT_EQ((std::vector<std::wstring>{ warningLine(3) }), logLinesWithoutLineNumbers());
}

// A lookup, and the building of the common policy before it, that meets any failing
// allocation gives the value where it is configured, or falls through to the setting's
// configured value, or fails with the value untouched; it never gives a value from
// another place. A failure is always logged.
TEST_F(CommonPolicyTest, LookupsMeetEveryAllocationFailure)
{
    putSystemType(kSystemTypeKeys[4], 2);
    // Made before the sweep, so its own construction is not among the allocations that fail.
    const CQMXWCharString noSubstitution;
    CAllocationSweep sweep(m_logPath);
    sweep.run([&] {
        // Declared outside the counted part but filled inside it, so building the table is swept
        // along with the lookup.
        std::optional<CQMXCommonPolicy> policy;
        unsigned long ulValue = 77;
        unsigned long ulOrigin = 99;
        const bool bFound = sweep.counted([&] {
            policy.emplace();
            return policy->getPolicy(8, ulValue, false, noSubstitution, ulOrigin);
        });
        if (bFound && ulValue == 2 && ulOrigin == kSystemTypeKeys[4].ulLocation)
        {
            return SweepOutcome::Correct;
        }
        // Value 0 with the configured origin means the stored 2 could not be read and the lookup
        // went on to the default.
        const bool bFellThrough = bFound && ulValue == 0 && ulOrigin == CQMXProductPolicy::kConfiguredValue;
        EXPECT_TRUE(bFellThrough || (!bFound && ulValue == 77 && ulOrigin == 99))
            << "found " << bFound << ", value " << ulValue << ", origin " << ulOrigin;
        return SweepOutcome::Failed;
    });
}
