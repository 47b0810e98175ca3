#pragma once

#include "qmx_registry_value.h"

// A named DWORD value, as enumDwordValues lists it.
struct CQMXRegistryDwordValue
{
    CQMXRegistryDwordValue() = default;
    CQMXRegistryDwordValue(const CQMXWCharString& szName, DWORD dwValue) : m_szName(szName), m_dwValue(dwValue) {}
    bool operator==(const CQMXRegistryDwordValue& other) const
    {
        return m_dwValue == other.m_dwValue && m_szName == other.m_szName;
    }

    CQMXWCharString m_szName;
    DWORD m_dwValue = 0;
};

using CQMXRegistryDwordValueList = CQMXDblList<CQMXObjNode<CQMXRegistryDwordValue>>;

// A DWORD value. A read takes at most 4 bytes: longer data fails, shorter data replaces
// only the leading bytes of the cached number.
class CQMXRegistryDword : public CQMXRegistryValue
{
public:
    using CQMXRegistryValue::CQMXRegistryValue;

    // With bUseCache and a cache that holds the registry's value, the cache; otherwise the
    // registry's value. dwValue is set only on success.
    bool getValue(DWORD& dwValue, bool bUseCache);
    // Stores dwValue in the cache and, unless bDeferWrite, writes it.
    bool setValue(DWORD dwValue, bool bDeferWrite);

    // A missing value with bCreateIfMissing is written as 0.
    bool readRegistry() override;
    bool writeRegistry() override;

    // Every REG_DWORD value of the key (the value name is ignored), identified 0, 1, 2, ...
    // Data shorter than 4 bytes is listed as 0 after a bad-argument record. A listing
    // that fails leaves the list empty.
    bool enumDwordValues(CQMXRegistryDwordValueList& list);

private:
    bool m_bCacheValid = false;
    DWORD m_dwRegDwordCache = 0;
};
