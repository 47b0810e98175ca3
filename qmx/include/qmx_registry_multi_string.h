#pragma once

#include "qmx_registry_value.h"

// A named multi-string value, as enumMultiStringValues lists it.
struct CQMXRegistryMultiStringValue
{
    CQMXRegistryMultiStringValue() = default;
    CQMXRegistryMultiStringValue(const CQMXWCharString& szName, const CQMXRegistryNameList& listValue)
        : m_szName(szName), m_listValue(listValue)
    {
    }
    bool operator==(const CQMXRegistryMultiStringValue& other) const
    {
        return m_szName == other.m_szName && m_listValue == other.m_listValue;
    }

    CQMXWCharString m_szName;
    CQMXRegistryNameList m_listValue;
};

using CQMXRegistryMultiStringValueList = CQMXDblList<CQMXObjNode<CQMXRegistryMultiStringValue>>;

// A REG_MULTI_SZ value: each string with its terminator, then one more zero unit; an
// empty list is 0 bytes. An empty string inside the list contributes nothing, since the
// format cannot hold one, so it is not read back. Read strings are identified 0, 1, 2, ...
// A read parses the bytes up to the first pair of zero units.
class CQMXRegistryMultiString : public CQMXRegistryValue
{
public:
    using CQMXRegistryValue::CQMXRegistryValue;

    // list is replaced only on success.
    bool getValue(CQMXRegistryNameList& list, bool bUseCache);
    // Copies list into the cache and, unless bDeferWrite, writes it in one piece. A list
    // that cannot be copied leaves the cache as it was and writes nothing.
    bool setValue(const CQMXRegistryNameList& list, bool bDeferWrite);

    // Reads at most the key's largest value size; a missing value with bCreateIfMissing
    // is written as the empty list.
    bool readRegistry() override;
    bool writeRegistry() override;

    // Every REG_MULTI_SZ value of the key, identified 0, 1, 2, ... A listing that fails
    // leaves the list empty.
    bool enumMultiStringValues(CQMXRegistryMultiStringValueList& list);

private:
    bool m_bCacheValid = false;
    CQMXRegistryNameList m_listRegMultiStringCache;
};
