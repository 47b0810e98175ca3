#include "qmx_test_allocation_sweep.h"
#include "qmx_test_log_file.h"

#include "qmx.h"

#include <windows.h>

#include <optional>
#include <string>

namespace
{
using Location = CQMXPolicySearchPolicy::PolicyLocation;

const wchar_t kSourceFile[] = L"qmx_policy_setting.h";

CQMXPolicyDwordSetting dwordSetting(const wchar_t* szSubKeyName, unsigned long dwSource = 1)
{
    return CQMXPolicyDwordSetting(L"Brisko", L"QMX Common", 10, dwSource, L"1.0", L"PasswordRecoveryEnabled",
                                  szSubKeyName, 0, false);
}

std::wstring text(const CQMXWCharString& s)
{
    return s.getLength() == 0 ? std::wstring() : std::wstring(s.getText());
}

void putDword(HKEY hRoot, const std::wstring& path, const wchar_t* szName, DWORD dwValue)
{
    qmx::CQMXRegKeyHandle key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(hRoot, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             key.put(), nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key.get(), szName, 0, REG_DWORD,
                                            reinterpret_cast<const BYTE*>(&dwValue), sizeof(dwValue)));
}

// The text stored in a value as seen through the given registry view (KEY_WOW64_64KEY
// or KEY_WOW64_32KEY); empty when absent.
std::wstring storedText(HKEY hRoot, const std::wstring& path, const wchar_t* szName, REGSAM samView)
{
    qmx::CQMXRegKeyHandle key;
    wchar_t szData[256] = {};
    DWORD cbData = sizeof(szData) - sizeof(wchar_t);
    if (RegOpenKeyExW(hRoot, path.c_str(), 0, KEY_READ | samView, key.put()) != ERROR_SUCCESS ||
        RegQueryValueExW(key.get(), szName, nullptr, nullptr, reinterpret_cast<BYTE*>(szData), &cbData) !=
            ERROR_SUCCESS)
    {
        return L"";
    }
    return szData;
}
}

using PolicySettingTest = LoggingTest;

TEST_F(PolicySettingTest, KeyPathOfEveryLocation)
{
    struct Case
    {
        unsigned long ulLocation;
        const wchar_t* szSubKeyName;
        const wchar_t* szSubstitution;
        const wchar_t* szExpected;
    };
    const Case kCases[] = {
        { 1, L"", L"", L"Software\\Policies\\Brisko\\QMX Common" },
        { 2, L"", L"", L"Software\\Policies\\Brisko\\QMX Common" },
        { 4, L"", L"", L"Software\\Policies\\Brisko\\QMX Common\\User Defaults" },
        { 8, L"", L"", L"Software\\Brisko\\QMX Common" },
        { 16, L"", L"", L"Software\\Brisko\\QMX Common" },
        { 32, L"", L"", L"Software\\Brisko\\QMX Common\\User Defaults" },
        { 1, L"Harbor Backup Suite", L"", L"Software\\Policies\\Brisko\\QMX Common\\Harbor Backup Suite" },
        { 4, L"Harbor Backup Suite", L"", L"Software\\Policies\\Brisko\\QMX Common\\User Defaults\\Harbor Backup Suite" },
        { 16, L"Harbor Backup Suite", L"", L"Software\\Brisko\\QMX Common\\Harbor Backup Suite" },
        { 32, L"Harbor Backup Suite", L"", L"Software\\Brisko\\QMX Common\\User Defaults\\Harbor Backup Suite" },
        // A leading backslash of the sub-key name is not doubled.
        { 8, L"\\Harbor Backup Suite", L"", L"Software\\Brisko\\QMX Common\\Harbor Backup Suite" },
        // Values that are not one location bit: the first row, or the highest bit.
        { 0, L"", L"", L"Software\\Policies\\Brisko\\QMX Common" },
        { 64, L"", L"", L"Software\\Policies\\Brisko\\QMX Common" },
        { 24, L"", L"", L"Software\\Brisko\\QMX Common" },
        // Substitutions replace the first occurrence of their key.
        { 8, L"Suite", L"Suite=Backup", L"Software\\Brisko\\QMX Common\\Backup" },
        { 8, L"Common", L"Common=X", L"Software\\Brisko\\QMX X\\Common" },
        { 8, L"A", L"A=B=C", L"Software\\Brisko\\QMX Common\\C" },
        { 8, L"Suite", L"%VALUE_NAME%=Suite2", L"Software\\Brisko\\QMX Common\\Suite" },
        { 8, L"Suite", L"Suite", L"Software\\Brisko\\QMX Common\\Suite" },
        { 8, L"Suite", L"Absent=X", L"Software\\Brisko\\QMX Common\\Suite" },
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(std::to_wstring(c.ulLocation) + L" " + c.szSubKeyName + L" " + c.szSubstitution);
        const CQMXPolicyDwordSetting setting = dwordSetting(c.szSubKeyName);
        EXPECT_EQ(c.szExpected, text(setting.getValueLocation(static_cast<Location>(c.ulLocation), c.szSubstitution)));
    }
    EXPECT_TRUE(logLines().empty());
}

TEST_F(PolicySettingTest, ValueNameComesFromTheFirstValueNameSubstitution)
{
    CQMXPolicyDwordSetting setting = dwordSetting(L"");
    CQMXDblList<CQMXObjNode<CQMXWCharString>> substitutions;
    EXPECT_EQ(L"PasswordRecoveryEnabled", text(setting.getValueLocation(substitutions)));
    for (const wchar_t* szText : { L"", L"Suite=X", L"%VALUE_NAME%", L"%VALUE_NAME%=First", L"%VALUE_NAME%=Second" })
    {
        substitutions.add(szText, 0);
    }
    EXPECT_EQ(L"First", text(setting.getValueLocation(substitutions)));
}

TEST_F(PolicySettingTest, UnsupportedSourceIsLoggedAtEveryCall)
{
    CQMXPolicyDwordSetting setting = dwordSetting(L"", 2);
    EXPECT_EQ(L"", text(setting.getValueLocation(Location::plLocalMachine, L"")));
    unsigned long ulValue = 77;
    EXPECT_FALSE(setting.getPolicy(Location::plLocalMachine, ulValue, false, L""));
    EXPECT_FALSE(setting.getPolicy(Location::plLocalMachine, ulValue, false, L""));
    EXPECT_FALSE(setting.setPolicy(Location::plLocalMachine, 1, true, L"", false));
    EXPECT_EQ(77u, ulValue);
    const std::wstring line = exceptionLine(L"Policy source is not supported.", kSourceFile);
    EXPECT_EQ(std::vector<std::wstring>(4, line), logLinesWithoutLineNumbers());
}

TEST_F(PolicySettingTest, DwordReadWriteAndCache)
{
    const std::wstring path = L"Software\\Brisko\\QMX Common\\Harbor Backup Suite";
    CQMXPolicyDwordSetting setting = dwordSetting(L"Harbor Backup Suite");
    unsigned long ulValue = 77;
    // Nothing there yet, and a failed write: the last value stays unread.
    EXPECT_FALSE(setting.getPolicy(Location::plCurrentUser, ulValue, true, L""));
    EXPECT_FALSE(setting.setPolicy(Location::plCurrentUser, 5, false, L"", false));
    EXPECT_EQ(77u, ulValue);
    EXPECT_FALSE(setting.isValueRead());
    EXPECT_EQ(0u, setting.getLastValue());

    putDword(HKEY_CURRENT_USER, path, L"PasswordRecoveryEnabled", 9);
    EXPECT_TRUE(setting.getPolicy(Location::plCurrentUser, ulValue, false, L""));
    EXPECT_EQ(9u, ulValue);
    EXPECT_TRUE(setting.isValueRead());
    // The cache answers without the registry; without it the registry is read again.
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyValueW(HKEY_CURRENT_USER, path.c_str(), L"PasswordRecoveryEnabled"));
    ulValue = 0;
    EXPECT_TRUE(setting.getPolicy(Location::plCurrentUser, ulValue, true, L""));
    EXPECT_EQ(9u, ulValue);
    EXPECT_FALSE(setting.getPolicy(Location::plCurrentUser, ulValue, false, L""));

    // A write creates key and value when asked to and becomes the last value.
    EXPECT_TRUE(setting.setPolicy(Location::plLocalMachineUserDefaults, 0xFFFFFFFF, true, L"", false));
    EXPECT_EQ(0xFFFFFFFFu, setting.getLastValue());
    ulValue = 0;
    EXPECT_TRUE(dwordSetting(L"Harbor Backup Suite").getPolicy(Location::plLocalMachineUserDefaults, ulValue, false, L""));
    EXPECT_EQ(0xFFFFFFFFu, ulValue);
}

TEST_F(PolicySettingTest, ExpandableStringIsReadExpandedAndWrittenAsExpandable)
{
    SetEnvironmentVariableW(L"QMX_POLICY_TEST", L"expanded");
    const std::wstring path = L"Software\\Brisko\\QMX Common\\Guardline Access Manager";
    CQMXPolicyStringSetting setting(L"Brisko", L"QMX Common", 3, 1, L"1.0", L"AdminUser",
                                    L"Guardline Access Manager", L"", true, true);
    EXPECT_TRUE(setting.setPolicy(Location::plLocalMachine, L"a%QMX_POLICY_TEST%b", true, L"", false));
    DWORD dwType = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), L"AdminUser", RRF_RT_ANY | RRF_NOEXPAND,
                                          &dwType, nullptr, nullptr));
    EXPECT_EQ(static_cast<DWORD>(REG_EXPAND_SZ), dwType);
    CQMXWCharString value;
    EXPECT_TRUE(setting.getPolicy(Location::plLocalMachine, value, false, L""));
    EXPECT_EQ(L"aexpandedb", text(value));

    // A plain string setting reads the same value as it is stored.
    CQMXPolicyStringSetting plain(L"Brisko", L"QMX Common", 3, 1, L"1.0", L"AdminUser", L"Guardline Access Manager",
                                  L"", false, false);
    EXPECT_TRUE(plain.getPolicy(Location::plLocalMachine, value, false, L""));
    EXPECT_EQ(L"a%QMX_POLICY_TEST%b", text(value));
}

TEST_F(PolicySettingTest, ComparisonsIgnoreWhatWasRead)
{
    const std::wstring path = L"Software\\Brisko\\QMX Common";
    putDword(HKEY_LOCAL_MACHINE, path, L"PasswordRecoveryEnabled", 4);
    CQMXPolicyDwordSetting read = dwordSetting(L"");
    unsigned long ulValue = 0;
    ASSERT_TRUE(read.getPolicy(Location::plLocalMachine, ulValue, false, L""));
    EXPECT_TRUE(read == dwordSetting(L""));
    EXPECT_FALSE(read != dwordSetting(L""));
    EXPECT_TRUE(read != dwordSetting(L"Other"));

    // Assignment carries whether a value was read, but the last value becomes the
    // configured one.
    CQMXPolicyDwordSetting copy;
    copy = read;
    EXPECT_TRUE(copy.isValueRead());
    EXPECT_EQ(0u, copy.getLastValue());
    EXPECT_TRUE(copy.getPolicy(Location::plLocalMachine, ulValue, true, L""));
    EXPECT_EQ(0u, ulValue);

    CQMXPolicyDwordSetting three(L"Brisko", L"QMX Common", 3, 1, L"1.0", L"A", L"", 0, false);
    const CQMXPolicyDwordSetting ten = dwordSetting(L"");
    EXPECT_TRUE(three < ten);
    EXPECT_FALSE(three > ten);
    EXPECT_TRUE(ten > three);
}

TEST_F(PolicySettingTest, StringCopiesKeepTheExpandFlagButAssignmentDoesNot)
{
    const CQMXPolicyStringSetting expand(L"Brisko", L"QMX Common", 3, 1, L"1.0", L"AdminUser", L"", L"x", true, false);
    const CQMXPolicyStringSetting copy(expand);
    EXPECT_TRUE(copy.isExpand());
    CQMXPolicyStringSetting assigned;
    assigned = expand;
    EXPECT_FALSE(assigned.isExpand());
    EXPECT_TRUE(assigned == expand);
}

// The trace lines of the policy classes themselves (the flags and strings they use trace too).
TEST_F(PolicySettingTest, OperationsAreTracedWithTheirOutcomes)
{
    enableDetail(0x0300, true);
    CQMXPolicyDwordSetting setting = dwordSetting(L"");
    CQMXPolicySolvaSearchPolicy solva;
    newLogLines();
    unsigned long ulValue = 0;
    EXPECT_FALSE(setting.getPolicy(Location::plLocalMachine, ulValue, false, L""));
    solva.getPolicyLocation(0);
    solva.getPolicyLocation(3);
    std::vector<std::wstring> policyLines;
    for (const std::wstring& line : newLogLines())
    {
        if (line.find(L"<CQMXPolicy") != std::wstring::npos)
        {
            policyLines.push_back(line);
        }
    }
    const wchar_t* const kSearch = L"qmx_policy_search_policy.cpp";
    EXPECT_EQ((std::vector<std::wstring>{
                  traceLine(L"ENTRY", L"CQMXPolicyDwordSetting::getPolicy", L"", L"qmx_policy_dword_setting.cpp"),
                  traceLine(L"ENTRY", L"CQMXPolicySetting::getValueLocation", L"", kSourceFile),
                  traceLine(L"EXIT", L"CQMXPolicySetting::getValueLocation", L"<Passed> ", kSourceFile),
                  traceLine(L"EXIT", L"CQMXPolicyDwordSetting::getPolicy", L"<Failed Logical Result> ",
                            L"qmx_policy_dword_setting.cpp"),
                  traceLine(L"ENTRY", L"CQMXPolicySearchPolicy::getPolicyLocation", L"", kSearch),
                  traceLine(L"EXIT", L"CQMXPolicySearchPolicy::getPolicyLocation", L"<Passed> ", kSearch),
                  traceLine(L"ENTRY", L"CQMXPolicySearchPolicy::getPolicyLocation", L"", kSearch),
                  traceLine(L"EXIT", L"CQMXPolicySearchPolicy::getPolicyLocation", L"<Failed> ", kSearch),
              }),
              policyLines);
}

// The registry's 32-bit view exists only in the real machine hive, not in a test sandbox
// (a redirected root has no Wow6432Node), so this test uses a key of its own there,
// HKEY_LOCAL_MACHINE\Software\Brisko\<product>, and removes it from both views.
class PolicyWow64Test : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (REGSAM samView : { KEY_WOW64_64KEY, KEY_WOW64_32KEY })
        {
            qmx::CQMXRegKeyHandle vendor;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Brisko", 0, KEY_ALL_ACCESS | samView, vendor.put()) ==
                ERROR_SUCCESS)
            {
                RegDeleteKeyExW(vendor.get(), m_product.c_str(), samView, 0);
            }
        }
    }

    const std::wstring m_product = L"QmxPolicyTest" + std::to_wstring(GetCurrentProcessId());
};

TEST_F(PolicyWow64Test, PlainStringWithTheFlagIsWrittenToBothViews)
{
    const std::wstring path = L"Software\\Brisko\\" + m_product;
    struct Case
    {
        bool bExpand;
        bool bWrite32BitView;
        const wchar_t* szValueName;
        bool bIn32BitView;
    };
    const Case kCases[] = {
        { false, true, L"Both", true },
        { false, false, L"Native", false },
        { true, true, L"Expand", false },
    };
    // The first write goes to the process's own view: the 64-bit one on x64, where the copy
    // reaches the 32-bit view, and the 32-bit one on x86, where the copy lands in it again
    // and the 64-bit view gets nothing.
    const bool b64BitProcess = sizeof(void*) == 8;
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.szValueName);
        CQMXPolicyStringSetting setting(L"Brisko", m_product.c_str(), 3, 1, L"1.0", c.szValueName, L"", L"",
                                        c.bExpand, c.bWrite32BitView);
        ASSERT_TRUE(setting.setPolicy(Location::plLocalMachine, L"%A%v", true, L"", false));
        EXPECT_EQ(b64BitProcess ? L"%A%v" : L"", storedText(HKEY_LOCAL_MACHINE, path, c.szValueName, KEY_WOW64_64KEY));
        EXPECT_EQ(c.bIn32BitView || !b64BitProcess ? L"%A%v" : L"",
                  storedText(HKEY_LOCAL_MACHINE, path, c.szValueName, KEY_WOW64_32KEY));
    }
}

// A setting made, copied or assigned, and a read through it, while any allocation fails:
// the setting has all of its names or keeps its own, and a read finds the value where it
// is configured or fails. Never a read of the parent key, of a key whose name ran into
// the next, or of the key's default value, where a setting that lost part of a name, or
// a path built short, would look.
TEST_F(PolicySettingTest, CopiesAndReadsMeetEveryAllocationFailure)
{
    const std::wstring product = L"Software\\Brisko\\QMX Common";
    const std::wstring suite = product + L"\\Harbor Backup Suite";
    putDword(HKEY_CURRENT_USER, suite, L"PasswordRecoveryEnabled", 1);
    putDword(HKEY_CURRENT_USER, product, L"PasswordRecoveryEnabled", 2);
    putDword(HKEY_CURRENT_USER, product + L"Harbor Backup Suite", L"PasswordRecoveryEnabled", 3);
    putDword(HKEY_CURRENT_USER, suite, nullptr, 4);
    const CQMXPolicyDwordSetting setting = dwordSetting(L"Harbor Backup Suite");
    const CQMXWCharString vendor(L"Brisko"), productName(L"QMX Common"), version(L"1.0");
    const CQMXWCharString valueName(L"PasswordRecoveryEnabled"), subKey(L"Harbor Backup Suite");
    const CQMXWCharString noSubstitution;
    // What a read through a setting gives, without any failure: 1, or 0 for no read.
    const auto readThrough = [&](CQMXPolicyDwordSetting& read) {
        unsigned long ulValue = 0;
        read.getPolicy(Location::plCurrentUser, ulValue, false, noSubstitution);
        return ulValue;
    };
    CAllocationSweep sweep(m_logPath);
    sweep.run([&] {
        CSweepSteps steps;
        std::optional<CQMXPolicyDwordSetting> made;
        sweep.counted([&] {
            try
            {
                made.emplace(vendor, productName, 10, 1, version, valueName, subKey, 0, false);
            }
            catch (const CQMXBufferInitException&)
            {
            }
        });
        steps.check("construction", made.has_value(), made && readThrough(*made) == 1, !made);
        std::optional<CQMXPolicyDwordSetting> copy;
        sweep.counted([&] {
            try
            {
                copy.emplace(setting);
            }
            catch (const std::bad_alloc&)
            {
            }
        });
        steps.check("copy", copy.has_value(), copy && readThrough(*copy) == 1, !copy);
        CQMXPolicyDwordSetting assigned;
        sweep.counted([&] { assigned = setting; });
        steps.check("operator=", assigned.getId() == 10, readThrough(assigned) == 1,
                    assigned.getValueName().getLength() == 0 && assigned.getSubKeyName().getLength() == 0);
        CQMXPolicyDwordSetting reader(setting);
        unsigned long ulValue = 77;
        const bool bRead = sweep.counted([&] { return reader.getPolicy(Location::plCurrentUser, ulValue, false, noSubstitution); });
        steps.check("read", bRead, ulValue == 1, ulValue == 77);
        return steps.outcome();
    });
}
