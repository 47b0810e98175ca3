#include "qmx_call_frame.h"

#include <windows.h>

#include <cerrno>

namespace
{
// The runtime sets up its unwinder on the first exception of a process, and that clears
// the thread's last error. Throwing once at start-up keeps the last error of a real
// failure intact for the catch-all clause below.
const bool g_bUnwinderReady = [] {
    try
    {
        throw 0;
    }
    catch (int)
    {
    }
    return true;
}();
}

void qmx::logCaughtException(const CQMXCallSite& site, unsigned uKind) noexcept
{
    const unsigned long ulErrorCode = (uKind & UsesErrno) ? static_cast<unsigned long>(errno) : GetLastError();
    try
    {
        throw;
    }
    catch (CQMXLogging& log)
    {
        if (!(uKind & CatchAllOnly))
        {
            if (!log.written())
            {
                log.write();
            }
            return;
        }
    }
    catch (...)
    {
    }
    CQMXUnhandledExceptionException(ulErrorCode, site.szSourceFile, site.ulLine, OutputText, true, false);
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
