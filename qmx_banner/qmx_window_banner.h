#pragma once

#include "qmx_graphics.h"
#include "qmx_handles.h"
#include "qmx_wchar_string.h"
#include "qmx_wnd.h"

#include <memory>

// The banner classes are exported from the product's banner DLL while it is built and
// imported by the hosts that link it.
#ifdef QMX_BANNER_BUILD
#define QMX_BANNER_API __declspec(dllexport)
#else
#define QMX_BANNER_API __declspec(dllimport)
#endif

// The generic banner (masthead): a child window 39 pixels high across the top of its
// parent, filled with the background colour, with a one-line title 20 pixels from the left
// and a 39 x 39 bitmap whose cell ends 41 pixels before the parent's client width.
//
// Abstract: a derived class handles WM_SIZE (calling ReSize to follow the parent) and
// supplies the bitmap by identifier. Host order: construct, optionally set the colours,
// one CreateBanner, then the window lives with its parent; delete the object after the
// window is gone (deleting it earlier destroys the window).
//
// Every operation but the colour setters and OnDestroy is traced under the class name
// "CQMXBanner"; failures are written as records and give the failure result. Only the
// constructor lets an exception out.
class QMX_BANNER_API CQMXBanner : public CStatic
{
    DECLARE_DYNAMIC(CQMXBanner)
public:
    // Builds the common graphics loader with strResourceDll (empty: the common DLL of the
    // system type) and takes its masthead colours when it is loaded, otherwise a black
    // background and white text. A loader that cannot be made in memory leaves the
    // constructor as a CQMXUnhandledExceptionException carrying the last error code (the
    // record is written).
    explicit CQMXBanner(const CQMXWCharString& strResourceDll = CQMXWCharString());
    // Frees the loader (and its DLL), the bitmap and the font.
    ~CQMXBanner() override;

    // Create the banner window over hParent's client area, hParent's client width wide at
    // its client origin, with the bitmap from the derived class's identifier, a module's
    // resource or a file. True when the banner exists afterwards. On a banner already
    // created only the bitmap and the colours the host did not set change; the text
    // stays. A bitmap that fails to load keeps the one held.
    virtual bool CreateBanner(const CQMXWCharString& strText, UINT nBitmapId, HWND hParent);
    virtual bool CreateBanner(const CQMXWCharString& strText, HINSTANCE const hModule, UINT nBitmapId, HWND hParent);
    virtual bool CreateBanner(const CQMXWCharString& strText, const CQMXWCharString& strBitmapFile, HWND hParent);

    // Store the colour for the next paint, which it wins over the resource DLL's; nothing
    // is repainted.
    virtual void SetBackgroundColor(COLORREF crColor);
    virtual void SetTextColor(COLORREF crColor);

    // Paints the invalid part of the banner (the WM_PAINT body for derived classes).
    virtual void OnPaint() = 0;
    virtual void OnSize(UINT nType, int cx, int cy) = 0;

    // Text width + 100 and 39 once created; -1 before.
    int GetMinimumBannerWidth();
    int GetMinimumBannerHeight();
    // Gives the banner its parent's outer (window) width and 39 pixels, keeping its
    // position and raising it above its siblings, and repaints it at once. The arguments
    // are those of WM_SIZE and are not used.
    void ReSize(UINT nType, int cx, int cy);
    // WM_GETMINMAXINFO: the minimum tracking size once created, then default processing.
    void OnGetMinMaxInfo(MINMAXINFO* lpMMI);

protected:
    // WM_DESTROY for derived classes: releases the font; the banner is no longer created.
    virtual void OnDestroy() = 0;
    // Measures the text in the banner's font into m_nTextWidth; false before creation.
    bool CalculateTextSize();

    // Holds the bitmap a loader gave (replacing the one held) and marks it for painting.
    void takeBitmap(HBITMAP hBitmap);
    // Lets a constructor's failure out to the host: when bBuilt is false its frame has
    // written the failure, and a CQMXUnhandledExceptionException with the last error code
    // is thrown.
    static void throwUnlessBuilt(bool bBuilt);

    bool m_bCreated = false;
    bool m_bBitmapLoaded = false;
    int m_nTextIndent = 20;
    int m_nBitmapWidth = 39;
    int m_nRightMargin = 41;
    int m_nBannerHeight = 39;
    bool m_bBkColorSet = false;
    bool m_bTextColorSet = false;
    CQMXWCharString m_strText;
    CFont m_font;
    int m_nTextWidth = 0;
    qmx::CQMXGdiHandle m_hBitmap;
    RECT m_rcBitmap{};  // where the bitmap cell was last laid out
    COLORREF m_crBackground = RGB(0, 0, 0);
    COLORREF m_crText = RGB(255, 255, 255);
    // The parent's window object during CreateBanner only: the layer's object for a
    // foreign window is temporary, so it is cleared when CreateBanner returns.
    CWnd* m_pParent = nullptr;
    std::unique_ptr<CQMXGraphics> m_pGraphics;
    bool m_bGraphicsLoaded = false;

private:
    virtual bool SetBannerBitmap(UINT nBitmapId) = 0;

    // CreateBanner's steps after the bitmap was loaded by loadBitmap.
    template <typename LoadBitmap>
    bool createWith(const CQMXWCharString& strText, HWND hParent, LoadBitmap&& loadBitmap);
    // Takes the colours the host did not set from the loader and, unless the banner is
    // created already, makes the font (nPointSize in tenths of a point) and the window.
    bool Create(const CQMXWCharString& strText, const int& nPointSize, const CQMXWCharString& strFontName);
    // LoadImageW of a bitmap file (as a DIB section) and LoadBitmapW of a module's
    // resource; true when a bitmap was loaded. Neither writes a record.
    bool SetBannerBitmap(const CQMXWCharString& strBitmapFile);
    bool SetBannerBitmap(HINSTANCE const hModule, UINT nBitmapId);
    // The parent's window object while the banner is created; null before creation,
    // after WM_DESTROY and when the parent cannot be found. Sizing and painting take it
    // afresh each time.
    CWnd* createdParent();

    DECLARE_MESSAGE_MAP()
};

// "Banner Parent window handle is NULL (or unable to be determined)"
class CQMXBannerParentWindowNULL : public CQMXLogException1
{
public:
    explicit CQMXBannerParentWindowNULL(const CQMXCallSite& site);
};

// "Cannot find bitmap file: <file>", "Cannot set bitmap (ID = <id>), resource DLL handle =
// 0x<handle>" and "Cannot set bitmap (ID = <id>) using graphics classes".
class CQMXBannerCannotSetBitmapException : public CQMXLogException1
{
public:
    CQMXBannerCannotSetBitmapException(const CQMXWCharString& strBitmapFile, const CQMXCallSite& site);
    CQMXBannerCannotSetBitmapException(UINT nBitmapId, HINSTANCE hModule, const CQMXCallSite& site);
    CQMXBannerCannotSetBitmapException(UINT nBitmapId, const CQMXCallSite& site);
};

// "Cannot create banner with text: <text>"
class CQMXBannerCannotCreateException : public CQMXLogException1
{
public:
    CQMXBannerCannotCreateException(const CQMXWCharString& strText, const CQMXCallSite& site);
};

// "Base (Common resource) DLL cannot be loaded"
class CQMXBannerCommonDLLNotLoadedException : public CQMXLogException1
{
public:
    explicit CQMXBannerCommonDLLNotLoadedException(const CQMXCallSite& site);
};

// "CreatePointFontFailed: font size = <tenths>, font name = <face>"
class CQMXBannerCreatePointFontException : public CQMXLogException1
{
public:
    CQMXBannerCreatePointFontException(int nPointSize, const CQMXWCharString& strFontName, const CQMXCallSite& site);
};

// "CStatic::Create failed: banner text = [<text>], window style = 0x<style>, banner
// rectangle = [<top>, <left>, <bottom>, <right>], parent window = 0x<object address>"
class CQMXBannerCreateFailedException : public CQMXLogException1
{
public:
    CQMXBannerCreateFailedException(const CQMXWCharString& strText, DWORD dwStyle, const RECT& rect,
                                    const CWnd* pParent, const CQMXCallSite& site);
};
