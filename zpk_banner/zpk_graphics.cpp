/*
 * Serves bitmaps and icons out of three resource DLLs, choosing the DLL by the range of the
 * identifier. The constructor tries to load them through ReloadDll, and a request for a picture
 * goes through moduleFor, which loads a missing DLL before the resource is looked up. Failures are
 * thrown as record exceptions inside the traced bodies, whose fallback result is false. ReloadDll
 * skips the brand and product DLLs it already holds, so it can be called again after a partial
 * failure.
 */
#include "zpk_graphics.h"

#include "qmx_environment_variable.h"
#include "qmx_systeminfo.h"

#define ZPK_GRAPHICS_SITE(szMethodName) QMX_SITE(L"CZPKGraphics", szMethodName)

namespace
{
// Indexed by the system type, so the order matters: types 0 and 2 share a file and type 1 has its
// own.
const wchar_t* const kBrandDllNames[] = { L"zpk_brill_res.dll", L"zpk_brisko_res.dll", L"zpk_brill_res.dll" };
const wchar_t kProductDllName[] = L"hb_res.dll";

// The product's classes are traced whenever "Logging" is on.
template <typename... Args>
auto productTraced(const CQMXCallSite& site, Args&&... args)
{
    // The arguments after the site are either the body alone or a fallback result and the body;
    // callers that return bool pass false as the fallback.
    return qmx::frame<qmx::ProductTraced>(site, std::forward<Args>(args)...);
}

// The product's records, formatted with the bounded formatter. They never leave the DLL.

// "ZPK resource DLL not loaded"
class CZPKGraphicsDLLNotLoadedException : public CQMXLogException1
{
public:
    explicit CZPKGraphicsDLLNotLoadedException(const CQMXCallSite& site)
        : CQMXLogException1(L"ZPK resource DLL not loaded", 0, ErrorCode, site.szClassName, site.szMethodName,
                            site.szSourceFile, site.ulLine, OutputText, false)
    {
        honourWriteNow(true);
    }
};

// "Base resource DLL not loaded"
class CZPKGraphicsBaseDLLNotLoaded : public CQMXLogException1
{
public:
    explicit CZPKGraphicsBaseDLLNotLoaded(const CQMXCallSite& site)
        : CQMXLogException1(L"Base resource DLL not loaded", 0, ErrorCode, site.szClassName, site.szMethodName,
                            site.szSourceFile, site.ulLine, OutputText, false)
    {
        honourWriteNow(true);
    }
};

// "Unable to load: [<DLL name>] Error = 0x<error>", the error also as the record's code.
class CZPKGraphicsResourceDLLNotLoadedException : public CQMXLogException1
{
public:
    CZPKGraphicsResourceDLLNotLoadedException(const wchar_t* szDllName, DWORD dwError, const CQMXCallSite& site)
        : CQMXLogException1(L"Unable to load: [%s] Error = 0x%x", dwError, ErrorCode, site.szClassName,
                            site.szMethodName, site.szSourceFile, site.ulLine, OutputText, false)
    {
        // The arguments must match the format's order and types, [%s] and then 0x%x: error 126 for
        // hb_res.dll reads "Unable to load: [hb_res.dll] Error = 0x7e".
        formatMessageBounded(orUnknown(szDllName), static_cast<unsigned int>(dwError));
        honourWriteNow(true);
    }
};

// "Bitmap ID <id> not found in DLL <DLL name>"
class CZPKBitmapNotInDllException : public CQMXLogException1
{
public:
    CZPKBitmapNotInDllException(UINT nId, const wchar_t* szDllName, const CQMXCallSite& site)
        : CQMXLogException1(L"Bitmap ID %d not found in DLL %s", 0, ErrorCode, site.szClassName, site.szMethodName,
                            site.szSourceFile, site.ulLine, OutputText, false)
    {
        // The cast matches the format's %d; identifier 8001 is written as "Bitmap ID 8001".
        formatMessageBounded(static_cast<int>(nId), orUnknown(szDllName));
        honourWriteNow(true);
    }
};

// "Icon ID <id> not found in DLL <DLL name>"
class CZPKIconNotInDllException : public CQMXLogException1
{
public:
    CZPKIconNotInDllException(UINT nId, const wchar_t* szDllName, const CQMXCallSite& site)
        : CQMXLogException1(L"Icon ID %d not found in DLL %s", 0, ErrorCode, site.szClassName, site.szMethodName,
                            site.szSourceFile, site.ulLine, OutputText, false)
    {
        formatMessageBounded(static_cast<int>(nId), orUnknown(szDllName));
        honourWriteNow(true);
    }
};
}

CZPKGraphics::CZPKGraphics()
    : CQMXGraphics(CQMXWCharString())
{
    // A failed load is thrown within the traced body, so that it becomes a record there; the
    // handles that did load stay in their members for later requests.
    productTraced(ZPK_GRAPHICS_SITE(L"Constructor"), [&] {
        if (!CZPKGraphics::ReloadDll())
        {
            throw CZPKGraphicsDLLNotLoadedException(ZPK_GRAPHICS_SITE(L"Constructor"));
        }
    });
}

CZPKGraphics::~CZPKGraphics()
{
    productTraced(ZPK_GRAPHICS_SITE(L"Destructor"), [&] {
        // Only this class's two handles are closed here; the common DLL belongs to the base class,
        // whose destructor runs afterwards.
        m_hBrandDll.close();
        m_hProductDll.close();
    });
}

HINSTANCE CZPKGraphics::pictureModule(ZPK_RESOURCE_IDS nId) const
{
    // The limits are inclusive: 1000 gives the common DLL, 1001 and 8000 the brand DLL, 8001 the
    // product DLL. Nothing is loaded here, unlike in moduleFor.
    const qmx::CQMXModuleHandle& module = nId <= MAX_COMMON_RESOURCE_ID ? m_hDll
                                          : nId <= MAX_BRAND_RESOURCE_ID ? m_hBrandDll
                                                                         : m_hProductDll;
    return module.get();
}

bool CZPKGraphics::isLoaded()
{
    // Stricter than the result of ReloadDll, which can be true while the common DLL is still
    // missing.
    return productTraced(ZPK_GRAPHICS_SITE(L"isLoaded"), false,
                         [&] { return m_hDll.valid() && m_hProductDll.valid() && m_hBrandDll.valid(); });
}

bool CZPKGraphics::ReloadDll()
{
    return productTraced(ZPK_GRAPHICS_SITE(L"ReloadDll"), false, [&](const qmx::CQMXTraceNote& note) {
        // The result is left aside so that a missing common DLL does not keep the other two from
        // loading; moduleFor tries it again when a common picture is asked for.
        CQMXGraphics::ReloadDll();
        if (!m_hBrandDll)
        {
            // A system type that cannot be read counts as 0.
            DWORD dwSystemType = 0;
            CQMXSystemInfo(0).getSystemType(dwSystemType, false);
            m_dwSystemType = dwSystemType;
            // The bound keeps a system type of 3 or more from reading past the table. For the
            // listed types the name is set afresh, which drops a folder put before it by an
            // earlier failed attempt.
            if (m_dwSystemType < ARRAYSIZE(kBrandDllNames))
            {
                m_strProductDllName = kBrandDllNames[m_dwSystemType];
            }
            // The brand DLL lies in the folder "HB" names. Without "HB" it is looked for in
            // the trusted folders, never in the root of whatever drive is current.
            CQMXWCharString strFolder;
            // In the pre-boot environment the variable is not even read and the name stays plain.
            // Otherwise, with "HB" set to D:\app and system type 1, the name becomes
            // D:\app\zpk_brisko_res.dll.
            if (!IsPE() && CQMXEnvironmentVariable(CQMXWCharString(L"HB")).getValue(strFolder))
            {
                m_strProductDllName = strFolder + CQMXWCharString(L"\\") + m_strProductDllName;
            }
            LoadPictureDll(m_strProductDllName, m_hBrandDll.put());
            if (!m_hBrandDll)
            {
                // Throwing ends the body here, so the product DLL below is not tried and the
                // caller gets false.
                throw CZPKGraphicsResourceDLLNotLoadedException(m_strProductDllName.getText(), GetLastError(),
                                                                ZPK_GRAPHICS_SITE(L"ReloadDll"));
            }
        }
        if (!m_hProductDll)
        {
            m_strProductDllName = kProductDllName;
            // By its plain name in every environment.
            CQMXWCharString strLoadedFrom;
            m_hProductDll.reset(qmx::loadTrustedModule(m_strProductDllName, qmx::ModuleUse::Pictures, strLoadedFrom));
            if (!m_hProductDll)
            {
                throw CZPKGraphicsResourceDLLNotLoadedException(kProductDllName, GetLastError(),
                                                                ZPK_GRAPHICS_SITE(L"ReloadDll"));
            }
            qmx::noteLoaded(note, strLoadedFrom);
        }
        return true;
    });
}

HINSTANCE CZPKGraphics::moduleFor(UINT nId, const CQMXCallSite& site)
{
    if (nId <= MAX_COMMON_RESOURCE_ID)
    {
        // The qualified call loads the common DLL alone. The override would also load the brand
        // and product DLLs, and its result would then depend on them instead of on the DLL wanted
        // here.
        if (!m_hDll && !CQMXGraphics::ReloadDll())
        {
            throw CZPKGraphicsBaseDLLNotLoaded(site);
        }
        return m_hDll.get();
    }
    // It has to be a reference: ReloadDll fills the member itself, and the test after the call
    // must see the new handle.
    qmx::CQMXModuleHandle& hModule = nId <= MAX_BRAND_RESOURCE_ID ? m_hBrandDll : m_hProductDll;
    // A DLL already loaded is used without a reload, whatever the state of the other one. When
    // both are missing, a request for 8001 fails if the brand DLL cannot be loaded, because
    // ReloadDll stops before the product DLL.
    if ((!hModule && !ReloadDll()) || !hModule)
    {
        throw CZPKGraphicsDLLNotLoadedException(site);
    }
    return hModule.get();
}

bool CZPKGraphics::LoadBitmap(ZPK_RESOURCE_IDS nId, HBITMAP& hBitmap)
{
    return productTraced(ZPK_GRAPHICS_SITE(L"LoadBitmap"), false, [&] {
        // moduleFor gets this method's site, so a record about a missing DLL names the request
        // that needed it. It throws instead of returning null, so the lookup does not run without
        // a module.
        if (!CQMXGraphics::LoadBitmap(moduleFor(nId, ZPK_GRAPHICS_SITE(L"LoadBitmap")), nId, hBitmap))
        {
            throw CZPKBitmapNotInDllException(nId, m_strProductDllName.getText(), ZPK_GRAPHICS_SITE(L"LoadBitmap"));
        }
        return true;
    });
}

bool CZPKGraphics::LoadIcon(ZPK_RESOURCE_IDS nId, HICON& hIcon, int nSize)
{
    return productTraced(ZPK_GRAPHICS_SITE(L"LoadIcon"), false, [&] {
        // Without LR_SHARED each call makes a new icon, which the caller has to release with
        // DestroyIcon. As LR_DEFAULTSIZE is not given either, an nSize of 0 yields the resource's
        // own size.
        const HANDLE hLoaded = LoadImageW(moduleFor(nId, ZPK_GRAPHICS_SITE(L"LoadIcon")), MAKEINTRESOURCEW(nId), IMAGE_ICON, nSize, nSize,
                                          LR_DEFAULTCOLOR);
        if (hLoaded == nullptr)
        {
            throw CZPKIconNotInDllException(nId, m_strProductDllName.getText(), ZPK_GRAPHICS_SITE(L"LoadIcon"));
        }
        hIcon = static_cast<HICON>(hLoaded);
        return true;
    });
}
