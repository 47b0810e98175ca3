/*
 * Reads, writes and lists 32-bit registry values, with the last one kept in m_dwRegDwordCache.
 * getValue refreshes the cache through readRegistry unless a valid one may be used; setValue
 * changes the cache first and writeRegistry sends it from there.
 */
#include "qmx_registry_dword.h"

#include "qmx_call_frame.h"

#define QMX_DWORD_SITE(szMethodName) QMX_SITE(L"CQMXRegistryDword", szMethodName)

bool CQMXRegistryDword::getValue(DWORD& dwValue, bool bUseCache)
{
    return qmx::guarded(QMX_DWORD_SITE(L"getValue"), false, [&] {
        if (!(bUseCache && m_bCacheValid) && !readRegistry())
        {
            return false;
        }
        dwValue = m_dwRegDwordCache;
        return true;
    });
}

// With bDeferWrite nothing reaches the registry yet, and a successful read before writeRegistry
// overwrites the waiting value.
bool CQMXRegistryDword::setValue(DWORD dwValue, bool bDeferWrite)
{
    return qmx::guarded(QMX_DWORD_SITE(L"setValue"), false, [&] {
        m_dwRegDwordCache = dwValue;
        return bDeferWrite || writeRegistry();
    });
}

bool CQMXRegistryDword::readRegistry()
{
    return qmx::guarded(QMX_DWORD_SITE(L"readRegistry"), false, [&] {
        LSTATUS lStatus = ERROR_SUCCESS;
        // Read into a copy, so that a failed read leaves the cache as it was.
        DWORD dwData = m_dwRegDwordCache;
        if (!whileReadable([&] {
                // The size is set inside the function so that each run starts from the full four
                // bytes, as the query may change it.
                DWORD cbData = sizeof(dwData);
                lStatus = queryData(&dwData, cbData);
                // No step here can run out of memory, so the function reports true and leaves the
                // verdict to lStatus.
                return true;
            }))
        {
            return false;
        }
        if (lStatus == ERROR_SUCCESS)
        {
            m_dwRegDwordCache = dwData;
            m_bCacheValid = true;
            return true;
        }
        // A missing value is created as 0, so getValue then succeeds with 0. Other errors, and a
        // missing value without m_bCreateIfMissing, fail.
        if (lStatus == ERROR_FILE_NOT_FOUND && m_bCreateIfMissing)
        {
            m_dwRegDwordCache = 0;
            return writeRegistry();
        }
        return false;
    });
}

bool CQMXRegistryDword::writeRegistry()
{
    return qmx::guarded(QMX_DWORD_SITE(L"writeRegistry"), false, [&] {
        if (!writeData(REG_DWORD, &m_dwRegDwordCache, sizeof(m_dwRegDwordCache), L"CQMXRegistryDword"))
        {
            return false;
        }
        // Set only now, so a failed write never marks the cache as matching the registry.
        m_bCacheValid = true;
        return true;
    });
}

bool CQMXRegistryDword::enumDwordValues(CQMXRegistryDwordValueList& list)
{
    return qmx::wholeOrEmpty(list, [&] {
        return qmx::guarded(QMX_DWORD_SITE(L"enumDwordValues"), false, [&] {
            return listValues(list, REG_DWORD, [&](const CQMXRegistryValent& valent, unsigned long ulId) {
                // Starts at 0 so that bytes which read does not fill are zero and not undefined.
                DWORD dwValue = 0;
                unsigned long ulCount = sizeof(dwValue);
                valent.m_data.read(reinterpret_cast<unsigned char*>(&dwValue), 0, ulCount);
                return list.add(CQMXRegistryDwordValue(valent.m_szName, dwValue), ulId);
            });
        });
    });
}
