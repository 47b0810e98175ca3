/*
 * Reads, writes and enumerates string lists held as REG_MULTI_SZ data, keeping one list in
 * m_listRegMultiStringCache. A get copies that cache out, after readRegistry has refilled it
 * unless the caller accepts a valid cached list. A set fills the cache first, and writeRegistry
 * then packs it into one block of zero-terminated strings. Reading and enumerating both decode
 * bytes through parseMultiString, so they agree on where a list ends. With m_bCreateIfMissing set,
 * reading a missing value turns into writing an empty list.
 */
#include "qmx_registry_multi_string.h"

#include "qmx_call_frame.h"

#include <cstring>
#include <utility>

#define QMX_MULTI_STRING_SITE(szMethodName) QMX_SITE(L"CQMXRegistryMultiString", szMethodName)

namespace
{
// The strings of cbData bytes of REG_MULTI_SZ data, read as UTF-16 units (an odd last
// byte completed with zero). Each zero unit ends a string; the walk stops after the last
// unit or at a second zero unit in a row. Data without a zero unit gives no string. False
// when the list cannot be built.
bool parseMultiString(const CQMXBuffer<unsigned char>& data, unsigned long cbData, CQMXRegistryNameList& list)
{
    // Rounded up so that the copy below fits an odd size: 5 bytes need 5 / 2 + 1 = 3 units.
    CQMXBuffer<unsigned short> units(cbData / 2 + cbData % 2);
    if (cbData != 0)
    {
        std::memcpy(units.getBuffer(), data.getBuffer(), cbData);
    }
    const unsigned short* pUnits = units.getBuffer();
    const unsigned long ulCount = units.getSize();
    CQMXRegistryNameList strings;
    unsigned long ulStart = 0;
    for (unsigned long i = 0; i < ulCount; ++i)
    {
        if (pUnits[i] != 0)
        {
            continue;
        }
        // For the units a b 0 c 0 0, the zero at index 2 yields "ab" and moves ulStart to 3; the
        // zero at 4 yields "c", and the zero after it ends the walk. A lone zero unit yields one
        // empty string.
        if (!strings.add(CQMXWCharString(CQMXBuffer<unsigned short>(pUnits + ulStart, i - ulStart, 0)),
                         strings.getCount()))
        {
            return false;
        }
        if (i + 1 == ulCount || pUnits[i + 1] == 0)
        {
            break;
        }
        ulStart = i + 1;
    }
    // Handed over only after the whole walk, so a failed add leaves the caller's list, which may
    // be the cache, as it was.
    list = std::move(strings);
    return true;
}
}

bool CQMXRegistryMultiString::getValue(CQMXRegistryNameList& list, bool bUseCache)
{
    return qmx::guarded(QMX_MULTI_STRING_SITE(L"getValue"), false, [&] {
        if (!(bUseCache && m_bCacheValid) && !readRegistry())
        {
            return false;
        }
        return list.assign(m_listRegMultiStringCache);
    });
}

bool CQMXRegistryMultiString::setValue(const CQMXRegistryNameList& list, bool bDeferWrite)
{
    return qmx::guarded(QMX_MULTI_STRING_SITE(L"setValue"), false, [&] {
        // The write packs the cache, not the argument, so the assignment has to succeed first.
        // With bDeferWrite the list rests in the cache alone until writeRegistry runs.
        return m_listRegMultiStringCache.assign(list) && (bDeferWrite || writeRegistry());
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
                // The lambda returns true whatever the query said; lStatus carries the outcome
                // out, so a missing value can be told from other failures below.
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
            if (!parseMultiString(data, cbData, m_listRegMultiStringCache))
            {
                return false;
            }
            m_bCacheValid = true;
            return true;
        }
        if (lStatus == ERROR_FILE_NOT_FOUND && m_bCreateIfMissing)
        {
            // Stores a value of zero bytes. The path goes through writeRegistry, which marks the
            // cache valid and does not read again, so there is no recursion.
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
                // Counts the units of the block: "ab", an empty string and "c" need 3 + 0 + 2, and
                // the closing zero below makes 6 units, or 12 bytes. A list without entries needs
                // 0.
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
                // Two zeros in a row end the list for a reader, so an empty string would hide
                // those after it. This pass must skip exactly the strings that were counted as 0,
                // or the positions would no longer match the block size.
                if (text.getLength() == 0)
                {
                    return true;
                }
                const unsigned long ulAt = ulPos;
                ulPos += text.getLength() + 1;
                // The position advances by length + 1, leaving room for the terminator. No string
                // reaches the last unit, so the closing zero rests on the block starting out
                // zeroed.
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
    return qmx::wholeOrEmpty(list, [&] {
        return qmx::guarded(QMX_MULTI_STRING_SITE(L"enumMultiStringValues"), false, [&] {
            // Each value is parsed into a list of its own, so enumerating leaves the cache alone.
            // Failing to parse or to add makes the callback return false.
            return listValues(list, REG_MULTI_SZ, [&](const CQMXRegistryValent& valent, unsigned long ulId) {
                CQMXRegistryNameList strings;
                return parseMultiString(valent.m_data, valent.m_data.getSize(), strings) &&
                       list.add(CQMXRegistryMultiStringValue(valent.m_szName, strings), ulId);
            });
        });
    });
}
