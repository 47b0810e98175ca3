#include "qmx_log_settings.h"

#include "qmx_handles.h"
#include "qmx_logging.h"
#include "qmx_log_record.h"

#include <windows.h>

#include <cwchar>
#include <cwctype>

CQMXLogSettings::DynamicLoggingState CQMXLogSettings::s_dynamicLoggingState = CQMXLogSettings::NotRead;
unsigned long CQMXLogSettings::s_ulMaxLogFileNum = 1;
unsigned long CQMXLogSettings::s_ulMaxLogFileSize = 10240;

namespace
{
const wchar_t kLogsKey[] = L"SOFTWARE\\Brisko\\Logs";
const unsigned long kModulePathLimit = 128;

const unsigned short kExitErrorCodeBit = 0x1000;
const unsigned short kExitPassFailBit = 0x2000;
const unsigned short kExitLogicalBit = 0x4000;
const unsigned short kExitResultBits = 0x7000;
const unsigned short kDefaultDetail = 0x001B;

// Queries one value of the Logs key into pData (cbRoom bytes); the key is opened and
// closed around the query. Returns the byte count read, or -1 when absent or too large.
long queryLogsValue(const wchar_t* szValueName, void* pData, DWORD cbRoom)
{
    qmx::CQMXRegKeyHandle key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kLogsKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS)
    {
        return -1;
    }
    DWORD cbData = cbRoom;
    const LONG lStatus = RegQueryValueExW(key.get(), szValueName, nullptr, nullptr,
                                          static_cast<BYTE*>(pData), &cbData);
    return lStatus == ERROR_SUCCESS ? static_cast<long>(cbData) : -1;
}

// A decimal number after leading blanks, with an optional sign, up to the first
// non-digit; no digits give 0. The result is cut to 16 bits.
unsigned short parseNumber(const wchar_t* szText)
{
    while (*szText == L' ' || *szText == L'\t')
    {
        ++szText;
    }
    bool bNegative = false;
    if (*szText == L'+' || *szText == L'-')
    {
        bNegative = *szText == L'-';
        ++szText;
    }
    unsigned long ulNumber = 0;
    for (; *szText >= L'0' && *szText <= L'9'; ++szText)
    {
        ulNumber = ulNumber * 10 + static_cast<unsigned long>(*szText - L'0');
    }
    return static_cast<unsigned short>(bNegative ? 0 - ulNumber : ulNumber);
}

// The program's name: the last path component without its extension. Empty when the
// path is 128 characters or longer or no name can be derived.
bool deriveModuleName(wchar_t* szName, size_t cchName)
{
    wchar_t szPath[MAX_PATH + 1];
    const DWORD cchPath = GetModuleFileNameW(nullptr, szPath, MAX_PATH + 1);
    if (cchPath == 0 || cchPath >= kModulePathLimit)
    {
        return false;
    }
    const wchar_t* pBackslash = wcsrchr(szPath, L'\\');
    const wchar_t* pStart = pBackslash ? pBackslash + 1 : szPath;
    const wchar_t* pDot = wcsrchr(szPath, L'.');
    const wchar_t* pEnd = pDot ? pDot : szPath + cchPath;
    if (pEnd <= pStart || static_cast<size_t>(pEnd - pStart) >= cchName)
    {
        return false;
    }
    wmemcpy(szName, pStart, pEnd - pStart);
    szName[pEnd - pStart] = L'\0';
    return true;
}
}

bool CQMXLogSettings::readDword(const wchar_t* szValueName, unsigned long& rulValue)
{
    DWORD dwValue = 0;
    if (queryLogsValue(szValueName, &dwValue, sizeof(dwValue)) < 0)
    {
        return false;
    }
    rulValue = dwValue;
    return true;
}

bool CQMXLogSettings::readText(const wchar_t* szValueName, wchar_t* szBuffer, unsigned long ulSize)
{
    const unsigned long cchRoom = ulSize / sizeof(wchar_t);
    if (szBuffer == nullptr || cchRoom == 0)
    {
        return false;
    }
    const long cbRead = queryLogsValue(szValueName, szBuffer, cchRoom * sizeof(wchar_t));
    if (cbRead < 0)
    {
        return false;
    }
    const unsigned long cchRead = static_cast<unsigned long>(cbRead) / sizeof(wchar_t);
    if (cchRead < cchRoom)
    {
        szBuffer[cchRead] = L'\0';
        return true;
    }
    // The room is full: the text fits only when it already ends in its terminator.
    return szBuffer[cchRoom - 1] == L'\0';
}

bool CQMXLogSettings::initLogging()
{
    s_dynamicLoggingState = Off;
    unsigned long ulDynamicLogging = 0;
    if (!readDword(L"DynamicLogging", ulDynamicLogging))
    {
        return false;
    }
    if (ulDynamicLogging == 1)
    {
        s_dynamicLoggingState = On;
    }
    readDword(L"MaxLogFileNum", s_ulMaxLogFileNum);
    readDword(L"MaxLogFileSize", s_ulMaxLogFileSize);
    return true;
}

bool CQMXLogSettings::isLoggingEnabled()
{
    unsigned long ulLogging = 0;
    return readDword(L"Logging", ulLogging) && ulLogging != 0;
}

bool CQMXLogSettings::shouldWrite(CQMXLogging& log, CQMXLogRecord& record)
{
    log.setDetail(0);
    if (!isLoggingEnabled())
    {
        return false;
    }
    if (record.moduleName() == nullptr)
    {
        wchar_t szName[MAX_PATH];
        if (!deriveModuleName(szName, MAX_PATH) || !record.setModuleName(szName))
        {
            return false;
        }
    }

    wchar_t szOverride[130];
    if (readText(record.moduleName(), szOverride, sizeof(szOverride)))
    {
        const wchar_t* pFirstComma = wcschr(szOverride, L',');
        log.setOutputs(parseNumber(szOverride));
        log.setDetail(parseNumber(pFirstComma ? pFirstComma + 1 : szOverride + (szOverride[0] ? 1 : 0)));
    }
    else if (!passesTypeAndResult(log, record))
    {
        return false;
    }
    return passesClassLists(record);
}

bool CQMXLogSettings::passesTypeAndResult(CQMXLogging& log, const CQMXLogRecord& record)
{
    unsigned long ulDetail = kDefaultDetail;
    readDword(L"LogDetail", ulDetail);
    const unsigned short usDetail = static_cast<unsigned short>(ulDetail);
    log.setDetail(usDetail);

    const unsigned long ulType = record.type();
    if ((usDetail & ulType) != ulType)
    {
        return false;
    }
    if (ulType != LogExit)
    {
        return true;
    }
    const unsigned long ulKind = record.resultKind();
    if (ulKind == ErrorCode && (usDetail & kExitErrorCodeBit))
    {
        return record.value() != 0;
    }
    if ((ulKind == PassFail && (usDetail & kExitPassFailBit)) ||
        (ulKind == LogicalResult && (usDetail & kExitLogicalBit)))
    {
        return (record.value() & 0xFF) == 0;
    }
    return (usDetail & kExitResultBits) == 0;
}

bool CQMXLogSettings::passesClassLists(const CQMXLogRecord& record)
{
    if (record.className() == nullptr)
    {
        return true;
    }
    wchar_t szList[512];
    if (readText(L"AllowObjects", szList, sizeof(szList)))
    {
        return wcsstr(szList, record.className()) != nullptr;
    }
    if (readText(L"ExcludeObjects", szList, sizeof(szList)))
    {
        return wcsstr(szList, record.className()) == nullptr;
    }
    return true;
}

bool CQMXLogSettings::getOutputTarget(unsigned long ulKind, wchar_t* szBuffer, unsigned long ulSize)
{
    if (szBuffer == nullptr || ulSize == 0)
    {
        return false;
    }
    switch (ulKind)
    {
    case OutputText: return readText(L"TextOutput", szBuffer, ulSize);
    case OutputXML: return readText(L"XMLOutput", szBuffer, ulSize);
    case OutputServer: return readText(L"ServerOutput", szBuffer, ulSize);
    case OutputHTML: return readText(L"HTMLOutput", szBuffer, ulSize);
    case OutputUnknown: return readText(L"UnknownOutput", szBuffer, ulSize);
    case OutputNone: return true;
    default: return false;
    }
}
