/*
 * Tests CQMXWatchedKeys, a set of registry keys that reports when one of them has changed, and
 * CQMXStoredValue, which answers queries for one value as the registry does. The watching tests
 * share a cycle: add a key, change something, ask anyChanged, then call refreshChanged, after
 * which key gives the current handle, or null while the key is missing. Changes come from a
 * separate writer program, from this process, from invalidate or from redirecting a root. The
 * steps of a test build on each other, so their order matters.
 */
#include "qmx_test_process.h"
#include "qmx_test_registry_sandbox.h"

#include "qmx.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace
{
// Doubles as the mark for a missing value, so no test here may store 0xFFFFFFFF under V.
const DWORD kAbsent = 0xFFFFFFFF;

// The DWORD value "V" of the open key; kAbsent when the key or the value is missing.
DWORD valueOf(HKEY hKey)
{
    DWORD dwValue = 0;
    DWORD cbValue = sizeof(dwValue);
    // A null handle, which the set gives for a missing key, is caught before the query. Data
    // longer than four bytes makes the query fail and so counts as absent as well.
    return hKey && RegQueryValueExW(hKey, L"V", nullptr, nullptr, reinterpret_cast<BYTE*>(&dwValue), &cbValue) ==
                       ERROR_SUCCESS
               ? dwValue
               : kAbsent;
}

void setValue(HKEY hRoot, const std::wstring& path, DWORD dwValue)
{
    qmx::CQMXRegKeyHandle key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(hRoot, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             key.put(), nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key.get(), L"V", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue),
                                            sizeof(dwValue)));
}

// One change made by another process, and what the set makes of it.
struct Step
{
    const wchar_t* szWhat;
    std::wstring change;  // the registry writer's arguments
    bool bChanged;        // the set reports a change
    DWORD dwValue;        // "V" of the key after the refresh; kAbsent: the key is missing
    // Tells a key that exists without V from a missing key, as dwValue is kAbsent for both.
    bool bKeyExists = true;
};

class WatchedKeysTest : public ::testing::Test
{
protected:
    // Makes each change from another process, then tests the set and refreshes it.
    void runSteps(const std::wstring& path, const std::vector<Step>& steps)
    {
        const size_t index = m_keys.add(HKEY_CURRENT_USER, path);
        for (const Step& step : steps)
        {
            SCOPED_TRACE(step.szWhat);
            const HKEY hBefore = m_keys.key(index);
            // The writer is given the sandbox so that it changes the same redirected keys. An
            // assertion ends the run at the first wrong step, as the following ones would start
            // from another state.
            ASSERT_EQ(0u, runRegistryWriter(m_sandbox, step.change)) << step.change;
            ASSERT_EQ(step.bChanged, m_keys.anyChanged());
            const std::vector<size_t> refreshed = m_keys.refreshChanged();
            EXPECT_EQ(step.bChanged ? std::vector<size_t>{ index } : std::vector<size_t>{}, refreshed);
            if (!step.bChanged)
            {
                EXPECT_EQ(hBefore, m_keys.key(index));
            }
            EXPECT_EQ(step.bKeyExists, m_keys.key(index) != nullptr);
            EXPECT_EQ(step.dwValue, valueOf(m_keys.key(index)));
            // The refresh has to use up the change, or else the next step would begin with a stale
            // report.
            EXPECT_FALSE(m_keys.anyChanged());
        }
    }

    // Declared first, so the sandbox is in force before the set exists and outlives it: the set is
    // destroyed while the redirected keys are still there.
    CTestRegistrySandbox m_sandbox;
    qmx::CQMXWatchedKeys m_keys;
};
}

TEST(WatchedKeysPathTest, WatchesPlainPathsBelowTheMachineAndUserRoots)
{
    struct Case
    {
        HKEY hRoot;
        const wchar_t* szPath;
        bool bWatched;
    };
    // The cases keep bare pointers into these two strings, so both must live as long as the table.
    // 255 characters is the registry's limit for one key name.
    const std::wstring longest(255, L'k');
    const std::wstring tooLong(256, L'k');
    const Case kCases[] = {
        { HKEY_LOCAL_MACHINE, L"Software\\Brisko\\QMX Common", true },
        { HKEY_CURRENT_USER, L"Software", true },
        { HKEY_CURRENT_USER, longest.c_str(), true },
        { HKEY_CURRENT_USER, tooLong.c_str(), false },
        { HKEY_CLASSES_ROOT, L"Software", false },
        { HKEY_USERS, L"Software", false },
        { HKEY_CURRENT_USER, L"", false },
        { HKEY_CURRENT_USER, nullptr, false },
        { HKEY_CURRENT_USER, L"\\Software", false },
        { HKEY_CURRENT_USER, L"Software\\", false },
        { HKEY_CURRENT_USER, L"Software\\\\Brisko", false },
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.szPath ? c.szPath : L"(null)");
        EXPECT_EQ(c.bWatched, qmx::CQMXWatchedKeys::canWatch(c.hRoot, c.szPath));
    }
}

// The key's values, its deletion and its creation at any depth are changes of it, whoever
// makes them; a notification on the key alone would miss its deletion.
TEST_F(WatchedKeysTest, EveryChangeOfTheKeyByAnotherProcessIsSeen)
{
    const std::wstring key = L"Software\\QmxWatch\\A\\B\\Key";
    // Making A\B again counts as a change although the key is still missing. The 9 belongs to B,
    // so the key's own value stays kAbsent.
    runSteps(key, {
                      { L"created with its ancestors", L"set HKCU " + key + L" V 1", true, 1 },
                      { L"value changed", L"set HKCU " + key + L" V 2", true, 2 },
                      { L"value deleted", L"delete HKCU " + key + L" V", true, kAbsent },
                      { L"value set again", L"set HKCU " + key + L" V 3", true, 3 },
                      { L"key deleted", L"deletekey HKCU " + key, true, kAbsent, false },
                      { L"created below its parent", L"set HKCU " + key + L" V 4", true, 4 },
                      { L"an ancestor deleted", L"deletekey HKCU Software\\QmxWatch\\A", true, kAbsent, false },
                      { L"the ancestor made again without the key", L"set HKCU Software\\QmxWatch\\A\\B V 9",
                        true, kAbsent, false },
                      { L"created in the new ancestor", L"set HKCU " + key + L" V 5", true, 5 },
                  });
}

// Writes to other keys, below, beside or above the key, are not its changes.
TEST_F(WatchedKeysTest, WritesToOtherKeysAreNotChangesOfTheKey)
{
    const std::wstring key = L"Software\\QmxWatch\\Key";
    setValue(HKEY_CURRENT_USER, key, 1);
    setValue(HKEY_CURRENT_USER, L"Software\\QmxWatch\\Sibling", 1);
    // The last step shows that the watch still works after six writes it had to ignore.
    runSteps(key, {
                      { L"a subkey created", L"set HKCU " + key + L"\\Sub V 2", false, 1 },
                      { L"a subkey's value changed", L"set HKCU " + key + L"\\Sub V 3", false, 1 },
                      { L"a subkey deleted", L"deletekey HKCU " + key + L"\\Sub", false, 1 },
                      { L"the parent's value", L"set HKCU Software\\QmxWatch V 2", false, 1 },
                      { L"a sibling's value", L"set HKCU Software\\QmxWatch\\Sibling V 2", false, 1 },
                      { L"another key of the root", L"set HKCU Software\\Other V 2", false, 1 },
                      { L"the key's own value", L"set HKCU " + key + L" V 7", true, 7 },
                  });
}

// While the key is missing, writes to the ancestor that is watched for its creation are
// not changes of it either.
TEST_F(WatchedKeysTest, AMissingKeyIsSeenOnceCreatedAndNotBefore)
{
    const std::wstring key = L"QmxWatchTop\\Key";
    // Made beforehand, so that the first step changes a value and creates no key below the root,
    // which is the nearest existing ancestor of the watched key.
    setValue(HKEY_CURRENT_USER, L"Software\\QmxWatch", 1);
    // The creation of QmxWatchTop is a change although the key stays missing, since a nearer
    // ancestor now exists; a value written there afterwards is none.
    runSteps(key, {
                      { L"another key's value", L"set HKCU Software\\QmxWatch V 2", false, kAbsent, false },
                      { L"the first level created", L"set HKCU QmxWatchTop V 1", true, kAbsent, false },
                      { L"the first level's value", L"set HKCU QmxWatchTop V 2", false, kAbsent, false },
                      { L"the key created", L"set HKCU " + key + L" V 3", true, 3 },
                      { L"the first level deleted", L"deletekey HKCU QmxWatchTop", true, kAbsent, false },
                  });
}

TEST_F(WatchedKeysTest, AWriteOfThisProcessIsAChangeOnceInvalidated)
{
    const std::wstring key = L"Software\\QmxWatch\\Key";
    const size_t index = m_keys.add(HKEY_CURRENT_USER, key);
    EXPECT_EQ(index, m_keys.find(HKEY_CURRENT_USER, key));
    EXPECT_EQ(qmx::CQMXWatchedKeys::npos, m_keys.find(HKEY_LOCAL_MACHINE, key));
    EXPECT_EQ(qmx::CQMXWatchedKeys::npos, m_keys.find(HKEY_CURRENT_USER, L"Software\\QmxWatch"));
    EXPECT_FALSE(m_keys.anyChanged());
    // Nothing is written here and the key doesn't even exist; invalidate alone makes the set
    // report a change and refresh the key.
    m_keys.invalidate(index);
    EXPECT_TRUE(m_keys.anyChanged());
    EXPECT_EQ(std::vector<size_t>{ index }, m_keys.refreshChanged());
    EXPECT_FALSE(m_keys.anyChanged());
}

// A root redirected into a sandbox, or restored, is a change of every key below it: the
// key is then opened through the root of the moment.
TEST(WatchedKeysRedirectionTest, KeysFollowTheirRootIntoEachSandbox)
{
    // Between the sandboxes the key is looked up below the real user root, where it must not
    // exist. The process id keeps the name from meeting another run's key.
    const std::wstring key = L"Software\\QmxWatchRedirect" + std::to_wstring(GetCurrentProcessId());
    qmx::CQMXWatchedKeys keys;
    std::optional<CTestRegistrySandbox> sandbox;
    sandbox.emplace();
    ASSERT_TRUE(sandbox->active());
    setValue(HKEY_CURRENT_USER, key, 1);
    const size_t index = keys.add(HKEY_CURRENT_USER, key);
    EXPECT_EQ(1u, valueOf(keys.key(index)));

    sandbox.reset();
    EXPECT_TRUE(keys.anyChanged());
    keys.refreshChanged();
    EXPECT_EQ(nullptr, keys.key(index));

    // The key is missing before and after this, so the change reported is that of the root itself.
    sandbox.emplace();
    ASSERT_TRUE(sandbox->active());
    EXPECT_TRUE(keys.anyChanged());
    keys.refreshChanged();
    EXPECT_EQ(nullptr, keys.key(index));
    // This process makes the key, yet no invalidate is needed: the watch sees the creation. The
    // value 2 can't be mistaken for the 1 of the first sandbox.
    setValue(HKEY_CURRENT_USER, key, 2);
    EXPECT_TRUE(keys.anyChanged());
    keys.refreshChanged();
    EXPECT_EQ(2u, valueOf(keys.key(index)));
}

// The registry's own answer is the yardstick: a value is queried both ways with the same room, and
// result code, size and buffer must agree.
TEST(WatchedKeysStoredValueTest, AStoredValueIsQueriedAsTheRegistryQueriesIt)
{
    CTestRegistrySandbox sandbox;
    qmx::CQMXRegKeyHandle key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\QmxStored", 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, key.put(), nullptr));
    const std::vector<BYTE> kBig(1000, 7);
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key.get(), L"Big", 0, REG_BINARY, kBig.data(), 1000));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key.get(), L"Empty", 0, REG_BINARY, nullptr, 0));
    const BYTE kThree[] = { 1, 2, 3 };
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key.get(), L"Three", 0, REG_BINARY, kThree, 3));
    // Texts stored without their terminator, of an even and an odd byte count (followed by
    // units that are not zero, which the platform would count otherwise), and with it.
    const BYTE kUnended[] = { 'a', 0, 'b', 0, 0xFF, 0xFF };
    const BYTE kEnded[] = { 'a', 0, 'b', 0, 0, 0 };
    // Four bytes hold the text ab and three cut the b in half; the 0xFF bytes aren't stored.
    // Binary has the same four bytes as Text, but under a type that is no text.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key.get(), L"Text", 0, REG_SZ, kUnended, 4));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key.get(), L"OddText", 0, REG_EXPAND_SZ, kUnended, 3));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key.get(), L"Ended", 0, REG_MULTI_SZ, kEnded, 6));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key.get(), L"Binary", 0, REG_BINARY, kUnended, 4));
    for (const wchar_t* szName : { L"Big", L"Empty", L"Three", L"Text", L"OddText", L"Ended", L"Binary", L"Missing" })
    {
        SCOPED_TRACE(szName);
        const qmx::CQMXStoredValue stored(key.get(), szName);
        EXPECT_TRUE(stored.keyExists());
        // The sizes lie around those stored: with Text's 4 bytes, a room of 4 leaves no space for
        // a terminator, 5 leaves half of one and 6 a whole one.
        for (DWORD cbRoom : { 0u, 2u, 3u, 4u, 5u, 6u, 7u, 999u, 1000u, 1024u })
        {
            SCOPED_TRACE(cbRoom);
            std::vector<BYTE> fromRegistry(1024, 0xAA);
            std::vector<BYTE> fromStored(1024, 0xAA);
            DWORD cbRegistry = cbRoom;
            DWORD cbStored = cbRoom;
            const LSTATUS lRegistry =
                RegQueryValueExW(key.get(), szName, nullptr, nullptr, fromRegistry.data(), &cbRegistry);
            EXPECT_EQ(lRegistry, stored.query(fromStored.data(), cbStored));
            if (lRegistry == ERROR_FILE_NOT_FOUND)
            {
                continue;
            }
            EXPECT_EQ(cbRegistry, cbStored);
            if (lRegistry == ERROR_SUCCESS)
            {
                // The whole room: a text without a terminator gets one past its bytes.
                EXPECT_EQ(fromRegistry, fromStored);
            }
            // A null buffer asks for the size alone, whatever cbStored held from the query before.
            DWORD cbSize = 0;
            EXPECT_EQ(RegQueryValueExW(key.get(), szName, nullptr, nullptr, nullptr, &cbSize),
                      stored.query(nullptr, cbStored));
            EXPECT_EQ(cbSize, cbStored);
        }
    }
    // An object made without a key gives the same error as a missing value; keyExists tells the
    // two apart.
    const qmx::CQMXStoredValue noKey;
    DWORD cbData = 4;
    EXPECT_FALSE(noKey.keyExists());
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, noKey.query(nullptr, cbData));
}
