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
// and a 39 x 39 bitmap whose cell ends 41 pixels before the parent's client width. The
// title is drawn and measured as written ("R&D" shows its "&").
//
// Beside that fixed look, at every DPI:
// - adaptive layout, when enabled (EnableAdaptiveLayout);
// - high contrast: while the system reports it on, the background is COLOR_WINDOW, the
//   title COLOR_WINDOWTEXT, and a one-pixel line in COLOR_WINDOWTEXT ends the banner at
//   the bottom, whatever colours are set; WM_SETTINGCHANGE and WM_SYSCOLORCHANGE repaint;
// - printing: WM_PRINTCLIENT (and so PrintWindow) draws the banner into the context given,
//   as a paint draws it;
// - right to left: in a mirrored context (a child of a WS_EX_LAYOUTRTL parent) the layout
//   is mirrored with it, the picture keeps its own orientation and the title is read
//   right to left (DT_RTLREADING).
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

    // The identifier offset of a picture's larger variant: the picture nId drawn at twice
    // its size (78 x 78) is nId + LARGE_PICTURE_OFFSET in the same module. Adaptive layout
    // draws it, scaled down with HALFTONE, wherever the bitmap cell is larger than 39
    // pixels; without it the 39 x 39 picture is scaled up.
    static const UINT LARGE_PICTURE_OFFSET = 10000;

    // Adaptive layout, off by default: the height, the text margin and the bitmap cell are
    // scaled by the window's DPI over 96 (GetDpiForWindow, or the vertical resolution of
    // its context where the system lacks that), the title is bold "Microsoft Sans Serif"
    // of 11.2 points at that DPI, and the picture fills its cell. The DPI is read at
    // creation and on WM_DPICHANGED_AFTERPARENT, or taken from a WM_DPICHANGED forwarded
    // to the banner. Off, the banner keeps the fixed look above at every DPI. Before
    // creation it applies from CreateBanner on; after, the banner takes its new height
    // (keeping its width) and repaints at once.
    void EnableAdaptiveLayout(bool bEnable);
    bool IsAdaptiveLayout() const { return m_bAdaptiveLayout; }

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

    // The handlers every banner class maps (ON_QMX_BANNER_MESSAGES). WM_PRINTCLIENT: the
    // whole banner into the context in wParam, which is left as it was; 0.
    LRESULT OnPrintClient(WPARAM wParam, LPARAM lParam);
    // WM_SETTINGCHANGE and WM_SYSCOLORCHANGE: repaints at once; 0.
    LRESULT OnSystemChange(WPARAM wParam, LPARAM lParam);
    // WM_DPICHANGED (the new DPI in wParam, as a host forwards it) and
    // WM_DPICHANGED_AFTERPARENT (the window's DPI is read again): the adaptive layout takes
    // the DPI, its new height and repaints; nothing without adaptive layout. 0.
    LRESULT OnDpiChanged(WPARAM wParam, LPARAM lParam);

protected:
    // WM_DESTROY for derived classes: releases the font; the banner is no longer created.
    virtual void OnDestroy() = 0;
    // Measures the text in the banner's font into m_nTextWidth; false before creation.
    bool CalculateTextSize();

    // Holds the bitmap a loader gave and its larger variant, if any (replacing those held),
    // and marks it for painting.
    void takeBitmap(HBITMAP hBitmap, HBITMAP hLargeBitmap = nullptr);
    // The larger variant of the picture nBitmapId in hModule (LARGE_PICTURE_OFFSET); null,
    // without a record, when the module has none.
    static HBITMAP loadLargeBitmap(HINSTANCE hModule, UINT nBitmapId);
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
    bool m_bAdaptiveLayout = false;
    UINT m_nDpi = USER_DEFAULT_SCREEN_DPI;  // the adaptive layout's
    qmx::CQMXGdiHandle m_hLargeBitmap;     // the picture's larger variant (owned), if any

private:
    // The sizes that painting and sizing use: the fixed geometry members, or those scaled
    // to m_nDpi with adaptive layout.
    struct Metrics
    {
        int nTextIndent;
        int nBitmapWidth;
        int nRightMargin;
        int nBannerHeight;
    };
    // The colours of a paint and whether it ends in a separator line (high contrast).
    struct Colours
    {
        COLORREF crBackground;
        COLORREF crText;
        bool bSeparator;
    };
    Metrics metrics() const;
    Colours paintColours() const;
    // Makes the banner font: the face and size requested (nPointSize tenths of a point at
    // the screen's resolution), or the adaptive layout's bold face at m_nDpi. Throws the
    // font record, naming site, when it cannot be made.
    void makeFont(int nPointSize, const CQMXWCharString& strFontName, const CQMXCallSite& site);
    // After a change of layout or DPI on a created banner: font, text width, height and an
    // immediate paint. Throws as makeFont.
    void applyLayout(const CQMXCallSite& site);
    // Lays out and draws the banner for rcPaint into dc (rectangles in the parent's client
    // coordinates, whose origin is the banner's); returns the bitmap cell.
    RECT draw(CDC& dc, const RECT& rcParent, const RECT& rcPaint, const Colours& colours);
    // The picture into its cell: as specified (DrawState) in the fixed left-to-right look,
    // otherwise through a source context, unflipped in a mirrored one, fitted to the cell
    // with adaptive layout.
    void drawPicture(CDC& dc, const RECT& rcCell, bool bMirrored);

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

// The message map entries of the banner's handlers for printing, system colours, high
// contrast and DPI changes, in every banner class's map.
#define ON_QMX_BANNER_MESSAGES()                            \
    ON_MESSAGE(WM_PRINTCLIENT, OnPrintClient)               \
    ON_MESSAGE(WM_SETTINGCHANGE, OnSystemChange)            \
    ON_MESSAGE(WM_SYSCOLORCHANGE, OnSystemChange)           \
    ON_MESSAGE(WM_DPICHANGED, OnDpiChanged)                 \
    ON_MESSAGE(WM_DPICHANGED_AFTERPARENT, OnDpiChanged)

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
