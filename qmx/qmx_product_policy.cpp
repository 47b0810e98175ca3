/*
 * Holds a product's policy settings by ID and finds the value in force for one of them. getPolicy
 * copies the setting out of its list, asks it for a value at each location in search order, and
 * falls back on the value the setting was configured with. Settings must be added before they are
 * looked up; an unknown ID is logged as a warning and fails.
 */
#include "qmx_product_policy.h"

#include "qmx_policy_snapshot.h"

CQMXGetPolicySettingWarning::CQMXGetPolicySettingWarning(unsigned long ulId, const wchar_t* szSourceFile,
                                                         unsigned long ulLine, unsigned short usOutputs,
                                                         bool bWriteNow, bool bWriteOnDestroy)
    : CQMXLogWarning(L"Could not find policy setting with ID ( %d )", 0, ErrorCode, nullptr, nullptr,
                     szSourceFile, ulLine, usOutputs, bWriteOnDestroy)
{
    // The text must be complete before honourWriteNow may write the record. The ID is formatted as
    // a signed number, so 4294967295 appears as -1.
    formatMessage(static_cast<int>(ulId));
    honourWriteNow(bWriteNow);
}

CQMXProductPolicy::CQMXProductPolicy(const CQMXPolicySearchPolicy& searchPolicy)
{
    qmx::traced(QMX_SITE(L"CQMXProductPolicy", L"CQMXProductPolicy"), [&] { m_searchPolicy = searchPolicy; });
}

CQMXProductPolicy::~CQMXProductPolicy()
{
    qmx::traced(QMX_SITE(L"CQMXProductPolicy", L"~CQMXProductPolicy"), [&] {
        m_listDwordSettings.clear();
        m_listStringSettings.clear();
        m_searchPolicy.clear();
    });
}

// The setting's own ID becomes its list key, which is what getPolicySetting searches by.
bool CQMXProductPolicy::addPolicySetting(const CQMXPolicyDwordSetting& setting)
{
    return qmx::traced(QMX_SITE(L"CQMXProductPolicy", L"addPolicySetting"), false, [&] {
        return m_listDwordSettings.add(setting, setting.getId());
    });
}

bool CQMXProductPolicy::addPolicySetting(const CQMXPolicyStringSetting& setting)
{
    return qmx::traced(QMX_SITE(L"CQMXProductPolicy", L"addPolicySetting"), false, [&] {
        return m_listStringSettings.add(setting, setting.getId());
    });
}

bool CQMXProductPolicy::getPolicySetting(unsigned long ulId, CQMXPolicyDwordSetting& setting)
{
    return qmx::traced(QMX_SITE(L"CQMXProductPolicy", L"getPolicySetting"), false, [&] {
        // A successful search also makes the found entry the current one, which getCurrent below
        // relies on. No other list call may come between them.
        if (!m_listDwordSettings.findId(ulId))
        {
            // A temporary that lives for this statement only: it is asked to write at once and not
            // again when destroyed.
            CQMXGetPolicySettingWarning(ulId, QMX_HERE, OutputText, true, false);
            return false;
        }
        return m_listDwordSettings.getCurrent(setting);
    });
}

bool CQMXProductPolicy::getPolicy(unsigned long ulId, unsigned long& ulValue, bool bRequireValue,
                                  const CQMXWCharString& substitution)
{
    // This overload is for callers that don't need to know where the value came from; the origin
    // is dropped.
    unsigned long ulOrigin = kConfiguredValue;
    return getPolicy(ulId, ulValue, bRequireValue, substitution, ulOrigin);
}

// On success ulOrigin is the location that supplied the value, or kConfiguredValue when none did.
// On failure neither output is changed by this code.
bool CQMXProductPolicy::getPolicy(unsigned long ulId, unsigned long& ulValue, bool bRequireValue,
                                  const CQMXWCharString& substitution, unsigned long& ulOrigin)
{
    return qmx::compared(QMX_SITE(L"CQMXProductPolicy", L"getPolicy"), false, [&] {
        // The locations below are read with one test for changes.
        const CQMXPolicySnapshot::ReadScope scope;
        // A local copy, so the values it remembers while searching don't reach the setting in the
        // list.
        CQMXPolicyDwordSetting setting;
        if (!getPolicySetting(ulId, setting))
        {
            return false;
        }
        // The first location with a value wins. If the first of three has none and the second
        // holds 5, the result is 5 with the second as origin, and the third is not read.
        for (unsigned long i = 0; i < m_searchPolicy.getCount(); ++i)
        {
            const CQMXPolicySearchPolicy::PolicyLocation location = m_searchPolicy.getPolicyLocation(i);
            // The cache is refused, as a remembered value would answer for every location alike.
            if (setting.getPolicy(location, ulValue, false, substitution))
            {
                ulOrigin = location;
                return true;
            }
        }
        // The caller accepts only a value found at a location, so the configured one must not
        // stand in for it.
        if (bRequireValue)
        {
            return false;
        }
        ulValue = setting.getValue();
        ulOrigin = kConfiguredValue;
        return true;
    });
}
