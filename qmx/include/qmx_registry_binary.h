#pragma once

#include "qmx_registry_value.h"

// A named binary value, as enumBinaryValues lists it.
struct CQMXRegistryBinaryValue
{
    CQMXRegistryBinaryValue() = default;
    CQMXRegistryBinaryValue(const CQMXWCharString& szName, const CQMXBuffer<unsigned char>& data)
        : m_szName(szName), m_data(data)
    {
    }
    bool operator==(const CQMXRegistryBinaryValue& other) const
    {
        return m_szName == other.m_szName && m_data == other.m_data;
    }

    CQMXWCharString m_szName;
    CQMXBuffer<unsigned char> m_data;
};

using CQMXRegistryBinaryValueList = CQMXDblList<CQMXObjNode<CQMXRegistryBinaryValue>>;

// A REG_BINARY value of any size, 0 bytes included.
class CQMXRegistryBinary : public CQMXRegistryValue
{
public:
    using CQMXRegistryValue::CQMXRegistryValue;

    // data := a copy of the value; data is set only on success.
    bool getValue(CQMXBuffer<unsigned char>& data, bool bUseCache);
    // A copy that cannot be made leaves the cache as it was and writes nothing.
    bool setValue(const CQMXBuffer<unsigned char>& data, bool bDeferWrite);

    // A missing value with bCreateIfMissing is written as 0 bytes.
    bool readRegistry() override;
    bool writeRegistry() override;

    // Every REG_BINARY value of the key, identified 0, 1, 2, ... A listing that fails
    // leaves the list empty.
    bool enumBinaryValues(CQMXRegistryBinaryValueList& list);

private:
    bool m_bCacheValid = false;
    CQMXBuffer<unsigned char> m_bufRegBinaryCache;
};
