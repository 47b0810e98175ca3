#pragma once

#include "qmx_registry_key.h"
#include "qmx_watched_keys.h"

// One value of one key, with a cached copy of its data kept by the typed classes. The
// empty value name names the key's unnamed default value. With bCreateIfMissing both a
// missing key and a missing value are created when the value is first read.
//
// readRegistry and writeRegistry open the key when it is closed and close it before they
// return. Reads never examine the stored type and write no record of their own: a missing
// value, one too long for its buffer and a key that cannot be opened all give false.
class CQMXRegistryValue : public CQMXRegistryKey
{
public:
    // Throws CQMXRegKeyInitException as the key does, and CQMXBufferInitException when
    // the value name cannot be copied.
    CQMXRegistryValue(HKEY hRootKey, const CQMXWCharString& szSubKey, const CQMXWCharString& szValueName,
                      REGSAM samDesired, bool bCreateIfMissing, DWORD dwOptions);

    // Reads the value into the cache.
    virtual bool readRegistry() = 0;
    // Writes the cache to the registry; a failure is logged as CQMXRegValueSetException.
    virtual bool writeRegistry() = 0;

    // From now on reads take the value from pStored, a copy the caller keeps of what the
    // registry holds, exactly as they would read it from the registry (a key that does not
    // exist cannot be opened); null reads the registry again. Writes always go to the
    // registry. pStored must outlive the reads.
    void readFrom(const qmx::CQMXStoredValue* pStored) { m_pStored = pStored; }

protected:
    // Runs a read's body with the key open (whileOpen), or with the stored copy when there
    // is one.
    template <typename Body>
    bool whileReadable(Body&& body)
    {
        if (m_pStored)
        {
            return m_pStored->keyExists() && body();
        }
        return whileOpen(body);
    }
    // Queries the value of the open key (or the stored copy) into pData (cbData bytes, set
    // to the stored size).
    LSTATUS queryData(void* pData, DWORD& cbData);
    // Writes cbData bytes at pData as the value with the type dwType; szClassName names
    // the writing class in the failure record.
    bool writeData(DWORD dwType, const void* pData, DWORD cbData, const wchar_t* szClassName);

    // The listing operations' common part: clears list, reads the key's values in one
    // enumeration and hands each named value of the type dwType, with the next node
    // identifier (0, 1, 2, ...), to addRecord, which adds its record to list. False when
    // the values cannot be read, when the key has no named value and when a record
    // cannot be added.
    template <typename List, typename AddRecord>
    bool listValues(List& list, DWORD dwType, AddRecord addRecord)
    {
        list.clear();
        return whileOpen([&] {
            bool bNamed = false;
            bool bAdded = true;
            unsigned long ulId = 0;
            qmx::forEachValue(m_hKey.get(), path(), true, [&](const qmx::CQMXRegistryEnumValue& value) {
                // The unnamed default value has the empty name.
                bNamed = bNamed || value.cchName != 0;
                if (value.cchName != 0 && value.dwType == dwType)
                {
                    const CQMXRegistryValent valent(CQMXWCharString(value.szName),
                                                    CQMXBuffer<unsigned char>(value.pData, value.cbData, 0),
                                                    value.dwType);
                    bAdded = addRecord(valent, ulId++);
                }
                return bAdded;
            });
            return bNamed && bAdded;
        });
    }

    CQMXWCharString m_szValueName;

private:
    const qmx::CQMXStoredValue* m_pStored = nullptr;
};

// "Unable to Set registry value ( "<path>\<value name>" )" with the code of the write,
// PassFail, method "writeRegistry" of the writing class; outputs 1, written at construction.
class CQMXRegValueSetException : public CQMXLogException1
{
public:
    CQMXRegValueSetException(const wchar_t* szSubKey, const wchar_t* szValueName, unsigned long ulErrorCode,
                             const wchar_t* szClassName, const wchar_t* szSourceFile, unsigned long ulLine);
};
