/*
 * Fixes the setting template's T to unsigned long: the base builds key paths and holds the
 * configured and last values, and this class supplies the read and write it leaves pure virtual.
 */
#pragma once

#include "qmx_policy_setting.h"

// A DWORD policy setting, read and written with CQMXRegistryDword. Traced under
// "CQMXPolicyDwordSetting".
class CQMXPolicyDwordSetting : public CQMXPolicySetting<unsigned long>
{
public:
    CQMXPolicyDwordSetting();
    CQMXPolicyDwordSetting(const CQMXWCharString& szVendorName, const CQMXWCharString& szProductName,
                           unsigned long ulId, unsigned long dwSource, const CQMXWCharString& szVersion,
                           const CQMXWCharString& szValueName, const CQMXWCharString& szSubKeyName,
                           unsigned long ulValue, bool bWrite32BitView);
    // Copying goes through the base's assign: a setting configured as 5 that last read 7 gives a
    // copy whose last value is 5, with isValueRead still true.
    CQMXPolicyDwordSetting(const CQMXPolicyDwordSetting& other) = default;
    CQMXPolicyDwordSetting& operator=(const CQMXPolicyDwordSetting& other) = default;
    ~CQMXPolicyDwordSetting();

    // Outcome traced as a comparison.
    bool getPolicy(PolicyLocation location, unsigned long& ulValue, bool bUseCache,
                   const CQMXWCharString& substitution) override;
    // The value stays a const reference, though it is only a DWORD, because the signature must
    // match the base's const T& to override it.
    bool setPolicy(PolicyLocation location, const unsigned long& ulValue, bool bCreateIfMissing,
                   const CQMXWCharString& substitution, bool bVolatile) override;
};
