#pragma once

#include "zpk_banner_api.h"
#include "zpk_graphics.h"

#include "qmx_window_banner.h"

// The product banner: a CQMXBanner whose bitmap is a product picture named by its
// identifier, from the common, brand or product resource DLL of the identifier's range.
// It fits itself to its parent's outer width on every size change of its own window and
// leaves WM_GETMINMAXINFO to the default processing (its message map's base is CStatic's);
// it prints, follows high contrast and DPI changes as CQMXBanner describes. Hosts of any
// language use it through the window class of zpk_banner_c.h.
//
// Host order: new CZPKBanner, createBanner with the parent dialog, resize the banner when
// the parent changes size, let the window go with its parent, delete.
//
// Operations are traced under the class name "CZPKBanner" whenever "Logging" is on.
class ZPK_BANNER_API CZPKBanner : public CQMXBanner
{
    DECLARE_DYNAMIC(CZPKBanner)
public:
    // Loads the common DLL of the system type and the brand and product DLLs; DLLs that
    // cannot be loaded are written and loaded again by createBanner. A failure that is not
    // a record leaves the constructor as a CQMXUnhandledExceptionException.
    CZPKBanner();
    // Frees the product loader's DLLs, then the banner's.
    ~CZPKBanner() override;

    // CreateBanner with the picture nId; a failure also writes "ZPK Banner create error".
    bool createBanner(const CQMXWCharString& strText, CZPKGraphics::ZPK_RESOURCE_IDS nId, HWND hParent);

    // WM_SIZE: ReSize.
    void OnSize(UINT nType, int cx, int cy) override;

protected:
    void OnPaint() override;
    void OnDestroy() override;

    CZPKGraphics m_graphics;
    bool m_bResourcesLoaded = false;  // the loader had all its DLLs at construction

private:
    // The picture from the product loader, after loading its DLLs again when they were
    // not all there at construction.
    bool SetBannerBitmap(UINT nBitmapId) override;

    DECLARE_MESSAGE_MAP()
};

// "ZPK Banner create error: text = [<text>], Bitmap ID = <id>, parent handle = 0x<handle>"
class CZPKBannerCannotCreateException : public CQMXLogException1
{
public:
    CZPKBannerCannotCreateException(const CQMXWCharString& strText, UINT nId, HWND hParent, const CQMXCallSite& site);
};

// "ZPK resource DLL not loaded"
class CZPKBannerResourceDllNotLoaded : public CQMXLogException1
{
public:
    explicit CZPKBannerResourceDllNotLoaded(const CQMXCallSite& site);
};

// "Bitmap ID <id> cannot be loaded from ZPK Resource DLL"
class CZPKGraphicsLoadBitmapException : public CQMXLogException1
{
public:
    CZPKGraphicsLoadBitmapException(UINT nId, const CQMXCallSite& site);
};
