/*
 * Loads a resource DLL and takes bitmaps, icons and four colours from it. Without a given name the
 * constructor picks one by system type and calls ReloadDll, which loads the module and then maps
 * and calls its colour functions; a given name is loaded directly, without that mapping. The
 * LoadBitmap and LoadIcon methods without an instance load the module on demand and pass its
 * handle to the overloads that take one. Failures are thrown as the exception types at the end,
 * each carrying the call site it was raised for.
 */
#include "qmx_graphics.h"

#include "qmx_environment_variable.h"
#include "qmx_file.h"
#include "qmx_systeminfo.h"
#include "qmx_windows_os_info.h"

#define QMX_GRAPHICS_SITE(szMethodName) QMX_SITE(L"CQMXGraphics", szMethodName)

namespace
{
// The system type is the index, so the order matters: 0 and 2 share one DLL, 1 has its own.
const wchar_t* const kDllNames[] = { L"qmx_brill_res.dll", L"qmx_brisko_res2.dll", L"qmx_brill_res.dll" };

// The low 32 bits of a handle, as the records' "0x%x" shows it.
unsigned int handleBits(HINSTANCE hInstance)
{
    // On 64-bit Windows the upper half is dropped: 0x7FF812340000 is shown as 0x12340000.
    return static_cast<unsigned int>(reinterpret_cast<UINT_PTR>(hInstance));
}

// The text of a name, "" for the empty one.
const wchar_t* textOf(const CQMXWCharString& strText)
{
    return strText.isValid() ? strText.getText() : L"";
}
}

CQMXGraphics::CQMXGraphics(const CQMXWCharString& strResourceDll)
{
    qmx::traced(QMX_GRAPHICS_SITE(L"Constructor"), [&](const qmx::CQMXTraceNote& note) {
        // Must come before the name is chosen, because the type is the index into kDllNames.
        CQMXSystemInfo(0).getSystemType(m_dwSystemType, false);
        if (!strResourceDll.isValid())
        {
            // Keeps the index within 0 to 2. For a larger type m_strDllName stays as it was, and
            // ReloadDll works with that.
            if (m_dwSystemType < ARRAYSIZE(kDllNames))
            {
                m_strDllName = kDllNames[m_dwSystemType];
            }
            // The qualified name calls this class's own ReloadDll, whatever a derived class
            // declares.
            CQMXGraphics::ReloadDll();
            return;
        }
        CQMXWCharString strLoadedFrom;
        // A failed load is not thrown here: the object is built without a module, and isLoaded
        // reports it.
        m_hDll.reset(qmx::loadTrustedModule(strResourceDll, qmx::ModuleUse::Code, strLoadedFrom));
        if (m_hDll)
        {
            qmx::noteLoaded(note, strLoadedFrom);
        }
    });
}

CQMXGraphics::~CQMXGraphics()
{
    // Closed inside the trace, so that the release of the module falls between the entry and exit
    // records.
    qmx::traced(QMX_GRAPHICS_SITE(L"Destructor"), [&] { m_hDll.close(); });
}

bool CQMXGraphics::isLoaded()
{
    return qmx::traced(QMX_GRAPHICS_SITE(L"isLoaded"), false, [&] { return m_hDll.valid(); });
}

bool CQMXGraphics::LoadBitmap(UINT nBitmapId, HBITMAP& hBitmap)
{
    return qmx::traced(QMX_GRAPHICS_SITE(L"LoadBitmap"), false, [&] {
        // With a module present the first test stops at once; otherwise ReloadDll gets another
        // try. The last test makes sure that get() below has a module to give.
        if ((!m_hDll && !ReloadDll()) || !m_hDll)
        {
            throw CQMXGraphicsCommonDLLNotLoadedException(QMX_GRAPHICS_SITE(L"LoadBitmap"));
        }
        // Calls the overload that takes an instance. A false from it is raised again under this
        // method's own call site.
        if (!LoadBitmap(m_hDll.get(), nBitmapId, hBitmap))
        {
            throw CQMXGraphicsLoadBitmapException(nBitmapId, m_hDll.get(), QMX_GRAPHICS_SITE(L"LoadBitmap"));
        }
        return true;
    });
}

bool CQMXGraphics::LoadIcon(UINT nIconId, HICON& hIcon)
{
    return qmx::traced(QMX_GRAPHICS_SITE(L"LoadIcon"), false, [&] {
        if ((!m_hDll && !ReloadDll()) || !m_hDll)
        {
            throw CQMXGraphicsCommonDLLNotLoadedException(QMX_GRAPHICS_SITE(L"LoadIcon"));
        }
        // 32 is both the width and the height of the icon, in pixels.
        if (!LoadIcon(m_hDll.get(), nIconId, hIcon, 32))
        {
            throw CQMXGraphicsLoadIconException(nIconId, m_hDll.get(), QMX_GRAPHICS_SITE(L"LoadIcon"));
        }
        return true;
    });
}

bool CQMXGraphics::LoadBitmap(HINSTANCE hInstance, UINT nBitmapId, HBITMAP& hBitmap)
{
    return qmx::traced(QMX_GRAPHICS_SITE(L"LoadBitmap (protected version)"), false, [&] {
        // With a null instance the platform would look among its own predefined bitmaps, and the
        // ID would mean something else.
        if (hInstance == nullptr)
        {
            throw CQMXGraphicsProductDLLNotLoadedException(QMX_GRAPHICS_SITE(L"LoadBitmap (protected version)"));
        }
        // In a Unicode build windows.h defines LoadBitmap as LoadBitmapW, which renames the
        // members too. The leading :: is then what reaches the platform function instead of a
        // member.
        const HBITMAP hLoaded = ::LoadBitmapW(hInstance, MAKEINTRESOURCEW(nBitmapId));
        if (hLoaded == nullptr)
        {
            throw CQMXGraphicsLoadBitmapException(nBitmapId, hInstance,
                                                  QMX_GRAPHICS_SITE(L"LoadBitmap (protected version)"));
        }
        // Written only on success, so a failure leaves the caller's handle as it was. Nothing here
        // keeps the bitmap; the caller frees it with DeleteObject.
        hBitmap = hLoaded;
        return true;
    });
}

bool CQMXGraphics::LoadIcon(HINSTANCE hInstance, UINT nIconId, HICON& hIcon, int nSize)
{
    return qmx::traced(QMX_GRAPHICS_SITE(L"LoadIcon (protected version)"), false, [&] {
        if (hInstance == nullptr)
        {
            throw CQMXGraphicsProductDLLNotLoadedException(QMX_GRAPHICS_SITE(L"LoadIcon (protected version)"));
        }
        // LoadImageW is used because it takes a size, where the platform's LoadIcon gives the
        // system's default one. Without LR_SHARED the icon is the caller's own, to be freed with
        // DestroyIcon.
        const HANDLE hLoaded = LoadImageW(hInstance, MAKEINTRESOURCEW(nIconId), IMAGE_ICON, nSize, nSize,
                                          LR_DEFAULTCOLOR);
        if (hLoaded == nullptr)
        {
            throw CQMXGraphicsLoadIconException(nIconId, hInstance, QMX_GRAPHICS_SITE(L"LoadIcon (protected version)"));
        }
        hIcon = static_cast<HICON>(hLoaded);
        return true;
    });
}

bool CQMXGraphics::ReloadDll()
{
    return qmx::traced(QMX_GRAPHICS_SITE(L"ReloadDll"), false, [&] {
        // A module that is already loaded is kept, and its colours are not read again.
        if (m_hDll)
        {
            return true;
        }
        // The check above means that m_hDll is empty here, which loadModule needs: it would leave
        // an existing handle in place.
        if (!LoadDll(m_strDllName, m_hDll.put()))
        {
            throw CQMXGraphicsCommonDLLNotLoadedException(QMX_GRAPHICS_SITE(L"ReloadDll"));
        }
        // Has to follow the load, because the exports are looked up through m_hDll.
        if (!MapDllFunctions())
        {
            throw CQMXGraphicsUnabletoMapDllFunctionsException(QMX_GRAPHICS_SITE(L"ReloadDll"));
        }
        return true;
    });
}

bool CQMXGraphics::LoadDll(CQMXWCharString strDllName, HINSTANCE* phDll)
{
    return loadModule(strDllName, phDll, qmx::ModuleUse::Code);
}

// Differs from LoadDll only in the module use it passes on. Both appear in the trace as LoadDll.
bool CQMXGraphics::LoadPictureDll(CQMXWCharString strDllName, HINSTANCE* phDll)
{
    return loadModule(strDllName, phDll, qmx::ModuleUse::Pictures);
}

bool CQMXGraphics::loadModule(const CQMXWCharString& strDllName, HINSTANCE* phDll, qmx::ModuleUse use)
{
    return qmx::traced(QMX_GRAPHICS_SITE(L"LoadDll"), false, [&](const qmx::CQMXTraceNote& note) {
        if (phDll == nullptr)
        {
            throw CQMXBadArgException(L"phDll", L"value is NULL", QMX_HERE, OutputText, true, false);
        }
        // A handle that is already there counts as success and is not replaced, so a caller who
        // wants a load must pass in a null one.
        if (*phDll != nullptr)
        {
            return true;
        }
        CQMXWCharString strFullName(strDllName);
        if (IsPE())
        {
            strFullName = preBootUtilities(strDllName) + CQMXWCharString(L"\\") + strDllName;
        }
        CQMXWCharString strLoadedFrom;
        const HINSTANCE hDll = qmx::loadTrustedModule(strFullName, use, strLoadedFrom);
        // GetLastError is read for the exception, so no other platform call should be put between
        // the load and the throw.
        if (hDll == nullptr)
        {
            throw CQMXGraphicsResourceDLLNotLoadedException(textOf(strFullName), GetLastError(),
                                                            QMX_GRAPHICS_SITE(L"LoadDll"));
        }
        *phDll = hDll;
        // Noted only once the caller has the handle, so the trace names a file just for a load
        // that succeeded.
        qmx::noteLoaded(note, strLoadedFrom);
        return true;
    });
}

// Prefers the folder below RAMD if the DLL is found there. Otherwise the folder below QMXDrive is
// returned unchecked, and a file missing there shows up only when the load fails.
CQMXWCharString CQMXGraphics::preBootUtilities(const CQMXWCharString& strDllName)
{
    const auto utilitiesBelow = [](const wchar_t* szVariable) {
        CQMXWCharString strFolder;
        CQMXEnvironmentVariable(CQMXWCharString(szVariable)).getValue(strFolder);
        strFolder += CQMXWCharString(L"\\preboot\\utils");
        return strFolder;
    };
    const CQMXWCharString strRamDrive = utilitiesBelow(L"RAMD");
    // The temporary CQMXFile serves this one test and is gone at the end of the condition.
    if (CQMXFile(strRamDrive + CQMXWCharString(L"\\") + strDllName).isValidFile())
    {
        return strRamDrive;
    }
    return utilitiesBelow(L"QMXDrive");
}

bool CQMXGraphics::MapDllFunctions()
{
    return qmx::traced(QMX_GRAPHICS_SITE(L"MapDllFunctions"), false, [&] {
        if (!m_hDll)
        {
            throw CQMXGraphicsCommonDLLNotLoadedException(QMX_GRAPHICS_SITE(L"MapDllFunctions"));
        }
        // Ties each export name to the places its address and its colour go to. The last two
        // members are references, so the loops write straight into qmx::colourFunctions and this
        // object's colour members.
        struct Function
        {
            const char* szName;
            const wchar_t* szWideName;
            qmx::PfnGetColour& pfnAddress;
            COLORREF& crColour;
        };
        // This table is not part of the object: mapping by another CQMXGraphics replaces the
        // addresses in it. They hold only while the DLL they came from stays loaded.
        qmx::CQMXColourFunctions& functions = qmx::colourFunctions;
        // Each name is needed twice: GetProcAddress takes narrow names only, while the exception's
        // message is wide.
        const Function kFunctions[] = {
            { "GetMastheadBkColor", L"GetMastheadBkColor", functions.pfnGetMastheadBkColor, m_crMastheadBk },
            { "GetMastheadTextColor", L"GetMastheadTextColor", functions.pfnGetMastheadTextColor, m_crMastheadText },
            { "GetDialogBkColor", L"GetDialogBkColor", functions.pfnGetDialogBkColor, m_crDialogBk },
            { "GetDialogTextColor", L"GetDialogTextColor", functions.pfnGetDialogTextColor, m_crDialogText },
        };
        // All addresses are looked up before the first call. If an export is missing, the colours
        // keep their old values, though addresses found earlier in the loop are already stored.
        for (const Function& function : kFunctions)
        {
            const FARPROC pfnExport = GetProcAddress(m_hDll.get(), function.szName);
            // The step through void* avoids compiler warnings about a cast between unlike function
            // types.
            function.pfnAddress = reinterpret_cast<qmx::PfnGetColour>(reinterpret_cast<void*>(pfnExport));
            if (function.pfnAddress == nullptr)
            {
                throw CQMXGraphicsResourceFunctionNotInDllException(function.szWideName, m_strDllName.getText(),
                                                                    QMX_GRAPHICS_SITE(L"MapDllFunctions"));
            }
        }
        // No address can be null here, since the first loop throws on the first one missing.
        for (const Function& function : kFunctions)
        {
            function.crColour = function.pfnAddress();
        }
        return true;
    });
}

bool CQMXGraphics::IsPE()
{
    // Any failure, the OS information's own record included, is followed by an
    // unhandled-exception record.
    return qmx::frame<qmx::Traced | qmx::CatchAllOnly>(QMX_GRAPHICS_SITE(L"IsPE"), false,
                                                       [] { return CQMXWindowsOSInfo().isPE(); });
}

CQMXGraphicsCommonDLLNotLoadedException::CQMXGraphicsCommonDLLNotLoadedException(const CQMXCallSite& site)
    : CQMXLogException1(L"Base (Common resource) DLL not loaded", 0, ErrorCode, site.szClassName,
                        site.szMethodName, site.szSourceFile, site.ulLine, OutputText, false)
{
    // The base constructor leaves write-now off, so the request is made here, once the record is
    // complete. The other exception types here follow the same order.
    honourWriteNow(true);
}

CQMXGraphicsUnabletoMapDllFunctionsException::CQMXGraphicsUnabletoMapDllFunctionsException(const CQMXCallSite& site)
    : CQMXLogException1(L"Unable to map functions in resource DLL", 0, ErrorCode, site.szClassName,
                        site.szMethodName, site.szSourceFile, site.ulLine, OutputText, false)
{
    honourWriteNow(true);
}

CQMXGraphicsResourceDLLNotLoadedException::CQMXGraphicsResourceDLLNotLoadedException(const wchar_t* szDllName,
                                                                                     DWORD dwError,
                                                                                     const CQMXCallSite& site)
    : CQMXLogException1(L"Unable to load: [%s] Error = 0x%x", dwError, ErrorCode, site.szClassName,
                        site.szMethodName, site.szSourceFile, site.ulLine, OutputText, false)
{
    // The text must be filled in before honourWriteNow, or the record could go out with its
    // placeholders. The error appears in hexadecimal, so 126 reads 0x7e; it is also handed to the
    // base as the record's value.
    formatMessage(orUnknown(szDllName), static_cast<unsigned int>(dwError));
    honourWriteNow(true);
}

CQMXGraphicsResourceFunctionNotInDllException::CQMXGraphicsResourceFunctionNotInDllException(
    const wchar_t* szFunction, const wchar_t* szDllName, const CQMXCallSite& site)
    : CQMXLogException1(L"Function %s cannot be found in DLL %s", 0, ErrorCode, site.szClassName, site.szMethodName,
                        site.szSourceFile, site.ulLine, OutputText, false)
{
    // The arguments follow the order of the two %s in the template: function first, then DLL.
    formatMessage(orUnknown(szFunction), orUnknown(szDllName));
    honourWriteNow(true);
}

CQMXGraphicsProductDLLNotLoadedException::CQMXGraphicsProductDLLNotLoadedException(const CQMXCallSite& site)
    : CQMXLogException1(L"Product DLL not loaded", 0, ErrorCode, site.szClassName, site.szMethodName,
                        site.szSourceFile, site.ulLine, OutputText, false)
{
    honourWriteNow(true);
}

CQMXGraphicsLoadBitmapException::CQMXGraphicsLoadBitmapException(UINT nBitmapId, HINSTANCE hInstance,
                                                                 const CQMXCallSite& site)
    : CQMXLogException1(L"Unable to load bitmap ID %d from graphics DLL (handle = 0x%x)", 0, ErrorCode,
                        site.szClassName, site.szMethodName, site.szSourceFile, site.ulLine, OutputText, false)
{
    // The casts give %d and %x the 32-bit values they expect; a whole handle would be too wide on
    // 64-bit Windows.
    formatMessage(static_cast<int>(nBitmapId), handleBits(hInstance));
    honourWriteNow(true);
}

CQMXGraphicsLoadIconException::CQMXGraphicsLoadIconException(UINT nIconId, HINSTANCE hInstance,
                                                             const CQMXCallSite& site)
    : CQMXLogException1(L"Unable to load Icon ID %d from graphics DLL (handle = 0x%x)", 0, ErrorCode,
                        site.szClassName, site.szMethodName, site.szSourceFile, site.ulLine, OutputText, false)
{
    formatMessage(static_cast<int>(nIconId), handleBits(hInstance));
    honourWriteNow(true);
}
