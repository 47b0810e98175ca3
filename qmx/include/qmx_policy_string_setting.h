#pragma once

#include "qmx_policy_setting.h"

// A string policy setting, read and written as a plain string (CQMXRegistryString) or,
// with bExpand, as an expandable one (CQMXRegistryStringExpand, read expanded). A plain
// string written with the 32-bit flag is written once more in the 32-bit registry view.
// Traced under "CQMXPolicyStringSetting".
class CQMXPolicyStringSetting : public CQMXPolicySetting<CQMXWCharString>
{
public:
    CQMXPolicyStringSetting();
    CQMXPolicyStringSetting(const CQMXWCharString& szVendorName, const CQMXWCharString& szProductName,
                            unsigned long ulId, unsigned long dwSource, const CQMXWCharString& szVersion,
                            const CQMXWCharString& szValueName, const CQMXWCharString& szSubKeyName,
                            const CQMXWCharString& szValue, bool bExpand, bool bWrite32BitView);
    // Assignment leaves the expand flag alone; a copy takes it along, as the setting
    // lists' copies do.
    CQMXPolicyStringSetting(const CQMXPolicyStringSetting& other);
    CQMXPolicyStringSetting& operator=(const CQMXPolicyStringSetting& other);
    ~CQMXPolicyStringSetting();

    bool isExpand() const { return m_bExpand; }

    // Outcome traced as a comparison.
    bool getPolicy(PolicyLocation location, CQMXWCharString& szValue, bool bUseCache,
                   const CQMXWCharString& substitution) override;
    bool setPolicy(PolicyLocation location, const CQMXWCharString& szValue, bool bCreateIfMissing,
                   const CQMXWCharString& substitution, bool bVolatile) override;

private:
    bool m_bExpand = false;
};
