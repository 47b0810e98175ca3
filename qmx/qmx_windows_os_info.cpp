/*
 * Collects facts about the running Windows once, in the constructor, and keeps them in members:
 * the preinstallation check, two shell query answers, the service pack and the version number. The
 * steps run in that order inside one trace. A shell query that cannot be made leaves its member
 * untouched, and an unreadable service pack counts as 0, but a failed version read ends
 * construction with an exception. The shell query reports in two ways: its return value says
 * whether it could be made, and its out parameter carries the answer.
 */
#include "qmx_windows_os_info.h"

#include "qmx_environment_variable.h"
#include "qmx_handles.h"
#include "qmx_registry_dword.h"
#include "qmx_trusted_modules.h"

#include <optional>

#define QMX_OS_SITE(szMethodName) QMX_SITE(L"CQMXWindowsOSInfo", szMethodName)

namespace
{
// The queries follow any failure, a record included, with an unhandled-exception record.
constexpr unsigned kQueryFrame = qmx::Traced | qmx::CatchAllOnly;

// An ordinal, not a name: MAKEINTRESOURCEA passes it to GetProcAddress in the place of the
// export's name.
const DWORD kIsOSOrdinal = 437;
const DWORD kOSXPOrGreater = 18;
const DWORD kOSQuery37 = 37;

// readVersion() puts these sizes into dwOSVersionInfoSize, and Windows tells from that field which
// of the two structures it has been given. A packing change that altered them would make both
// attempts fail.
static_assert(sizeof(OSVERSIONINFOEXW) == 284 && sizeof(OSVERSIONINFOW) == 276,
              "the two sizes of the version structure");

// The service pack major number, 0 when "CSDVersion" cannot be read.
DWORD readServicePack()
{
    DWORD dwCSDVersion = 0;
    const bool bRead = qmx::guarded(QMX_OS_SITE(L"CQMXWindowsOSInfo"), false, [&] {
        CQMXRegistryDword value(HKEY_LOCAL_MACHINE, CQMXWCharString(L"SYSTEM\\CurrentControlSet\\Control\\Windows"),
                                CQMXWCharString(L"CSDVersion"), KEY_READ, false, 0);
        return value.getValue(dwCSDVersion, false);
    });
    // The major number is the second byte of the value: 0x0300 >> 8 gives 3.
    return bRead ? dwCSDVersion >> 8 : 0;
}
}

CQMXWindowsOSInfo::CQMXWindowsOSInfo()
{
    std::optional<CQMXWindowsOSInfoInitNeededException> failure;
    qmx::traced(QMX_OS_SITE(L"CQMXWindowsOSInfo"), false, [&] {
        m_bIsPE = performPECheck();
        bool bAnswer = false;
        if (performOSQueryFunction(kOSXPOrGreater, &bAnswer))
        {
            m_bXPOrGreater = bAnswer;
            // Asked only after the first query could be made, since both need the same library and
            // export.
            if (performOSQueryFunction(kOSQuery37, &bAnswer))
            {
                m_bOSQuery37 = bAnswer;
            }
        }
        m_dwServicePack = readServicePack();
        if (!readVersion())
        {
            // Written now, inside the trace; thrown once the trace is closed.
            failure.emplace(QMX_OS_SITE(L"CQMXWindowsOSInfo"));
            return false;
        }
        return true;
    });
    if (failure)
    {
        throw *failure;
    }
}

CQMXWindowsOSInfo::~CQMXWindowsOSInfo()
{
    qmx::traced(QMX_OS_SITE(L"~CQMXWindowsOSInfo"), [] {});
}

// Returns false, with *pbResult untouched, when the library or its export is not available, so
// callers must test the return value before they use the answer.
bool CQMXWindowsOSInfo::performOSQueryFunction(DWORD dwQuery, bool* pbResult)
{
    using Note = const qmx::CQMXTraceNote&;
    return qmx::frame<kQueryFrame>(QMX_OS_SITE(L"performOSQueryFunction"), false, [&](Note note) {
        if (pbResult == nullptr)
        {
            throw CQMXBadArgException(L"pbResult", L"value is NULL", QMX_HERE, OutputText, true, false);
        }
        CQMXWCharString strLoadedFrom;
        // The handle object lives until the lambda ends, which is after the call through the
        // export's address.
        const qmx::CQMXModuleHandle shell(qmx::loadSystemModule(L"shlwapi.dll", strLoadedFrom));
        if (!shell)
        {
            return false;
        }
        qmx::noteLoaded(note, strLoadedFrom);
        using IsOSFunction = BOOL(WINAPI*)(DWORD);
        const FARPROC pfnExport = GetProcAddress(shell.get(), MAKEINTRESOURCEA(kIsOSOrdinal));
        if (pfnExport == nullptr)
        {
            return false;
        }
        *pbResult = reinterpret_cast<IsOSFunction>(reinterpret_cast<void*>(pfnExport))(dwQuery) != FALSE;
        return true;
    });
}

bool CQMXWindowsOSInfo::performPECheck()
{
    return qmx::frame<kQueryFrame>(QMX_OS_SITE(L"performPECheck"), false, [&] {
        CQMXWCharString value;
        // A variable that is set but empty counts the same as one that is missing.
        return CQMXEnvironmentVariable(CQMXWCharString(L"QMXDrive")).getValue(value) && value.getLength() != 0;
    });
}

bool CQMXWindowsOSInfo::readVersion()
{
    OSVERSIONINFOEXW info = {};
    // The extended structure begins with the fields of the plain one, so one buffer serves both
    // attempts.
    OSVERSIONINFOW* const pInfo = reinterpret_cast<OSVERSIONINFOW*>(&info);
    info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
    if (!qmx::getVersionEx(pInfo))
    {
        // The second attempt announces the shorter plain structure, 276 bytes instead of 284. The
        // fields read below lie in the part common to both.
        info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
        if (!qmx::getVersionEx(pInfo))
        {
            return false;
        }
    }
    // The minor number becomes the tenths: major 6 and minor 1 give 6.1, major 10 and minor 0 give
    // 10.0.
    m_dVersion = info.dwMajorVersion + info.dwMinorVersion / 10.0;
    return true;
}

CQMXWindowsOSInfoInitNeededException::CQMXWindowsOSInfoInitNeededException(const CQMXCallSite& site)
    : CQMXLogException1(L"CQMXWindowsOSInfo construction failed. Cannot call member functions.", 0, ErrorCode,
                        site.szClassName, site.szMethodName, site.szSourceFile, site.ulLine, OutputText, false)
{
    honourWriteNow(true);
}
