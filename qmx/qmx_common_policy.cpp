/*
 * Builds a product policy from two constant tables, one of DWORD settings and one of string
 * settings. The constructor first hands a search policy to the base class, then walks each table
 * up to its end marker and passes every row to addPolicySetting as a setting object. Vendor,
 * product and version texts are the same for all rows, so a table row holds just what differs.
 */
#include "qmx_common_policy.h"

#include "qmx_policy_ad_search_policy.h"
#include "qmx_vendor.h"

namespace
{
// Identifiers 0 to 11 are each used once across both tables, so 12 is the first free number. A
// real setting given 12 would end its table early, and the rows after it would not be added.
const unsigned long kEndOfTable = 12;
const wchar_t kVersion[] = L"1.0";
const wchar_t kHarborBackupSuite[] = L"Harbor Backup Suite";
const wchar_t kGuardlineAccessManager[] = L"Guardline Access Manager";

struct DwordEntry
{
    unsigned long ulId;
    const wchar_t* szValueName;
    const wchar_t* szSubKeyName;
    // 0 in every row but FPSwipeResult, which has 1.
    unsigned long ulValue;
    bool bWrite32BitView;
};

// In the order the settings are added; the entry with identifier 12 ends the table.
const DwordEntry kDwordSettings[] = {
    { 7, L"PDALogonGUIOption", kHarborBackupSuite, 0, false },
    { 6, L"WindowsPasswordRecoveryGUIOption", kHarborBackupSuite, 0, false },
    { 10, L"PasswordRecoveryEnabled", kHarborBackupSuite, 0, true },
    { 0, L"UsingEmulator", kGuardlineAccessManager, 0, false },
    { 1, L"GAMInstall", kGuardlineAccessManager, 0, false },
    { 4, L"PreferInternalFPSensor", kGuardlineAccessManager, 0, false },
    { 5, L"FPSwipeResult", kGuardlineAccessManager, 1, false },
    { 2, L"GAM6GAMInstall", kGuardlineAccessManager, 0, false },
    { 8, L"SystemType", nullptr, 0, false },
    { 11, L"WizardGUIOption", nullptr, 0, false },
    { 9, L"DisableHotfixMessage", kGuardlineAccessManager, 0, false },
    { kEndOfTable, nullptr, nullptr, 0, false },
};

// AdminUser has a null szValue, so its setting is constructed without a text.
struct StringEntry
{
    unsigned long ulId;
    const wchar_t* szValueName;
    const wchar_t* szSubKeyName;
    const wchar_t* szValue;
    bool bExpand;
    bool bWrite32BitView;
};

const StringEntry kStringSettings[] = {
    { 3, L"AdminUser", kGuardlineAccessManager, nullptr, false, true },
    { kEndOfTable, nullptr, nullptr, nullptr, false, false },
};
}

CQMXCommonPolicy::CQMXCommonPolicy()
    : CQMXProductPolicy(CQMXPolicyADSearchPolicy())
{
    // The base class is already built here, so its construction falls outside this trace.
    qmx::traced(QMX_SITE(L"CQMXCommonPolicy", L"CQMXCommonPolicy"), [&] {
        // The texts every setting shares, made once.
        const CQMXWCharString vendorName(qmx::kVendorName);
        const CQMXWCharString productName(qmx::kCommonProductName);
        const CQMXWCharString version(kVersion);
        // The marker row is the sole bound: without it the loop would read past the array.
        for (const DwordEntry* pEntry = kDwordSettings; pEntry->ulId != kEndOfTable; ++pEntry)
        {
            addPolicySetting(CQMXPolicyDwordSetting(vendorName, productName, pEntry->ulId, 1, version,
                                                    pEntry->szValueName, pEntry->szSubKeyName, pEntry->ulValue,
                                                    pEntry->bWrite32BitView));
        }
        // Runs second, so identifier 3 is added after 9, the last DWORD row.
        for (const StringEntry* pEntry = kStringSettings; pEntry->ulId != kEndOfTable; ++pEntry)
        {
            addPolicySetting(CQMXPolicyStringSetting(vendorName, productName, pEntry->ulId, 1, version,
                                                     pEntry->szValueName, pEntry->szSubKeyName, pEntry->szValue,
                                                     pEntry->bExpand, pEntry->bWrite32BitView));
        }
    });
}
