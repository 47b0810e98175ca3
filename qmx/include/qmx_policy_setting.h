#pragma once

#include "qmx_call_frame.h"
#include "qmx_policy_search_policy.h"
#include "qmx_wchar_string.h"

#include <windows.h>

#include <new>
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
// False for a text without "="; throws std::bad_alloc (after the failure's record) when
// the parts cannot be stored, so that a substitution is never taken for none.
inline bool splitSubstitution(const CQMXWCharString& substitution, CQMXWCharString& key, CQMXWCharString& value)
{
    const CQMXWCharString equals(L"=");
    if (!substitution.contains(equals))
    {
        return false;
    }
    if (!substitution.extractPart(key, equals, 1, pmFromStart, false) ||
        !substitution.extractPart(value, equals, 1, pmFromEnd, false))
    {
        throw std::bad_alloc();
    }
    return true;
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

    // The texts and the value are copied as they are constructed: one that cannot be
    // copied throws CQMXBufferInitException (its failure logged first), since a setting
    // without its vendor, product, sub-key or value name would name another key or value.
    CQMXPolicySetting(const CQMXWCharString& szVendorName, const CQMXWCharString& szProductName,
                      unsigned long dwType, unsigned long ulId, unsigned long dwSource,
                      const CQMXWCharString& szVersion, const CQMXWCharString& szValueName,
                      const CQMXWCharString& szSubKeyName, const T& value, bool bWrite32BitView)
        : m_dwSource(dwSource), m_dwType(dwType), m_szVendorName(szVendorName), m_szProductName(szProductName),
          m_szVersion(szVersion), m_szValueName(szValueName), m_szSubKeyName(szSubKeyName), m_Value(value),
          m_ulId(ulId), m_bWrite32BitView(bWrite32BitView), m_LastValue(value)
    {
        qmx::traced(QMX_SITE(L"CQMXPolicySetting", L"CQMXPolicySetting"), [] {});
    }

    // A copy is made as the setting lists make theirs: default construction, then
    // assignment; one that cannot be made throws std::bad_alloc (its failure logged first).
    CQMXPolicySetting(const CQMXPolicySetting& other) : CQMXPolicySetting()
    {
        if (!assign(other))
        {
            throw std::bad_alloc();
        }
    }

    ~CQMXPolicySetting()
    {
        qmx::traced(QMX_SITE(L"CQMXPolicySetting", L"~CQMXPolicySetting"), [] {});
    }

    // Copies everything but the last value, which becomes the other setting's configured
    // value. When a text or the value cannot be copied (which is logged) the setting keeps
    // all of its own, which only the log tells; code that must know uses assign.
    CQMXPolicySetting& operator=(const CQMXPolicySetting& other)
    {
        assign(other);
        return *this;
    }

    // The checked copy, traced as operator=: true when the setting took all of other's;
    // false, with the setting as it was, when a text or the value cannot be copied.
    bool assign(const CQMXPolicySetting& other)
    {
        return qmx::traced(QMX_SITE(L"CQMXPolicySetting", L"operator="), false, [&] {
            if (this == &other)
            {
                return true;
            }
            // Copied aside first, so that a setting is never left with some of the
            // other's texts and some of its own.
            CQMXWCharString szVendorName, szProductName, szVersion, szValueName, szSubKeyName;
            T value{};
            T lastValue{};
            if (!szVendorName.assign(other.m_szVendorName) || !szProductName.assign(other.m_szProductName) ||
                !szVersion.assign(other.m_szVersion) || !szValueName.assign(other.m_szValueName) ||
                !szSubKeyName.assign(other.m_szSubKeyName) || !qmx::assignCopy(value, other.m_Value) ||
                !qmx::assignCopy(lastValue, other.m_Value))
            {
                return false;
            }
            m_dwSource = other.m_dwSource;
            m_dwType = other.m_dwType;
            m_szVendorName = std::move(szVendorName);
            m_szProductName = std::move(szProductName);
            m_szVersion = std::move(szVersion);
            m_szValueName = std::move(szValueName);
            m_szSubKeyName = std::move(szSubKeyName);
            m_Value = std::move(value);
            m_ulId = other.m_ulId;
            m_bWrite32BitView = other.m_bWrite32BitView;
            m_bValueRead = other.m_bValueRead;
            m_LastValue = std::move(lastValue);
            return true;
        });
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
    // list, otherwise the setting's own value name. Empty, with a record, when the list or
    // a text cannot be copied: a substitution is never passed over for lack of memory.
    virtual CQMXWCharString getValueLocation(const CQMXDblList<CQMXObjNode<CQMXWCharString>>& substitutions)
    {
        return qmx::traced(QMX_SITE(L"CQMXPolicySetting", L"getValueLocation"), CQMXWCharString(), [&] {
            CQMXDblList<CQMXObjNode<CQMXWCharString>> list(substitutions);
            list.moveFirst();
            for (bool bMore = list.getCount() != 0; bMore; bMore = list.moveNext())
            {
                CQMXWCharString substitution, key, value;
                if (!list.getCurrent(substitution))
                {
                    return CQMXWCharString();
                }
                if (qmx::splitSubstitution(substitution, key, value) && key == L"%VALUE_NAME%")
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
            CQMXWCharString path;
            const bool bBuilt = qmx::guarded(QMX_SITE(L"CQMXPolicySetting", L"getValueLocation"), false,
                                             [&] { return buildKeyPath(location, substitution, path); });
            return Result{ std::move(path), bBuilt };
        }).value;
    }

    unsigned long getId() const { return m_ulId; }
    // The last value read or written, and whether there was one.
    bool isValueRead() const { return m_bValueRead; }
    const T& getLastValue() const { return m_LastValue; }

protected:
    // The reads' and writes' form of getValueLocation, traced as it is: path := the key
    // path of the location. False, with the failure's record, when a name cannot be put
    // in; the reads and writes then touch no key at all, since a path cut short by a
    // failure (a parent key, a name run into the next) would name another one.
    bool keyPath(PolicyLocation location, const CQMXWCharString& substitution, CQMXWCharString& path) const
    {
        return qmx::traced(QMX_SITE(L"CQMXPolicySetting", L"getValueLocation"), false,
                           [&] { return buildKeyPath(location, substitution, path); });
    }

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

    // A value read from or written to the registry becomes the last value. When it cannot
    // be copied (which is logged) there is no last value, so that an older one is never
    // taken for it.
    void remember(const T& value) { m_bValueRead = qmx::assignCopy(m_LastValue, value); }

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

private:
    // The path as far as it got: false at the first name that cannot be put in, which is
    // logged (or thrown, from a text that cannot be copied).
    bool buildKeyPath(PolicyLocation location, const CQMXWCharString& substitution, CQMXWCharString& path) const
    {
        path = CQMXWCharString(qmx::policyLocationKey(location).szPathTemplate);
        if (!path.replace(L"%VENDOR_NAME%", m_szVendorName, 1, ssmOccur) ||
            !path.replace(L"%PRODUCT_NAME%", m_szProductName, 1, ssmOccur))
        {
            return false;
        }
        if (m_szSubKeyName.getLength() != 0 &&
            ((m_szSubKeyName[0] != L'\\' && !path.append(L"\\")) || !path.append(m_szSubKeyName)))
        {
            return false;
        }
        CQMXWCharString key, value;
        return !qmx::splitSubstitution(substitution, key, value) || key == L"%VALUE_NAME%" || !path.contains(key) ||
               path.replace(key, value, 1, ssmOccur);
    }
};
