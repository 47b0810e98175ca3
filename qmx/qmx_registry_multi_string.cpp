#include "qmx_registry_multi_string.h"

#include "qmx_call_frame.h"

#define QMX_MULTI_STRING_SITE(szMethodName) QMX_SITE(L"CQMXRegistryMultiString", szMethodName)

namespace
{
// list := the strings of REG_MULTI_SZ data, read as UTF-16 units (an odd last byte
// completed with zero). Each zero unit ends a string; the walk stops after the last unit
// or at a second zero unit in a row. Data without a zero unit gives no string.
bool parseMultiString(const CQMXBuffer<unsigned char>& data, CQMXRegistryNameList& list)
{
    list.clear();
    const CQMXBuffer<unsigned short> units = data.toWordBuffer();
    const unsigned short* pUnits = units.getBuffer();
    const unsigned long ulCount = units.getSize();
    unsigned long ulStart = 0;
    for (unsigned long i = 0; i < ulCount; ++i)
    {
        if (pUnits[i] != 0)
        {
            continue;
        }
        const CQMXWCharString text(CQMXBuffer<unsigned short>(pUnits + ulStart, i - ulStart, 0));
        if (!list.add(text, list.getCount()))
        {
            return false;
        }
        if (i + 1 == ulCount || pUnits[i + 1] == 0)
        {
            break;
        }
        ulStart = i + 1;
    }
    return true;
}

// A list copy that fails part-way keeps the nodes copied so far.
bool copyList(CQMXRegistryNameList& to, const CQMXRegistryNameList& from)
{
    to = from;
    return to.getCount() == from.getCount();
}
}

bool CQMXRegistryMultiString::getValue(CQMXRegistryNameList& list, bool bUseCache)
{
    return qmx::guarded(QMX_MULTI_STRING_SITE(L"getValue"), false, [&] {
        if (!(bUseCache && m_bCacheValid) && !readRegistry())
        {
            return false;
        }
        return copyList(list, m_listRegMultiStringCache);
    });
}

bool CQMXRegistryMultiString::setValue(const CQMXRegistryNameList& list, bool bDeferWrite)
{
    return qmx::guarded(QMX_MULTI_STRING_SITE(L"setValue"), false, [&] {
        return copyList(m_listRegMultiStringCache, list) && (bDeferWrite || writeRegistry());
    });
}

bool CQMXRegistryMultiString::readRegistry()
{
    return qmx::guarded(QMX_MULTI_STRING_SITE(L"readRegistry"), false, [&] {
        DWORD cbMax = 0;
        if (!queryMaxValueDataLen(&cbMax))
        {
            return false;
        }
        CQMXBuffer<unsigned char> data(cbMax);
        LSTATUS lStatus = ERROR_SUCCESS;
        DWORD cbData = data.getSize();
        if (!whileReadable([&] {
                lStatus = queryData(data.getBuffer(), cbData);
                return true;
            }))
        {
            return false;
        }
        // Without a buffer the query only measures, so a value that grew since the key
        // was measured would report more bytes than there are.
        if (lStatus == ERROR_SUCCESS && cbData <= data.getSize())
        {
            data.resize(cbData);
            m_bCacheValid = parseMultiString(data, m_listRegMultiStringCache);
            return m_bCacheValid;
        }
        if (lStatus == ERROR_FILE_NOT_FOUND && m_bCreateIfMissing)
        {
            return setValue(CQMXRegistryNameList(), false);
        }
        return false;
    });
}

bool CQMXRegistryMultiString::writeRegistry()
{
    return qmx::guarded(QMX_MULTI_STRING_SITE(L"writeRegistry"), false, [&] {
        unsigned long ulUnits = 0;
        if (!qmx::forEachElement(m_listRegMultiStringCache, [&](const CQMXWCharString& text) {
                ulUnits += text.getLength() != 0 ? text.getLength() + 1 : 0;
                return true;
            }))
        {
            return false;
        }
        if (m_listRegMultiStringCache.getCount() != 0)
        {
            ++ulUnits;
        }
        CQMXBuffer<unsigned short> block(ulUnits);
        unsigned long ulPos = 0;
        if (!qmx::forEachElement(m_listRegMultiStringCache, [&](const CQMXWCharString& text) {
                if (text.getLength() == 0)
                {
                    return true;
                }
                const unsigned long ulAt = ulPos;
                ulPos += text.getLength() + 1;
                return block.writeAt(CQMXBuffer<unsigned short>(text.getBuffer(), text.getLength(), 0), ulAt, false);
            }))
        {
            return false;
        }
        if (!writeData(REG_MULTI_SZ, block.getBuffer(), ulUnits * sizeof(unsigned short), L"CQMXRegistryMultiString"))
        {
            return false;
        }
        m_bCacheValid = true;
        return true;
    });
}

bool CQMXRegistryMultiString::enumMultiStringValues(CQMXRegistryMultiStringValueList& list)
{
    return qmx::guarded(QMX_MULTI_STRING_SITE(L"enumMultiStringValues"), false, [&] {
        return listValues(list, REG_MULTI_SZ, [&](const CQMXRegistryValent& valent, unsigned long ulId) {
            CQMXRegistryNameList strings;
            return parseMultiString(valent.m_data, strings) &&
                   list.add(CQMXRegistryMultiStringValue(valent.m_szName, strings), ulId);
        });
    });
}
