#include "qmx_call_frame.h"

#include <windows.h>

#include <cerrno>

void qmx::logCaughtException(const CQMXCallSite& site, bool bUsesErrno) noexcept
{
    const unsigned long ulErrorCode = bUsesErrno ? static_cast<unsigned long>(errno) : GetLastError();
    try
    {
        throw;
    }
    catch (CQMXLogging& log)
    {
        if (!log.written())
        {
            log.write();
        }
    }
    catch (...)
    {
        CQMXUnhandledExceptionException(ulErrorCode, site.szSourceFile, site.ulLine, OutputText,
                                        true, false);
    }
}

void qmx::openTrace(std::optional<CQMXFunctionTrace>& trace, const CQMXCallSite& site, bool bProduct)
{
    if (!bProduct)
    {
        if (CQMXLogSettings::s_dynamicLoggingState == CQMXLogSettings::NotRead)
        {
            CQMXLogSettings().initLogging();
        }
        if (CQMXLogSettings::s_dynamicLoggingState != CQMXLogSettings::On)
        {
            return;
        }
    }
    trace.emplace(site.szClassName, site.szMethodName, site.szSourceFile, site.ulLine,
                  OutputText, true, true);
}
