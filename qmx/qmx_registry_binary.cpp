/*
 * Reads, writes and lists binary registry values, with the last data kept in m_bufRegBinaryCache.
 * getValue fills that cache through readRegistry unless a valid one may be used, and setValue
 * fills it from the caller and then sends it with writeRegistry. m_bCacheValid is set only after a
 * read or write succeeded.
 */
#include "qmx_registry_binary.h"

#include "qmx_call_frame.h"

#include <utility>

#define QMX_BINARY_SITE(szMethodName) QMX_SITE(L"CQMXRegistryBinary", szMethodName)

bool CQMXRegistryBinary::getValue(CQMXBuffer<unsigned char>& data, bool bUseCache)
{
    return qmx::guarded(QMX_BINARY_SITE(L"getValue"), false, [&] {
        if (!(bUseCache && m_bCacheValid) && !readRegistry())
        {
            return false;
        }
        return data.assign(m_bufRegBinaryCache);
    });
}

// With bDeferWrite the data only waits in the cache. It must be written before the next registry
// read, which would replace it.
bool CQMXRegistryBinary::setValue(const CQMXBuffer<unsigned char>& data, bool bDeferWrite)
{
    return qmx::guarded(QMX_BINARY_SITE(L"setValue"), false, [&] {
        return m_bufRegBinaryCache.assign(data) && (bDeferWrite || writeRegistry());
    });
}

bool CQMXRegistryBinary::readRegistry()
{
    return qmx::guarded(QMX_BINARY_SITE(L"readRegistry"), false, [&] {
        LSTATUS lStatus = ERROR_SUCCESS;
        CQMXBuffer<unsigned char> data;
        // The inner function returns false only when memory runs out. What the registry answered
        // goes through lStatus, so a true result still has to be checked below.
        if (!whileReadable([&] {
                DWORD cbSize = 0;
                // A failed size query is not reported here: the second query meets the same
                // condition and sets lStatus.
                if (queryData(nullptr, cbSize) != ERROR_SUCCESS)
                {
                    cbSize = 0;
                }
                if (!data.allocate(cbSize))
                {
                    return false;
                }
                DWORD cbData = data.getSize();
                lStatus = queryData(data.getBuffer(), cbData);
                // Without a buffer the query only measures: a value that grew in between
                // reports more bytes than there are.
                if (lStatus != ERROR_SUCCESS)
                {
                    return true;
                }
                // If the first query measured 0 bytes and the value then grew to 4, the second
                // succeeds with cbData at 4 and nothing copied, so 4 > 0 turns it into a failure.
                if (cbData > data.getSize())
                {
                    lStatus = ERROR_MORE_DATA;
                    return true;
                }
                // A value that shrank between the queries, say from 10 bytes to 6, is trimmed to
                // what was really read.
                return data.resize(cbData);
            }))
        {
            return false;
        }
        if (lStatus == ERROR_SUCCESS)
        {
            // The cache is replaced only by complete data; a failed read leaves the old content.
            m_bufRegBinaryCache = std::move(data);
            m_bCacheValid = true;
            return true;
        }
        // A missing value is created empty, and the caller then gets that empty buffer as a
        // successful read.
        if (lStatus == ERROR_FILE_NOT_FOUND && m_bCreateIfMissing)
        {
            m_bufRegBinaryCache.release();
            return writeRegistry();
        }
        return false;
    });
}

bool CQMXRegistryBinary::writeRegistry()
{
    return qmx::guarded(QMX_BINARY_SITE(L"writeRegistry"), false, [&] {
        if (!writeData(REG_BINARY, m_bufRegBinaryCache.getBuffer(), m_bufRegBinaryCache.getSize(),
                       L"CQMXRegistryBinary"))
        {
            return false;
        }
        m_bCacheValid = true;
        return true;
    });
}

// Adds only values of type REG_BINARY, each with its name and data; wholeOrEmpty surrounds the
// guarded listing so that a failure leaves no partial list.
bool CQMXRegistryBinary::enumBinaryValues(CQMXRegistryBinaryValueList& list)
{
    return qmx::wholeOrEmpty(list, [&] {
        return qmx::guarded(QMX_BINARY_SITE(L"enumBinaryValues"), false, [&] {
            return listValues(list, REG_BINARY, [&](const CQMXRegistryValent& valent, unsigned long ulId) {
                return list.add(CQMXRegistryBinaryValue(valent.m_szName, valent.m_data), ulId);
            });
        });
    });
}
