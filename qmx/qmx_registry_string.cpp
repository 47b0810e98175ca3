/*
 * Reads, writes and enumerates single text values, keeping one text in m_szRegStringCache. A get
 * copies the cache after an optional refill by readRegistry; a set replaces the cache and, unless
 * deferred, sends it on through writeRegistry to writeText. Both writeText and enumTextValues take
 * the registry type as an argument, and the REG_SZ methods here only supply it. Reading uses a
 * fixed buffer, while enumerating works on the data handed over with each value.
 */
#include "qmx_registry_string.h"

#include "qmx_call_frame.h"

#define QMX_STRING_VALUE_SITE(szMethodName) QMX_SITE(L"CQMXRegistryString", szMethodName)

namespace
{
// 260 UTF-16 units.
const unsigned long kReadUnits = 260;
}

bool CQMXRegistryString::getValue(CQMXWCharString& szValue, bool bUseCache)
{
    return qmx::guarded(QMX_STRING_VALUE_SITE(L"getValue"), false, [&] {
        if (!(bUseCache && m_bCacheValid) && !readRegistry())
        {
            return false;
        }
        szValue = CQMXWCharString(m_szRegStringCache);
        return true;
    });
}

bool CQMXRegistryString::setValue(const CQMXWCharString& szValue, bool bDeferWrite)
{
    return qmx::guarded(QMX_STRING_VALUE_SITE(L"setValue"), false, [&] {
        m_szRegStringCache = CQMXWCharString(szValue);
        return bDeferWrite || writeRegistry();
    });
}

bool CQMXRegistryString::readRegistry()
{
    return qmx::guarded(QMX_STRING_VALUE_SITE(L"readRegistry"), false, [&] {
        LSTATUS lStatus = ERROR_SUCCESS;
        CQMXBuffer<unsigned short> text(kReadUnits);
        if (!whileReadable([&] {
                // The size goes in as the buffer's 520 bytes and comes back as the size found, so
                // it is set afresh inside the lambda, next to the query that overwrites it.
                DWORD cbData = text.getSize() * sizeof(unsigned short);
                lStatus = queryData(text.getBuffer(), cbData);
                return true;
            }))
        {
            return false;
        }
        if (lStatus == ERROR_SUCCESS)
        {
            // The text ends at the first zero or at the end of the buffer: 520 bytes
            // stored without a terminator are 260 characters, never more.
            m_szRegStringCache = CQMXWCharString(text);
            return true;
        }
        // Only a missing value is created. One longer than 520 bytes gives ERROR_MORE_DATA and
        // ends in false, with the cached text unchanged.
        if (lStatus == ERROR_FILE_NOT_FOUND && m_bCreateIfMissing)
        {
            return setValue(CQMXWCharString(), false);
        }
        return false;
    });
}

bool CQMXRegistryString::writeRegistry()
{
    return writeText(REG_SZ, L"CQMXRegistryValue");
}

// Writes the cached text as dwType; szClassName is the class named in the exception if the
// registry refuses it.
bool CQMXRegistryString::writeText(DWORD dwType, const wchar_t* szClassName)
{
    return qmx::guarded(QMX_STRING_VALUE_SITE(L"writeRegistry"), false, [&] {
        // The size counts the terminator: "abc" is stored as (3 + 1) * 2 = 8 bytes and a valid
        // empty text as 2, whereas a string that is not valid is stored as 0 bytes.
        const DWORD cbText =
            m_szRegStringCache.isValid() ? (m_szRegStringCache.getLength() + 1) * sizeof(wchar_t) : 0;
        if (!writeData(dwType, m_szRegStringCache.getText(), cbText, szClassName))
        {
            return false;
        }
        m_bCacheValid = true;
        return true;
    });
}

bool CQMXRegistryString::enumStringValues(CQMXRegistryStringValueList& list)
{
    return enumTextValues(list, REG_SZ);
}

bool CQMXRegistryString::enumTextValues(CQMXRegistryStringValueList& list, DWORD dwType)
{
    return qmx::wholeOrEmpty(list, [&] {
        return qmx::guarded(QMX_STRING_VALUE_SITE(L"enumStringValues"), false, [&] {
            // The bytes must convert to UTF-16 units before a text can be built from them; if that
            // or the add fails, the callback returns false.
            return listValues(list, dwType, [&](const CQMXRegistryValent& valent, unsigned long ulId) {
                CQMXBuffer<unsigned short> units;
                return valent.m_data.toWordBuffer(units) &&
                       list.add(CQMXRegistryStringValue(valent.m_szName, CQMXWCharString(units)), ulId);
            });
        });
    });
}
