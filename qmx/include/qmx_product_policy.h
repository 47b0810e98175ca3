#pragma once

#include "qmx_log_exception.h"
#include "qmx_policy_dword_setting.h"
#include "qmx_policy_search_policy.h"
#include "qmx_policy_string_setting.h"

// "Could not find policy setting with ID ( <id> )": a WARNING, value 0, ErrorCode.
class CQMXGetPolicySettingWarning : public CQMXLogWarning
{
public:
    CQMXGetPolicySettingWarning(unsigned long ulId, const wchar_t* szSourceFile, unsigned long ulLine,
                                unsigned short usOutputs, bool bWriteNow, bool bWriteOnDestroy);
};

// The policy settings of one product and the search order of their locations: the
// effective value of a setting is the one found in the first location that holds it,
// or else the setting's configured value. Identifiers are not checked for uniqueness; a
// lookup finds the first setting with the identifier. Traced under "CQMXProductPolicy".
class CQMXProductPolicy
{
public:
    // Where an effective value came from: a location bit, or this when no location held
    // the value and the configured value was delivered.
    static constexpr unsigned long kConfiguredValue = 0;

    // Copies the search policy's locations in order; both setting lists start empty.
    explicit CQMXProductPolicy(const CQMXPolicySearchPolicy& searchPolicy);
    CQMXProductPolicy(const CQMXProductPolicy&) = delete;
    CQMXProductPolicy& operator=(const CQMXProductPolicy&) = delete;
    ~CQMXProductPolicy();

    // Appends a copy of the setting under its identifier.
    bool addPolicySetting(const CQMXPolicyDwordSetting& setting);
    bool addPolicySetting(const CQMXPolicyStringSetting& setting);

    // A copy of the DWORD setting with the identifier. Without one: false, setting
    // unchanged, and a CQMXGetPolicySettingWarning.
    bool getPolicySetting(unsigned long ulId, CQMXPolicyDwordSetting& setting);

    // The effective value of the DWORD setting with the identifier. When no location
    // holds it: with bRequireValue false and ulValue untouched, otherwise the configured
    // value. Outcome traced as a comparison.
    bool getPolicy(unsigned long ulId, unsigned long& ulValue, bool bRequireValue,
                   const CQMXWCharString& substitution);
    // The same, also telling where the value came from (a location bit or
    // kConfiguredValue); ulOrigin is set whenever the result is true.
    bool getPolicy(unsigned long ulId, unsigned long& ulValue, bool bRequireValue,
                   const CQMXWCharString& substitution, unsigned long& ulOrigin);

protected:
    CQMXPolicySearchPolicy m_searchPolicy;
    CQMXDblList<CQMXObjNode<CQMXPolicyDwordSetting>> m_listDwordSettings;
    CQMXDblList<CQMXObjNode<CQMXPolicyStringSetting>> m_listStringSettings;
};
