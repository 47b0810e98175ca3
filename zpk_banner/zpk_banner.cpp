/*
 * Runs a banner control whose pictures come from a resource DLL. createBanner makes the window,
 * and SetBannerBitmap loads a picture in two forms and passes both to takeBitmap. Painting and
 * destruction go on to CQMXBanner, and sizing to ReSize. Failed steps throw exceptions that carry
 * the call site and, where there are any, the values involved.
 */
#include "zpk_banner.h"

#include "qmx_call_frame.h"

#define ZPK_BANNER_SITE(szMethodName) QMX_SITE(L"CZPKBanner", szMethodName)

namespace
{
// The frame of the product's own methods: traced whenever "Logging" is on.
template <typename... Args>
auto productTraced(const CQMXCallSite& site, Args&&... args)
{
    // Callers that return a value pass false ahead of the body; the others pass the body alone.
    return qmx::frame<qmx::ProductTraced>(site, std::forward<Args>(args)...);
}
}

IMPLEMENT_DYNAMIC(CZPKBanner, CStatic)

BEGIN_MESSAGE_MAP(CZPKBanner, CStatic)
    ON_WM_DESTROY()
    ON_WM_PAINT()
    ON_WM_SIZE()
    ON_QMX_BANNER_MESSAGES()
END_MESSAGE_MAP()

CZPKBanner::CZPKBanner()
{
    // A constructor has no return value, so the outcome of the frame goes to throwUnlessBuilt.
    throwUnlessBuilt(productTraced(ZPK_BANNER_SITE(L"Constructor"), [&] {
        QMX_MANAGE_MODULE_STATE();
        // Keeps the state found at construction; SetBannerBitmap reads it to decide whether a
        // reload is needed.
        m_bResourcesLoaded = m_graphics.isLoaded();
    }));
}

CZPKBanner::~CZPKBanner() = default;

bool CZPKBanner::createBanner(const CQMXWCharString& strText, CZPKGraphics::ZPK_RESOURCE_IDS nId, HWND hParent)
{
    QMX_MANAGE_MODULE_STATE();
    return productTraced(ZPK_BANNER_SITE(L"createBanner"), false, [&] {
        // A plain false from CreateBanner becomes an exception here, so that the text, bitmap
        // identifier and parent handle get into the message.
        if (!CreateBanner(strText, static_cast<UINT>(nId), hParent))
        {
            throw CZPKBannerCannotCreateException(strText, nId, hParent, ZPK_BANNER_SITE(L"createBanner"));
        }
        return true;
    });
}

bool CZPKBanner::SetBannerBitmap(UINT nBitmapId)
{
    return productTraced(ZPK_BANNER_SITE(L"SetBannerBitmap"), false, [&] {
        // ReloadDll is tried only when the DLL was not loaded at construction; the exception
        // follows only if that fails too.
        if (!m_bResourcesLoaded && !m_graphics.ReloadDll())
        {
            throw CZPKBannerResourceDllNotLoaded(ZPK_BANNER_SITE(L"SetBannerBitmap"));
        }
        HBITMAP hLoaded = nullptr;
        if (!m_graphics.LoadBitmap(static_cast<CZPKGraphics::ZPK_RESOURCE_IDS>(nBitmapId), hLoaded))
        {
            throw CZPKGraphicsLoadBitmapException(nBitmapId, ZPK_BANNER_SITE(L"SetBannerBitmap"));
        }
        // Reached only after LoadBitmap succeeded, so a failed load throws before takeBitmap is
        // called. The large form is looked up under the same identifier, in the module that
        // pictureModule names for it.
        takeBitmap(hLoaded, loadLargeBitmap(m_graphics.pictureModule(static_cast<CZPKGraphics::ZPK_RESOURCE_IDS>(nBitmapId)), nBitmapId));
        return true;
    });
}

void CZPKBanner::OnSize(UINT nType, int cx, int cy)
{
    productTraced(ZPK_BANNER_SITE(L"OnSize"), [&] { ReSize(nType, cx, cy); });
}

void CZPKBanner::OnPaint()
{
    productTraced(ZPK_BANNER_SITE(L"OnPaint"), [&] { CQMXBanner::OnPaint(); });
}

void CZPKBanner::OnDestroy()
{
    CQMXBanner::OnDestroy();
}

CZPKBannerCannotCreateException::CZPKBannerCannotCreateException(const CQMXWCharString& strText, UINT nId,
                                                                 HWND hParent, const CQMXCallSite& site)
    : CQMXLogException1(L"ZPK Banner create error: text = [%s], Bitmap ID = %d, parent handle = 0x%x", 0, ErrorCode,
                        site.szClassName, site.szMethodName, site.szSourceFile, site.ulLine, OutputText, false)
{
    // The casts match the format: %d reads an int and %x an unsigned int. Window handles have 32
    // significant bits even in a 64-bit process, so the narrowing loses nothing.
    formatMessageBounded(orUnknown(strText.getText()), static_cast<int>(nId),
                         static_cast<unsigned int>(reinterpret_cast<UINT_PTR>(hParent)));
    // Follows the formatting, so the message already holds its values at this point.
    honourWriteNow(true);
}

CZPKBannerResourceDllNotLoaded::CZPKBannerResourceDllNotLoaded(const CQMXCallSite& site)
    : CQMXLogException1(L"ZPK resource DLL not loaded", 0, ErrorCode, site.szClassName, site.szMethodName,
                        site.szSourceFile, site.ulLine, OutputText, false)
{
    // This text has no placeholders, so no formatting step comes before.
    honourWriteNow(true);
}

CZPKGraphicsLoadBitmapException::CZPKGraphicsLoadBitmapException(UINT nId, const CQMXCallSite& site)
    : CQMXLogException1(L"Bitmap ID %d cannot be loaded from ZPK Resource DLL", 0, ErrorCode, site.szClassName,
                        site.szMethodName, site.szSourceFile, site.ulLine, OutputText, false)
{
    // The cast gives %d the signed int it reads.
    formatMessageBounded(static_cast<int>(nId));
    honourWriteNow(true);
}
