#pragma once

#include "qmx_registry_value.h"

// A named text value, as enumStringValues and enumExpandStringValues list it.
struct CQMXRegistryStringValue
{
    CQMXRegistryStringValue() = default;
    CQMXRegistryStringValue(const CQMXWCharString& szName, const CQMXWCharString& szValue)
        : m_szName(szName), m_szValue(szValue)
    {
    }
    bool operator==(const CQMXRegistryStringValue& other) const
    {
        return m_szName == other.m_szName && m_szValue == other.m_szValue;
    }

    CQMXWCharString m_szName;
    CQMXWCharString m_szValue;
};

using CQMXRegistryStringValueList = CQMXDblList<CQMXObjNode<CQMXRegistryStringValue>>;

// A REG_SZ value. A read takes at most 520 bytes (259 characters and the terminator, or
// 260 characters stored without one) and delivers the text up to the first zero; longer
// values fail. Only a successful write makes the cache hold the registry's value, so
// getValue(…, true) after a read reads again.
class CQMXRegistryString : public CQMXRegistryValue
{
public:
    using CQMXRegistryValue::CQMXRegistryValue;

    // szValue is set only on success.
    bool getValue(CQMXWCharString& szValue, bool bUseCache);
    bool setValue(const CQMXWCharString& szValue, bool bDeferWrite);

    // A missing value with bCreateIfMissing is written as the empty text (0 bytes).
    bool readRegistry() override;
    // (length + 1) × 2 bytes, terminator included; the empty string as 0 bytes.
    bool writeRegistry() override;

    // Every REG_SZ value of the key, identified 0, 1, 2, ...: its data as text up to the
    // first zero unit. A listing that fails leaves the list empty.
    bool enumStringValues(CQMXRegistryStringValueList& list);

protected:
    // Writes the cache as a text value of type dwType, naming szClassName on failure.
    bool writeText(DWORD dwType, const wchar_t* szClassName);
    // Lists the values of type dwType as enumStringValues does.
    bool enumTextValues(CQMXRegistryStringValueList& list, DWORD dwType);

    bool m_bCacheValid = false;
    CQMXWCharString m_szRegStringCache;
};
