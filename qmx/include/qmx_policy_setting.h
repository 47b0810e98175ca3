#pragma once

#include "qmx_call_frame.h"
#include "qmx_policy_search_policy.h"
#include "qmx_wchar_string.h"

#include <windows.h>

#include <utility>

// Where a policy location keeps its values: the root key and the key path template of
// the location's bit number.
struct CQMXPolicyLocationKey
{
    HKEY hRootKey;
    const wchar_t* szPathTemplate;
};

namespace qmx
{
// The key of a location. A value that is not one of the six location bits selects the
// first row; a combination of bits selects its highest bit.
inline const CQMXPolicyLocationKey& policyLocationKey(CQMXPolicySearchPolicy::PolicyLocation location)
{
    static const CQMXPolicyLocationKey kKeys[] = {
        { HKEY_LOCAL_MACHINE, L"Software\\Policies\\%VENDOR_NAME%\\%PRODUCT_NAME%" },
        { HKEY_CURRENT_USER, L"Software\\Policies\\%VENDOR_NAME%\\%PRODUCT_NAME%" },
        { HKEY_LOCAL_MACHINE, L"Software\\Policies\\%VENDOR_NAME%\\%PRODUCT_NAME%\\User Defaults" },
        { HKEY_LOCAL_MACHINE, L"Software\\%VENDOR_NAME%\\%PRODUCT_NAME%" },
        { HKEY_CURRENT_USER, L"Software\\%VENDOR_NAME%\\%PRODUCT_NAME%" },
        { HKEY_LOCAL_MACHINE, L"Software\\%VENDOR_NAME%\\%PRODUCT_NAME%\\User Defaults" },
    };
    unsigned long ulIndex = 0;
    CQMXFlags(0x3F).getIndex(location, ulIndex);
    return kKeys[ulIndex];
}

// A substitution "key=value": the text before its first "=" and the text after its last.
inline bool splitSubstitution(const CQMXWCharString& substitution, CQMXWCharString& key, CQMXWCharString& value)
{
    return substitution.getLength() != 0 && substitution.extractPart(key, L"=", 1, pmFromStart, false) &&
           substitution.extractPart(value, L"=", 1, pmFromEnd, false);
}
}

// One configurable value of a product: its vendor, product, value and sub-key names, its
// identifier and its configured value, and the registry locations it can be read from
// and written to. T is unsigned long for DWORD settings and CQMXWCharString for string
// settings; the derived classes read and write. Traced under "CQMXPolicySetting"; the
// accessors are not traced.
template <typename T>
class CQMXPolicySetting
{
public:
    using PolicyLocation = CQMXPolicySearchPolicy::PolicyLocation;

    // Source 1 (registry), type 1, identifier 0, empty texts.
    CQMXPolicySetting()
    {
        qmx::traced(QMX_SITE(L"CQMXPolicySetting", L"CQMXPolicySetting"), [] {});
    }

    CQMXPolicySetting(const CQMXWCharString& szVendorName, const CQMXWCharString& szProductName,
                      unsigned long dwType, unsigned long ulId, unsigned long dwSource,
                      const CQMXWCharString& szVersion, const CQMXWCharString& szValueName,
                      const CQMXWCharString& szSubKeyName, const T& value, bool bWrite32BitView)
    {
        qmx::traced(QMX_SITE(L"CQMXPolicySetting", L"CQMXPolicySetting"), [&] {
            m_dwSource = dwSource;
            m_dwType = dwType;
            m_szVendorName = szVendorName;
            m_szProductName = szProductName;
            m_szVersion = szVersion;
            m_szValueName = szValueName;
            m_szSubKeyName = szSubKeyName;
            m_Value = value;
            m_ulId = ulId;
            m_bWrite32BitView = bWrite32BitView;
            m_LastValue = value;
        });
    }

    // A copy is made as the setting lists make theirs: default construction, then assignment.
    CQMXPolicySetting(const CQMXPolicySetting& other) : CQMXPolicySetting() { *this = other; }

    ~CQMXPolicySetting()
    {
        qmx::traced(QMX_SITE(L"CQMXPolicySetting", L"~CQMXPolicySetting"), [] {});
    }

    // Copies everything but the last value, which becomes the other setting's configured value.
    CQMXPolicySetting& operator=(const CQMXPolicySetting& other)
    {
        qmx::traced(QMX_SITE(L"CQMXPolicySetting", L"operator="), [&] {
            if (this == &other)
            {
                return;
            }
            m_dwSource = other.m_dwSource;
            m_dwType = other.m_dwType;
            m_szVendorName = other.m_szVendorName;
            m_szProductName = other.m_szProductName;
            m_szVersion = other.m_szVersion;
            m_szValueName = other.m_szValueName;
            m_szSubKeyName = other.m_szSubKeyName;
            m_Value = other.m_Value;
            m_ulId = other.m_ulId;
            m_bWrite32BitView = other.m_bWrite32BitView;
            m_bValueRead = other.m_bValueRead;
            m_LastValue = other.m_Value;
        });
        return *this;
    }

    // Identifier, source, type, the five texts, the configured value and the 32-bit flag;
    // what was last read does not count.
    bool operator==(const CQMXPolicySetting& other) const
    {
        return qmx::compared(QMX_SITE(L"CQMXPolicySetting", L"operator=="), false, [&] {
            return m_ulId == other.m_ulId && m_dwSource == other.m_dwSource && m_dwType == other.m_dwType &&
                   m_szVendorName == other.m_szVendorName && m_szProductName == other.m_szProductName &&
                   m_szVersion == other.m_szVersion && m_szValueName == other.m_szValueName &&
                   m_szSubKeyName == other.m_szSubKeyName && m_Value == other.m_Value &&
                   m_bWrite32BitView == other.m_bWrite32BitView;
        });
    }
    bool operator!=(const CQMXPolicySetting& other) const
    {
        return qmx::compared(QMX_SITE(L"CQMXPolicySetting", L"operator!="), false,
                             [&] { return !(*this == other); });
    }
    // The ordering compares the identifiers only.
    bool operator<(const CQMXPolicySetting& other) const
    {
        return qmx::compared(QMX_SITE(L"CQMXPolicySetting", L"operator<"), false,
                             [&] { return m_ulId < other.m_ulId; });
    }
    bool operator>(const CQMXPolicySetting& other) const
    {
        return qmx::compared(QMX_SITE(L"CQMXPolicySetting", L"operator>"), false,
                             [&] { return m_ulId > other.m_ulId; });
    }

    virtual T& getValue() { return m_Value; }

    // Reads the value at the location (from the last value with bUseCache after a read
    // or write) and delivers it; value is untouched on failure.
    virtual bool getPolicy(PolicyLocation location, T& value, bool bUseCache,
                           const CQMXWCharString& substitution) = 0;

    virtual CQMXWCharString& getSubKeyName() { return m_szSubKeyName; }

    // The value name: the value of the first "%VALUE_NAME%=value" substitution in the
    // list, otherwise the setting's own value name.
    virtual CQMXWCharString getValueLocation(const CQMXDblList<CQMXObjNode<CQMXWCharString>>& substitutions)
    {
        return qmx::traced(QMX_SITE(L"CQMXPolicySetting", L"getValueLocation"), CQMXWCharString(), [&] {
            CQMXDblList<CQMXObjNode<CQMXWCharString>> list(substitutions);
            list.moveFirst();
            for (bool bMore = list.getCount() != 0; bMore; bMore = list.moveNext())
            {
                CQMXWCharString substitution, key, value;
                if (list.getCurrent(substitution) && qmx::splitSubstitution(substitution, key, value) &&
                    key == L"%VALUE_NAME%")
                {
                    return value;
                }
            }
            return m_szValueName;
        });
    }

    virtual CQMXWCharString& getValueName() { return m_szValueName; }
    virtual void setValue(T value) { m_Value = value; }

    // Writes the value at the location (created when missing with bCreateIfMissing, as a
    // volatile key with bVolatile); the last value is updated only on success.
    virtual bool setPolicy(PolicyLocation location, const T& value, bool bCreateIfMissing,
                           const CQMXWCharString& substitution, bool bVolatile) = 0;

    virtual void setSubKeyName(const CQMXWCharString& szSubKeyName) { m_szSubKeyName = szSubKeyName; }
    virtual void setValueName(const CQMXWCharString& szValueName) { m_szValueName = szValueName; }

    // The key path of the location: its template with the vendor and product names, the
    // sub-key name after a backslash, and the first occurrence of the substitution's key
    // replaced by its value ("%VALUE_NAME%" substitutions name values, not keys). Empty,
    // with a record, for a source other than the registry; a path whose names could not
    // be put in is returned as far as it got, with the outcome false.
    CQMXWCharString getValueLocation(PolicyLocation location, const CQMXWCharString& substitution) const
    {
        using Result = qmx::CQMXOutcome<CQMXWCharString>;
        return qmx::traced(QMX_SITE(L"CQMXPolicySetting", L"getValueLocation"), Result{ {}, false }, [&] {
            if (!isRegistrySource())
            {
                return Result{ {}, false };
            }
            CQMXWCharString path = qmx::policyLocationKey(location).szPathTemplate;
            if (!path.replace(L"%VENDOR_NAME%", m_szVendorName, 1, ssmOccur) ||
                !path.replace(L"%PRODUCT_NAME%", m_szProductName, 1, ssmOccur))
            {
                return Result{ std::move(path), false };
            }
            if (m_szSubKeyName.getLength() != 0)
            {
                if (m_szSubKeyName[0] != L'\\')
                {
                    path += L"\\";
                }
                path += m_szSubKeyName;
            }
            CQMXWCharString key, value;
            if (qmx::splitSubstitution(substitution, key, value) && key != L"%VALUE_NAME%")
            {
                path.replace(key, value, 1, ssmOccur);
            }
            return Result{ std::move(path), true };
        }).value;
    }

    unsigned long getId() const { return m_ulId; }
    // The last value read or written, and whether there was one.
    bool isValueRead() const { return m_bValueRead; }
    const T& getLastValue() const { return m_LastValue; }

protected:
    // Only the registry (source 1) is supported; any other source is logged.
    bool isRegistrySource() const
    {
        if (m_dwSource == 1)
        {
            return true;
        }
        CQMXLogException1(L"Policy source is not supported.", QMX_HERE);
        return false;
    }

    // A value read from or written to the registry becomes the last value.
    void remember(const T& value)
    {
        m_LastValue = value;
        m_bValueRead = true;
    }

    unsigned long m_dwSource = 1;
    unsigned long m_dwType = 1;
    CQMXWCharString m_szVendorName;
    CQMXWCharString m_szProductName;
    CQMXWCharString m_szVersion;
    CQMXWCharString m_szValueName;
    CQMXWCharString m_szSubKeyName;
    T m_Value{};
    unsigned long m_ulId = 0;
    bool m_bWrite32BitView = false;
    bool m_bValueRead = false;
    T m_LastValue{};
};
