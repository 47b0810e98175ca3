#include "qmx_detailed_log.h"

#include <windows.h>

#include <cstdarg>
#include <cwchar>
#define STRSAFE_NO_DEPRECATE  // wvsprintfW is the formatter library classes use
#include <strsafe.h>

namespace
{
const size_t kMessageUnits = 1024;
}

CQMXDetailedLog::CQMXDetailedLog(unsigned long ulType, const wchar_t* szMessage,
                                 unsigned long ulValue, unsigned long ulResultKind,
                                 const wchar_t* szClassName, const wchar_t* szMethodName,
                                 const wchar_t* szSourceFile, unsigned long ulLine,
                                 bool bWriteNow, bool bWriteOnDestroy,
                                 unsigned short usOutputs, const wchar_t* szModuleName,
                                 const wchar_t* szLogFilePath)
    : CQMXLogging(usOutputs, bWriteOnDestroy)
{
    m_record.setType(ulType);
    m_record.setMessage(szMessage);
    m_record.setResult(ulResultKind, ulValue);
    m_record.setClassName(szClassName);
    m_record.setMethodName(szMethodName);
    m_record.setSourceFile(szSourceFile);
    m_record.setLine(ulLine);
    m_record.setModuleName(szModuleName);
    m_record.setLogFilePath(szLogFilePath);
    if (bWriteNow)
    {
        write();
    }
}

CQMXDetailedLog::~CQMXDetailedLog()
{
    if (m_bWriteOnDestroy)
    {
        write();
    }
}

bool CQMXDetailedLog::write()
{
    const DWORD dwLastError = GetLastError();
    // The filter and the sinks read one snapshot of the switches.
    const CQMXLogSettings::RecordScope scope;
    bool bResult = false;
    if (m_settings.shouldWrite(*this, m_record))
    {
        bResult = m_dispatcher.output(m_usOutputs, m_record);
        if (bResult)
        {
            markWritten();
        }
    }
    SetLastError(dwLastError);
    return bResult;
}

void CQMXDetailedLog::format(bool bBounded, ...)
{
    if (m_record.message() == nullptr)
    {
        return;
    }
    wchar_t szBuffer[kMessageUnits];
    va_list args;
    va_start(args, bBounded);
    if (bBounded)
    {
        // Cuts the result to 1023 characters and always terminates it.
        StringCbVPrintfW(szBuffer, sizeof(szBuffer), m_record.message(), args);
    }
    else
    {
        // wvsprintfW writes at most 1024 units; the last one is forced to a terminator
        // because a cut result is not always terminated.
        wvsprintfW(szBuffer, m_record.message(), args);
        szBuffer[kMessageUnits - 1] = L'\0';
    }
    va_end(args);
    // A result cut at its limit may end in the first half of a surrogate pair: the cut
    // then falls before that character.
    const size_t cchMessage = wcslen(szBuffer);
    if (cchMessage == kMessageUnits - 1 && IS_HIGH_SURROGATE(szBuffer[cchMessage - 1]))
    {
        szBuffer[cchMessage - 1] = L'\0';
    }
    m_record.setMessage(szBuffer);
}
