/*
 * Reads and writes one 32-bit policy value in the registry. Both directions turn a location into a
 * root key and a path and use a CQMXRegistryDword made for that call. Reads go through the policy
 * snapshot first, and writes run inside its write scope. A value read or written with success is
 * remembered in the setting for later cached reads.
 */
#include "qmx_policy_dword_setting.h"

#include "qmx_policy_snapshot.h"
#include "qmx_registry_dword.h"

CQMXPolicyDwordSetting::CQMXPolicyDwordSetting()
{
    qmx::traced(QMX_SITE(L"CQMXPolicyDwordSetting", L"CQMXPolicyDwordSetting"), [] {});
}

CQMXPolicyDwordSetting::CQMXPolicyDwordSetting(const CQMXWCharString& szVendorName,
                                               const CQMXWCharString& szProductName, unsigned long ulId,
                                               unsigned long dwSource, const CQMXWCharString& szVersion,
                                               const CQMXWCharString& szValueName,
                                               const CQMXWCharString& szSubKeyName, unsigned long ulValue,
                                               bool bWrite32BitView)
    : CQMXPolicySetting(szVendorName, szProductName, 1, ulId, dwSource, szVersion, szValueName, szSubKeyName,
                        ulValue, bWrite32BitView)
{
    qmx::traced(QMX_SITE(L"CQMXPolicyDwordSetting", L"CQMXPolicyDwordSetting"), [] {});
}

CQMXPolicyDwordSetting::~CQMXPolicyDwordSetting()
{
    qmx::traced(QMX_SITE(L"CQMXPolicyDwordSetting", L"~CQMXPolicyDwordSetting"), [] {});
}

// On failure ulValue keeps what it had, so a caller can try the next location with the same
// variable.
bool CQMXPolicyDwordSetting::getPolicy(PolicyLocation location, unsigned long& ulValue, bool bUseCache,
                                       const CQMXWCharString& substitution)
{
    return qmx::compared(QMX_SITE(L"CQMXPolicyDwordSetting", L"getPolicy"), false, [&] {
        // The remembered value is returned without a look at location or substitution, so a caller
        // that compares locations must pass false for bUseCache.
        if (bUseCache && m_bValueRead)
        {
            ulValue = m_LastValue;
            return true;
        }
        if (!isRegistrySource())
        {
            return false;
        }
        const HKEY hRootKey = qmx::policyLocationKey(location).hRootKey;
        CQMXWCharString path;
        if (!keyPath(location, substitution, path))
        {
            return false;
        }
        // Declared before value, so that it outlives the object that is handed a pointer to it.
        qmx::CQMXStoredValue stored;
        CQMXRegistryDword value(hRootKey, path, m_szValueName, KEY_READ, false, 0);
        // The snapshot answers null when it can't serve the value, for example when its table of
        // keys is full.
        value.readFrom(CQMXPolicySnapshot::read(hRootKey, path, m_szValueName, stored));
        DWORD dwValue = 0;
        if (!value.getValue(dwValue, false))
        {
            return false;
        }
        ulValue = dwValue;
        remember(dwValue);
        return true;
    });
}

bool CQMXPolicyDwordSetting::setPolicy(PolicyLocation location, const unsigned long& ulValue,
                                       bool bCreateIfMissing, const CQMXWCharString& substitution,
                                       bool bVolatile)
{
    return qmx::traced(QMX_SITE(L"CQMXPolicyDwordSetting", L"setPolicy"), false, [&] {
        if (!isRegistrySource())
        {
            return false;
        }
        const HKEY hRootKey = qmx::policyLocationKey(location).hRootKey;
        CQMXWCharString path;
        if (!keyPath(location, substitution, path))
        {
            return false;
        }
        // Write access is asked for here only, and bCreateIfMissing is passed on; getPolicy opens
        // with KEY_READ and never creates.
        CQMXRegistryDword value(hRootKey, path, m_szValueName, KEY_READ | KEY_WRITE, bCreateIfMissing,
                                bVolatile ? REG_OPTION_VOLATILE : REG_OPTION_NON_VOLATILE);
        // Must exist before setValue starts; it then lasts until the lambda returns, on success
        // and failure alike.
        const CQMXPolicySnapshot::WriteScope writing(hRootKey, path);
        if (!value.setValue(ulValue, false))
        {
            return false;
        }
        // Reached only after the write succeeded, so a failed write leaves the remembered value as
        // it was.
        remember(ulValue);
        return true;
    });
}
