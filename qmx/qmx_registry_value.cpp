/*
 * Ties a value name to a registry key and moves raw bytes for the typed value classes. The two
 * directions report failure differently: queryData returns the platform's status for the caller to
 * judge, while writeData throws CQMXRegValueSetException.
 */
#include "qmx_registry_value.h"

#include "qmx_call_frame.h"

CQMXRegistryValue::CQMXRegistryValue(HKEY hRootKey, const CQMXWCharString& szSubKey,
                                     const CQMXWCharString& szValueName, REGSAM samDesired, bool bCreateIfMissing,
                                     DWORD dwOptions)
    : CQMXRegistryKey(hRootKey, szSubKey, samDesired, bCreateIfMissing, dwOptions), m_szValueName(szValueName)
{
}

// On entry cbData is the room at pData, on return the size of the data. The type is not asked for,
// so the bytes come back whatever type they were stored with. A stored value, when m_pStored is
// set, answers instead of the registry.
LSTATUS CQMXRegistryValue::queryData(void* pData, DWORD& cbData)
{
    if (m_pStored)
    {
        return m_pStored->query(pData, cbData);
    }
    return RegQueryValueExW(m_hKey.get(), m_szValueName.getText(), nullptr, nullptr, static_cast<BYTE*>(pData),
                            &cbData);
}

bool CQMXRegistryValue::writeData(DWORD dwType, const void* pData, DWORD cbData, const wchar_t* szClassName)
{
    return whileOpen([&] {
        const LSTATUS lStatus = RegSetValueExW(m_hKey.get(), m_szValueName.getText(), 0, dwType,
                                               static_cast<const BYTE*>(pData), cbData);
        if (lStatus != ERROR_SUCCESS)
        {
            // The status is kept as the error code, and key path and value name go into the
            // message.
            throw CQMXRegValueSetException(path(), m_szValueName.getText(), static_cast<unsigned long>(lStatus),
                                           szClassName, QMX_HERE);
        }
        return true;
    });
}

CQMXRegValueSetException::CQMXRegValueSetException(const wchar_t* szSubKey, const wchar_t* szValueName,
                                                   unsigned long ulErrorCode, const wchar_t* szClassName,
                                                   const wchar_t* szSourceFile, unsigned long ulLine)
    : CQMXLogException1(L"Unable to Set registry value ( \"%s\\%s\" )", ulErrorCode, PassFail, szClassName,
                        L"writeRegistry", szSourceFile, ulLine, OutputText, false)
{
    // The names are filled in before the write is requested, so the record carries them.
    formatMessage(orUnknown(szSubKey), orUnknown(szValueName));
    honourWriteNow(true);
}
