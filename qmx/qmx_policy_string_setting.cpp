/*
 * Reads and writes one string policy value in the registry, as a plain or an expandable string
 * depending on m_bExpand. As with other settings, a location and a substitution give the key path,
 * reads ask the policy snapshot first, and writes run inside its write scope. The registry objects
 * live for one call; what lasts between calls is the remembered last value.
 */
#include "qmx_policy_string_setting.h"

#include "qmx_policy_snapshot.h"
#include "qmx_registry_expand.h"
#include "qmx_registry_string.h"

#include <utility>

CQMXPolicyStringSetting::CQMXPolicyStringSetting()
{
    qmx::traced(QMX_SITE(L"CQMXPolicyStringSetting", L"CQMXPolicyStringSetting"), [] {});
}

CQMXPolicyStringSetting::CQMXPolicyStringSetting(const CQMXWCharString& szVendorName,
                                                 const CQMXWCharString& szProductName, unsigned long ulId,
                                                 unsigned long dwSource, const CQMXWCharString& szVersion,
                                                 const CQMXWCharString& szValueName,
                                                 const CQMXWCharString& szSubKeyName,
                                                 const CQMXWCharString& szValue, bool bExpand,
                                                 bool bWrite32BitView)
    : CQMXPolicySetting(szVendorName, szProductName, 2, ulId, dwSource, szVersion, szValueName, szSubKeyName,
                        szValue, bWrite32BitView)
{
    // The base constructor takes no expand flag, so it is set here, after the base is complete.
    qmx::traced(QMX_SITE(L"CQMXPolicyStringSetting", L"CQMXPolicyStringSetting"), [&] { m_bExpand = bExpand; });
}

CQMXPolicyStringSetting::CQMXPolicyStringSetting(const CQMXPolicyStringSetting& other)
    : CQMXPolicySetting(other), m_bExpand(other.m_bExpand)
{
}

CQMXPolicyStringSetting& CQMXPolicyStringSetting::operator=(const CQMXPolicyStringSetting& other)
{
    CQMXPolicySetting::operator=(other);
    return *this;
}

CQMXPolicyStringSetting::~CQMXPolicyStringSetting()
{
    qmx::traced(QMX_SITE(L"CQMXPolicyStringSetting", L"~CQMXPolicyStringSetting"), [] {});
}

// The output is replaced only by a value that was read with success; after a failed registry read
// szValue still holds what the caller put there.
bool CQMXPolicyStringSetting::getPolicy(PolicyLocation location, CQMXWCharString& szValue, bool bUseCache,
                                        const CQMXWCharString& substitution)
{
    return qmx::compared(QMX_SITE(L"CQMXPolicyStringSetting", L"getPolicy"), false, [&] {
        // The cached answer does not depend on location or substitution: it is the value
        // remembered last, wherever it came from.
        if (bUseCache && m_bValueRead)
        {
            // Copying the text can fail, and then the whole read counts as failed.
            return szValue.assign(m_LastValue);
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
        // The storage is declared outside both branches, as pStored may point to it and either
        // registry object is given that pointer.
        qmx::CQMXStoredValue stored;
        // Null means that the snapshot has no answer, not that the value is missing.
        const qmx::CQMXStoredValue* const pStored = CQMXPolicySnapshot::read(hRootKey, path, m_szValueName, stored);
        // Both branches read into this local string, which keeps a partial or failed result away
        // from szValue.
        CQMXWCharString text;
        bool bRead = false;
        // The two classes share no variable here, since each has its own getValue; they differ in
        // how the text is read, not in where it is stored.
        if (m_bExpand)
        {
            CQMXRegistryStringExpand value(hRootKey, path, m_szValueName, KEY_READ, false, 0);
            value.readFrom(pStored);
            bRead = value.getValue(text, false, true);
        }
        else
        {
            CQMXRegistryString value(hRootKey, path, m_szValueName, KEY_READ, false, 0);
            value.readFrom(pStored);
            bRead = value.getValue(text, false);
        }
        if (!bRead)
        {
            return false;
        }
        // Must come before the move below, which may leave text empty.
        remember(text);
        szValue = std::move(text);
        return true;
    });
}

// Gives false without touching the registry when the setting has no registry source or no path can
// be made.
bool CQMXPolicyStringSetting::setPolicy(PolicyLocation location, const CQMXWCharString& szValue,
                                        bool bCreateIfMissing, const CQMXWCharString& substitution,
                                        bool bVolatile)
{
    return qmx::traced(QMX_SITE(L"CQMXPolicyStringSetting", L"setPolicy"), false, [&] {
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
        // The option matters when a key is created: a volatile key is not kept when its hive is
        // unloaded, for example at a restart.
        const DWORD dwOptions = bVolatile ? REG_OPTION_VOLATILE : REG_OPTION_NON_VOLATILE;
        // Opened before either branch writes, so that it covers the expandable write, the plain
        // write and the second write for the 32-bit view.
        const CQMXPolicySnapshot::WriteScope writing(hRootKey, path);
        if (m_bExpand)
        {
            CQMXRegistryStringExpand value(hRootKey, path, m_szValueName, KEY_READ | KEY_WRITE, bCreateIfMissing,
                                           dwOptions);
            // The second argument is false so that the write happens now and its result is known
            // before the value is remembered.
            if (!value.setValue(szValue, false))
            {
                return false;
            }
            remember(szValue);
            return true;
        }
        CQMXRegistryString value(hRootKey, path, m_szValueName, KEY_READ | KEY_WRITE, bCreateIfMissing, dwOptions);
        if (!value.setValue(szValue, false))
        {
            return false;
        }
        remember(szValue);
        // The 32-bit view's copy is a courtesy to 32-bit readers; its result does not count.
        if (m_bWrite32BitView)
        {
            // The same object is used again with the 32-bit view added to its access, so path,
            // name and options stay equal. This comes after remember, so the outcome here changes
            // neither the remembered value nor the result.
            value.setAccess(KEY_READ | KEY_WRITE | KEY_WOW64_32KEY);
            value.setValue(szValue, false);
        }
        return true;
    });
}
