/*
 * Shows a banner across the top of a parent window: one line of text on the left and a picture on
 * the right. CreateBanner() loads the picture and then has Create() choose colours, make the font,
 * place the window and measure the text. Painting and printing share draw(), which takes its sizes
 * from metrics(). With the adaptive layout on, those sizes and the font follow the DPI, and a DPI
 * change runs applyLayout() to rebuild them. m_bCreated is true from successful creation until the
 * window is destroyed, and the handlers do nothing useful without it.
 */
#include "qmx_window_banner.h"

#include "qmx_call_frame.h"

#include <strsafe.h>

#include <algorithm>

#define QMX_BANNER_SITE(szMethodName) QMX_SITE(L"CQMXBanner", szMethodName)

namespace
{
const int kBannerPointSize = 112;  // tenths of a point
const wchar_t* const kBannerFontName = L"Microsoft Sans Serrif Bold";
// The face the fixed look's name means (that name exists nowhere, so the system falls back
// to a regular face); the adaptive layout asks for it in bold.
const wchar_t* const kAdaptiveFontName = L"Microsoft Sans Serif";
const DWORD kBannerStyle = WS_CHILD | WS_VISIBLE;
const UINT kBannerId = 12345;
const UINT kBitmapFileFlags = LR_LOADFROMFILE | LR_DEFAULTSIZE | LR_CREATEDIBSECTION;
// One line at the bottom, the text as written: the same text that is measured.
const UINT kTextFormat = DT_SINGLELINE | DT_BOTTOM | DT_NOPREFIX;

// The low 32 bits of a handle or an address, as the records' "0x%x" shows them.
unsigned int lowBits(const void* pValue)
{
    return static_cast<unsigned int>(reinterpret_cast<UINT_PTR>(pValue));
}

// The DPI of a window: GetDpiForWindow where the system has it (Windows 10 1607 on), else
// the vertical resolution of the window's context.
UINT dpiOf(HWND hWnd)
{
    using PfnGetDpiForWindow = UINT(WINAPI*)(HWND);
    // Looked up at run time because a direct import would keep the program from loading on systems
    // without the function. The static keeps the result, so the search is made once.
    static const auto pfnGetDpiForWindow = reinterpret_cast<PfnGetDpiForWindow>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    // The function also answers 0 for a window handle that is not valid, which leads to the same
    // fallback as a missing function.
    const UINT nDpi = pfnGetDpiForWindow ? pfnGetDpiForWindow(hWnd) : 0;
    if (nDpi != 0)
    {
        return nDpi;
    }
    CWnd window;  // borrows the handle
    window.m_hWnd = hWnd;
    const CClientDC dc(&window);
    // The handle must be taken out again before the function ends, because the CWnd destructor
    // destroys a window that is still attached. The device context keeps its own copy of the
    // handle for its release.
    window.m_hWnd = nullptr;
    const int nResolution = GetDeviceCaps(dc.m_hDC, LOGPIXELSY);
    return nResolution > 0 ? static_cast<UINT>(nResolution) : USER_DEFAULT_SCREEN_DPI;
}

bool highContrastOn()
{
    HIGHCONTRASTW highContrast{};
    // Windows checks cbSize and refuses the call without it. A refused call counts as high
    // contrast off.
    highContrast.cbSize = sizeof(highContrast);
    return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(highContrast), &highContrast, 0) &&
           (highContrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}
}

IMPLEMENT_DYNAMIC(CQMXBanner, CStatic)

BEGIN_MESSAGE_MAP(CQMXBanner, CStatic)
    ON_WM_DESTROY()
    ON_WM_PAINT()
    ON_WM_GETMINMAXINFO()
    ON_QMX_BANNER_MESSAGES()
END_MESSAGE_MAP()

CQMXBanner::CQMXBanner(const CQMXWCharString& strResourceDll)
{
    throwUnlessBuilt(qmx::traced(QMX_BANNER_SITE(L"Constructor"), [&] {
        QMX_MANAGE_MODULE_STATE();
        m_pGraphics = std::make_unique<CQMXGraphics>(strResourceDll);
        // A library that is not loaded yet is no error here: Create() tries again with ReloadDll()
        // and raises the exception if that fails too.
        m_bGraphicsLoaded = m_pGraphics->isLoaded();
        if (m_bGraphicsLoaded)
        {
            m_crBackground = m_pGraphics->m_crMastheadBk;
            m_crText = m_pGraphics->m_crMastheadText;
        }
    }));
}

CQMXBanner::~CQMXBanner()
{
    // Released here by hand, not left to the members' own destructors, so that the work happens
    // inside the trace.
    qmx::traced(QMX_BANNER_SITE(L"Destructor"), [&] {
        m_pGraphics.reset();
        m_hBitmap.reset();
        m_hLargeBitmap.reset();
    });
}

// Turns a failed trace into an exception, since a constructor has no return value with which to
// report it.
void CQMXBanner::throwUnlessBuilt(bool bBuilt)
{
    if (!bBuilt)
    {
        throw CQMXUnhandledExceptionException(GetLastError(), QMX_HERE, OutputText, false, false);
    }
}

void CQMXBanner::SetBackgroundColor(COLORREF crColor)
{
    m_crBackground = crColor;
    // Keeps Create() from replacing the colour with the masthead colour. Nothing is redrawn here,
    // so a visible banner shows the new colour at its next paint.
    m_bBkColorSet = true;
}

void CQMXBanner::SetTextColor(COLORREF crColor)
{
    m_crText = crColor;
    // Guards the text colour in Create() in the same way. Under high contrast, paintColours()
    // passes over both colours.
    m_bTextColorSet = true;
}

int CQMXBanner::GetMinimumBannerWidth()
{
    return qmx::traced(QMX_BANNER_SITE(L"GetMinimumBannerWidth"), -1, [&] {
        const Metrics sizes = metrics();
        // The text width is already in pixels of the current font, so it is not scaled; the other
        // three come from metrics(). Text of 200, margin 10, picture 50 and indent 20 need 280.
        // Without a window the answer is -1.
        return m_bCreated ? m_nTextWidth + sizes.nRightMargin + sizes.nBitmapWidth + sizes.nTextIndent : -1;
    });
}

int CQMXBanner::GetMinimumBannerHeight()
{
    return qmx::traced(QMX_BANNER_SITE(L"GetMinimumBannerHeight"), -1, [&] {
        return m_bCreated ? metrics().nBannerHeight : -1;
    });
}

// The members hold sizes for 96 DPI and must stay unscaled, because the adaptive layout scales
// them afresh at each call. The fixed look returns them as they are.
CQMXBanner::Metrics CQMXBanner::metrics() const
{
    if (!m_bAdaptiveLayout)
    {
        return { m_nTextIndent, m_nBitmapWidth, m_nRightMargin, m_nBannerHeight };
    }
    const int nDpi = static_cast<int>(m_nDpi);
    // MulDiv rounds to the nearest pixel: 15 pixels at 120 DPI are 18.75 and become 19, while at
    // 96 DPI a size stays unchanged.
    const auto scaled = [nDpi](int nPixels) { return MulDiv(nPixels, nDpi, USER_DEFAULT_SCREEN_DPI); };
    return { scaled(m_nTextIndent), scaled(m_nBitmapWidth), scaled(m_nRightMargin), scaled(m_nBannerHeight) };
}

CQMXBanner::Colours CQMXBanner::paintColours() const
{
    if (highContrastOn())
    {
        // The system colours are read at each paint, so a redraw is enough to follow a new colour
        // scheme. The true asks draw() for a separator line, as the banner may now have the same
        // background as the window below it.
        return { GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_WINDOWTEXT), true };
    }
    return { m_crBackground, m_crText, false };
}

// The adaptive layout ignores strFontName and asks for its own face in bold. The point size is in
// tenths of a point in both cases.
void CQMXBanner::makeFont(int nPointSize, const CQMXWCharString& strFontName, const CQMXCallSite& site)
{
    bool bMade = false;
    if (!m_bAdaptiveLayout)
    {
        bMade = m_font.CreatePointFont(nPointSize, strFontName.getText(), nullptr);
    }
    else
    {
        LOGFONTW font{};
        // 720 is 72 points to the inch times ten, for tenths of a point. The negative sign asks
        // for a character height without the internal leading. A size of 112 gives -15 at 96 DPI
        // and -22 at 144 DPI.
        font.lfHeight = -MulDiv(nPointSize, static_cast<int>(m_nDpi), 720);
        font.lfWeight = FW_BOLD;
        StringCchCopyW(font.lfFaceName, LF_FACESIZE, kAdaptiveFontName);
        bMade = m_font.CreateFontIndirect(&font);
    }
    if (!bMade)
    {
        // Names the face that was really asked for, which in the adaptive layout is not the
        // caller's.
        throw CQMXBannerCreatePointFontException(nPointSize, m_bAdaptiveLayout ? kAdaptiveFontName : strFontName, site);
    }
}

void CQMXBanner::EnableAdaptiveLayout(bool bEnable)
{
    qmx::traced(QMX_BANNER_SITE(L"EnableAdaptiveLayout"), [&] {
        // Setting the same state again returns early and so spares a new font and a redraw.
        if (bEnable == m_bAdaptiveLayout)
        {
            return;
        }
        m_bAdaptiveLayout = bEnable;
        // Before creation the flag alone is enough, because Create() reads it and takes the DPI
        // from the parent.
        if (m_bCreated)
        {
            m_nDpi = dpiOf(m_hWnd);
            applyLayout(QMX_BANNER_SITE(L"EnableAdaptiveLayout"));
        }
    });
}

// The order matters: the font depends on m_nDpi, the text width on the font, and the redraw on
// both. Callers must therefore set m_nDpi first.
void CQMXBanner::applyLayout(const CQMXCallSite& site)
{
    makeFont(kBannerPointSize, CQMXWCharString(kBannerFontName), site);
    CalculateTextSize();
    RECT rcWindow{};
    GetWindowRect(&rcWindow);
    // The banner keeps its width and position; only the height follows the new metrics.
    SetWindowPos(nullptr, 0, 0, rcWindow.right - rcWindow.left, metrics().nBannerHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

LRESULT CQMXBanner::OnDpiChanged(WPARAM wParam, LPARAM)
{
    qmx::traced(QMX_BANNER_SITE(L"OnDpiChanged"), [&] {
        if (!m_bAdaptiveLayout || !m_bCreated)
        {
            return;
        }
        // WM_DPICHANGED carries the DPI; WM_DPICHANGED_AFTERPARENT carries none (0).
        const UINT nDpi = HIWORD(wParam) != 0 ? HIWORD(wParam) : dpiOf(m_hWnd);
        // A message that repeats the current DPI changes nothing, so a DPI change announced twice
        // rebuilds the layout once.
        if (nDpi != 0 && nDpi != m_nDpi)
        {
            m_nDpi = nDpi;
            applyLayout(QMX_BANNER_SITE(L"OnDpiChanged"));
        }
    });
    return 0;
}

LRESULT CQMXBanner::OnSystemChange(WPARAM, LPARAM)
{
    qmx::traced(QMX_BANNER_SITE(L"OnSystemChange"), [&] {
        if (m_bCreated)
        {
            // The paint that follows calls paintColours() again, which is where new system colours
            // and the high contrast state are picked up.
            RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        }
    });
    // Not passed on: a static control paints its own text at once on WM_SYSCOLORCHANGE.
    return 0;
}

// Measures the text with the banner's font and stores the width for draw() and
// GetMinimumBannerWidth(). It needs the window for its device context, so it returns false and
// keeps the old width when there is none.
bool CQMXBanner::CalculateTextSize()
{
    return qmx::traced(QMX_BANNER_SITE(L"CalculateTextSize"), false, [&] {
        if (!m_bCreated)
        {
            return false;
        }
        CClientDC dc(this);
        if (m_font.GetSafeHandle())
        {
            dc.SelectObject(&m_font);
        }
        m_nTextWidth = dc.GetTextExtent(m_strText.getText(), static_cast<int>(m_strText.getLength())).cx;
        return true;
    });
}

void CQMXBanner::OnGetMinMaxInfo(MINMAXINFO* lpMMI)
{
    qmx::traced(QMX_BANNER_SITE(L"OnGetMinMaxInfo"), [&] {
        if (m_bCreated && lpMMI)
        {
            lpMMI->ptMinTrackSize.x = GetMinimumBannerWidth();
            lpMMI->ptMinTrackSize.y = GetMinimumBannerHeight();
        }
        // Default() passes on the message being handled, with the same structure, so the standard
        // handling sees the minimum sizes set above. It runs even when they were not set.
        Default();
    });
}

CWnd* CQMXBanner::createdParent()
{
    // Null before creation and after destruction, which the callers take as the sign to do
    // nothing.
    return m_bCreated ? GetParent() : nullptr;
}

// The arguments are ignored: the width comes from the parent and the height from metrics().
void CQMXBanner::ReSize(UINT, int, int)
{
    qmx::traced(QMX_BANNER_SITE(L"OnSize"), [&] {
        CWnd* pParent = createdParent();
        if (!pParent)
        {
            return;
        }
        RECT rcParent{};
        pParent->GetWindowRect(&rcParent);
        SetWindowPos(nullptr, 0, 0, rcParent.right - rcParent.left, metrics().nBannerHeight, SWP_NOMOVE);
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    });
}

void CQMXBanner::OnPaint()
{
    qmx::traced(QMX_BANNER_SITE(L"OnPaint"), [&] {
        CWnd* pParent = createdParent();
        if (!pParent)
        {
            return;
        }
        RECT rcParent{};
        pParent->GetClientRect(&rcParent);
        const Colours colours = paintColours();
        CPaintDC dc(this);
        // m_rcBitmap is the picture cell of the last paint. It is cleared first because the
        // picture moves with the parent's right edge; draw() then returns the new cell for the
        // next paint.
        dc.FillSolidRect(&m_rcBitmap, colours.crBackground);
        CalculateTextSize();
        m_rcBitmap = draw(dc, rcParent, dc.m_ps.rcPaint, colours);
    });
}

LRESULT CQMXBanner::OnPrintClient(WPARAM wParam, LPARAM)
{
    const HDC hDC = reinterpret_cast<HDC>(wParam);
    // The context belongs to the sender, and draw() leaves its own font, colours and stretch mode
    // in it. The saved state undoes that; 0 means that saving failed, and then nothing is drawn.
    const int nSavedState = SaveDC(hDC);
    qmx::traced(QMX_BANNER_SITE(L"OnPrintClient"), [&] {
        CWnd* pParent = createdParent();
        if (!pParent || nSavedState == 0)
        {
            return;
        }
        RECT rcParent{};
        pParent->GetClientRect(&rcParent);
        RECT rcClient{};
        GetClientRect(&rcClient);
        CDC dc(hDC);
        CalculateTextSize();
        // The whole client area is drawn, as there is no update region here. The returned cell is
        // dropped, because m_rcBitmap describes what the window itself shows.
        draw(dc, rcParent, rcClient, paintColours());
    });
    if (nSavedState != 0)
    {
        // Placed after the traced block, so the early returns inside that block still reach it.
        RestoreDC(hDC, nSavedState);
    }
    return 0;
}

// Paints background, separator, text and picture, in that order, and leaves out text or picture
// that rcPaint does not touch. Returns the picture cell even when no picture was drawn, so that
// OnPaint() can remember it.
RECT CQMXBanner::draw(CDC& dc, const RECT& rcParent, const RECT& rcPaint, const Colours& colours)
{
    const Metrics sizes = metrics();
    const LONG lTop = rcParent.top;
    const LONG lBottom = lTop + sizes.nBannerHeight;
    const RECT rcText = { rcParent.left, lTop, rcParent.left + sizes.nTextIndent + m_nTextWidth, lBottom };
    // The cell is measured from the parent's right edge: with right 400, margin 10 and picture
    // width 50 it runs from 340 to 390.
    const LONG lBitmapLeft = rcParent.right - sizes.nRightMargin - sizes.nBitmapWidth;
    const RECT rcCell = { lBitmapLeft, lTop, rcParent.right - sizes.nRightMargin, lBottom };
    // In a mirrored context the same logical coordinates run from the right, so the rectangles
    // need no change; only the text flags and the picture need special care.
    const bool bMirrored = (GetLayout(dc.m_hDC) & LAYOUT_RTL) != 0;

    // The fill leaves the context's background colour set, so the text is drawn on cells
    // of the background colour.
    dc.FillSolidRect(&rcPaint, colours.crBackground);
    LONG lTextBottom = lBottom;
    if (colours.bSeparator)
    {
        RECT rcClient{};
        GetClientRect(&rcClient);
        const RECT rcSeparator = { rcClient.left, lBottom - 1, rcClient.right, lBottom };
        dc.FillSolidRect(&rcSeparator, colours.crText);
        // The separator's fill has made the text colour the background colour as well. Without
        // this line the text would stand on cells of its own colour and be unreadable.
        dc.SetBkColor(colours.crBackground);
        // The text is aligned to the bottom, so it moves up by one pixel to stay clear of the
        // separator.
        lTextBottom = lBottom - 1;
    }
    RECT rcOverlap{};
    if (IntersectRect(&rcOverlap, &rcPaint, &rcText))
    {
        dc.SetTextColor(colours.crText);
        if (m_font.GetSafeHandle())
        {
            dc.SelectObject(&m_font);
        }
        // The drawing rectangle reaches to the parent's right edge, beyond the measured text.
        // rcText serves only to decide whether the text has to be painted.
        RECT rcDraw = { rcParent.left + sizes.nTextIndent, lTop, rcParent.right, lTextBottom };
        dc.DrawText(m_strText.getText(), static_cast<int>(m_strText.getLength()), &rcDraw,
                    kTextFormat | (bMirrored ? DT_RTLREADING : 0));
    }
    if (IntersectRect(&rcOverlap, &rcPaint, &rcCell) && m_bBitmapLoaded)
    {
        drawPicture(dc, rcCell, bMirrored);
    }
    return rcCell;
}

// The fixed look in an unmirrored context goes through DrawState. The other cases copy through a
// memory context, which allows for mirroring and scaling.
void CQMXBanner::drawPicture(CDC& dc, const RECT& rcCell, bool bMirrored)
{
    const int nCellWidth = rcCell.right - rcCell.left;
    const int nCellHeight = rcCell.bottom - rcCell.top;
    if (!m_bAdaptiveLayout && !bMirrored)
    {
        dc.DrawState(POINT{ rcCell.left, rcCell.top }, SIZE{ nCellWidth, nCellHeight },
                     static_cast<HBITMAP>(m_hBitmap.get()), DST_BITMAP);
        return;
    }
    // The large picture is used when the cell has grown beyond the unscaled width. For a width of
    // 50, the cell is 50 at 96 DPI and takes the normal picture; at 120 DPI it is 63 and takes the
    // large one, if there is one.
    const bool bLarge = m_bAdaptiveLayout && nCellWidth > m_nBitmapWidth && m_hLargeBitmap.valid();
    const HGDIOBJ hPicture = bLarge ? m_hLargeBitmap.get() : m_hBitmap.get();
    BITMAP picture{};
    const qmx::CQMXMemoryDCHandle source(CreateCompatibleDC(dc.m_hDC));
    if (!GetObjectW(hPicture, sizeof(picture), &picture) || !source)
    {
        return;
    }
    // The previous bitmap is put back at the end, because a bitmap can be selected into one
    // context at a time and must be free for the next paint.
    const HGDIOBJ hPrevious = SelectObject(source.get(), hPicture);
    // A source context that is made right to left after its bitmap is selected draws the
    // bitmap unflipped into a mirrored context, at the exact place.
    if (bMirrored)
    {
        SetLayout(source.get(), LAYOUT_RTL);
    }
    // The adaptive layout fits the whole picture to the cell; the fixed look draws its top
    // left part, at most the cell, as DrawState does.
    const int nSourceWidth = m_bAdaptiveLayout ? picture.bmWidth : std::min<int>(nCellWidth, picture.bmWidth);
    // Example for the fixed look: a picture 60 wide in a cell 50 wide gives a source width of 50.
    // Mirrored, the source then starts at 60 - 50 = 10; unmirrored, at 0.
    const int nSourceHeight = m_bAdaptiveLayout ? picture.bmHeight : std::min<int>(nCellHeight, picture.bmHeight);
    // In a right-to-left source the left part of the picture lies at its logical end.
    const int nSourceLeft = bMirrored ? picture.bmWidth - nSourceWidth : 0;
    // Equal sizes are copied pixel for pixel, which keeps the picture sharp; the fixed look is not
    // stretched at all.
    if (!m_bAdaptiveLayout || (nSourceWidth == nCellWidth && nSourceHeight == nCellHeight))
    {
        BitBlt(dc.m_hDC, rcCell.left, rcCell.top, nSourceWidth, nSourceHeight, source.get(), nSourceLeft, 0, SRCCOPY);
    }
    else
    {
        SetStretchBltMode(dc.m_hDC, HALFTONE);
        // Windows asks for the brush origin to be set again after HALFTONE is chosen, as brushes
        // may otherwise be misaligned.
        SetBrushOrgEx(dc.m_hDC, 0, 0, nullptr);
        StretchBlt(dc.m_hDC, rcCell.left, rcCell.top, nCellWidth, nCellHeight, source.get(), nSourceLeft, 0,
                   nSourceWidth, nSourceHeight, SRCCOPY);
    }
    SelectObject(source.get(), hPrevious);
}

// Clearing m_bCreated stops later painting and measuring and lets Create() build a window again.
// The bitmaps are kept, so they are still there for it.
void CQMXBanner::OnDestroy()
{
    m_font.DeleteObject();
    m_bCreated = false;
}

// Takes ownership of both bitmaps and replaces the earlier pair together, so that a large picture
// is not left beside a normal one it does not belong to. hLargeBitmap may be null.
void CQMXBanner::takeBitmap(HBITMAP hBitmap, HBITMAP hLargeBitmap)
{
    m_hBitmap.reset(hBitmap);
    m_hLargeBitmap.reset(hLargeBitmap);
    m_bBitmapLoaded = true;
}

HBITMAP CQMXBanner::loadLargeBitmap(HINSTANCE hModule, UINT nBitmapId)
{
    // Resource IDs have 16 bits. A sum above 0xFFFF would be cut off by MAKEINTRESOURCEW and could
    // name a different picture, so it counts as no large picture. A null result is no error:
    // drawPicture() then scales the normal one.
    const UINT nLargeId = LOWORD(nBitmapId) + LARGE_PICTURE_OFFSET;
    return hModule && nLargeId <= 0xFFFF ? LoadBitmapW(hModule, MAKEINTRESOURCEW(nLargeId)) : nullptr;
}

// The common part of the CreateBanner() overloads. The callable loads the picture and throws the
// exception that fits its source, so a failed load ends the work before Create() makes a window.
template <typename LoadBitmap>
bool CQMXBanner::createWith(const CQMXWCharString& strText, HWND hParent, LoadBitmap&& loadBitmap)
{
    QMX_MANAGE_MODULE_STATE();
    const bool bCreated = qmx::traced(QMX_BANNER_SITE(L"CreateBanner"), false, [&] {
        m_pParent = CWnd::FromHandle(hParent);
        if (!m_pParent)
        {
            throw CQMXBannerParentWindowNULL(QMX_BANNER_SITE(L"CreateBanner"));
        }
        loadBitmap();
        if (!Create(strText, kBannerPointSize, CQMXWCharString(kBannerFontName)))
        {
            throw CQMXBannerCannotCreateException(strText, QMX_BANNER_SITE(L"CreateBanner"));
        }
        return true;
    });
    // FromHandle() may return a temporary object that MFC deletes later, so the pointer must not
    // outlive the call. It is cleared outside the trace, after a failure as well.
    m_pParent = nullptr;
    return bCreated;
}

bool CQMXBanner::CreateBanner(const CQMXWCharString& strText, UINT nBitmapId, HWND hParent)
{
    return createWith(strText, hParent, [&] {
        if (!SetBannerBitmap(nBitmapId))
        {
            throw CQMXBannerCannotSetBitmapException(nBitmapId, QMX_BANNER_SITE(L"CreateBanner"));
        }
    });
}

// Loading from a module can also bring the larger picture for high DPI, which SetBannerBitmap()
// looks for under an ID derived from this one.
bool CQMXBanner::CreateBanner(const CQMXWCharString& strText, HINSTANCE const hModule, UINT nBitmapId, HWND hParent)
{
    return createWith(strText, hParent, [&] {
        if (!SetBannerBitmap(hModule, nBitmapId))
        {
            throw CQMXBannerCannotSetBitmapException(nBitmapId, hModule, QMX_BANNER_SITE(L"CreateBanner"));
        }
    });
}

bool CQMXBanner::CreateBanner(const CQMXWCharString& strText, const CQMXWCharString& strBitmapFile, HWND hParent)
{
    return createWith(strText, hParent, [&] {
        if (!SetBannerBitmap(strBitmapFile))
        {
            throw CQMXBannerCannotSetBitmapException(strBitmapFile, QMX_BANNER_SITE(L"CreateBanner"));
        }
    });
}

bool CQMXBanner::Create(const CQMXWCharString& strText, const int& nPointSize, const CQMXWCharString& strFontName)
{
    return qmx::traced(QMX_BANNER_SITE(L"Create"), false, [&] {
        // Second chance for a library that could not be loaded in the constructor.
        if (!m_bGraphicsLoaded && m_pGraphics)
        {
            m_bGraphicsLoaded = m_pGraphics->ReloadDll();
        }
        if (!m_bGraphicsLoaded || !m_pGraphics)
        {
            throw CQMXBannerCommonDLLNotLoadedException(QMX_BANNER_SITE(L"Create"));
        }
        // Read again from the graphics object, because the library may have been loaded just now
        // and the constructor then had no colours to copy. Colours from the setters win.
        if (!m_bBkColorSet)
        {
            m_crBackground = m_pGraphics->m_crMastheadBk;
        }
        if (!m_bTextColorSet)
        {
            m_crText = m_pGraphics->m_crMastheadText;
        }
        // An existing banner keeps its text, font and window, and the call still answers true.
        // createWith() has already changed the picture by then.
        if (m_bCreated || !m_pParent || !strFontName.isValid())
        {
            return true;
        }
        if (m_bAdaptiveLayout)
        {
            // Taken from the parent, as the banner may have no window yet. It must come before
            // metrics() and makeFont(), which both use m_nDpi.
            m_nDpi = dpiOf(m_pParent->m_hWnd);
        }
        const Metrics sizes = metrics();
        RECT rcBanner{};
        m_pParent->GetClientRect(&rcBanner);
        rcBanner.bottom = rcBanner.top + sizes.nBannerHeight;
        m_strText = strText;
        makeFont(nPointSize, strFontName, QMX_BANNER_SITE(L"Create"));
        // A window that the banner took over when its class created it is placed where
        // CStatic::Create would make one.
        const BOOL bWindow =
            m_hWnd ? SetWindowPos(nullptr, rcBanner.left, rcBanner.top, rcBanner.right - rcBanner.left,
                                  rcBanner.bottom - rcBanner.top, SWP_NOZORDER | SWP_NOACTIVATE)
                   : CStatic::Create(strText.getText(), kBannerStyle, rcBanner, m_pParent, kBannerId);
        if (!bWindow)
        {
            throw CQMXBannerCreateFailedException(strText, kBannerStyle, rcBanner, m_pParent,
                                                  QMX_BANNER_SITE(L"Create"));
        }
        // Must be set before CalculateTextSize(), which refuses to measure without it. Until now,
        // paint messages sent during creation were ignored.
        m_bCreated = true;
        CalculateTextSize();
        ShowWindow(SW_SHOW);
        // The same cell that draw() works out, so the first paint has a valid rectangle to clear.
        m_rcBitmap = { rcBanner.right - sizes.nRightMargin - sizes.nBitmapWidth, rcBanner.top,
                       rcBanner.right - sizes.nRightMargin, rcBanner.bottom };
        return true;
    });
}

bool CQMXBanner::SetBannerBitmap(const CQMXWCharString& strBitmapFile)
{
    return qmx::traced(QMX_BANNER_SITE(L"SetBannerBitmap"), false, [&] {
        if (!strBitmapFile.isValid())
        {
            return false;
        }
        const HANDLE hLoaded = LoadImageW(nullptr, strBitmapFile.getText(), IMAGE_BITMAP, 0, 0, kBitmapFileFlags);
        if (!hLoaded)
        {
            return false;
        }
        // A file supplies a single picture, so the adaptive layout scales that one at higher DPI.
        takeBitmap(static_cast<HBITMAP>(hLoaded));
        return true;
    });
}

bool CQMXBanner::SetBannerBitmap(HINSTANCE const hModule, UINT nBitmapId)
{
    return qmx::traced(QMX_BANNER_SITE(L"SetBannerBitmap"), false, [&] {
        const HBITMAP hLoaded = LoadBitmapW(hModule, MAKEINTRESOURCEW(nBitmapId));
        // On failure the earlier picture stays in use, because takeBitmap() has not been reached.
        if (!hLoaded)
        {
            return false;
        }
        takeBitmap(hLoaded, loadLargeBitmap(hModule, nBitmapId));
        return true;
    });
}

CQMXBannerParentWindowNULL::CQMXBannerParentWindowNULL(const CQMXCallSite& site)
    : CQMXLogException1(L"Banner Parent window handle is NULL (or unable to be determined)", 0, ErrorCode,
                        site.szClassName, site.szMethodName, site.szSourceFile, site.ulLine, OutputText, false)
{
    honourWriteNow(true);
}

CQMXBannerCannotSetBitmapException::CQMXBannerCannotSetBitmapException(const CQMXWCharString& strBitmapFile,
                                                                       const CQMXCallSite& site)
    : CQMXLogException1(L"Cannot find bitmap file: %s", 0, ErrorCode, site.szClassName, site.szMethodName,
                        site.szSourceFile, site.ulLine, OutputText, false)
{
    formatMessage(orUnknown(strBitmapFile.getText()));
    honourWriteNow(true);
}

CQMXBannerCannotSetBitmapException::CQMXBannerCannotSetBitmapException(UINT nBitmapId, HINSTANCE hModule,
                                                                       const CQMXCallSite& site)
    : CQMXLogException1(L"Cannot set bitmap (ID = %d), resource DLL handle = 0x%x", 0, ErrorCode, site.szClassName,
                        site.szMethodName, site.szSourceFile, site.ulLine, OutputText, false)
{
    // The format reads two 32-bit values, so the handle is reduced to its low bits first; a 64-bit
    // pointer would not match "0x%x".
    formatMessage(static_cast<int>(nBitmapId), lowBits(hModule));
    honourWriteNow(true);
}

CQMXBannerCannotSetBitmapException::CQMXBannerCannotSetBitmapException(UINT nBitmapId, const CQMXCallSite& site)
    : CQMXLogException1(L"Cannot set bitmap (ID = %d) using graphics classes", 0, ErrorCode, site.szClassName,
                        site.szMethodName, site.szSourceFile, site.ulLine, OutputText, false)
{
    formatMessage(static_cast<int>(nBitmapId));
    honourWriteNow(true);
}

// Raised by createWith() when Create() answers false.
CQMXBannerCannotCreateException::CQMXBannerCannotCreateException(const CQMXWCharString& strText,
                                                                 const CQMXCallSite& site)
    : CQMXLogException1(L"Cannot create banner with text: %s", 0, ErrorCode, site.szClassName, site.szMethodName,
                        site.szSourceFile, site.ulLine, OutputText, false)
{
    formatMessage(orUnknown(strText.getText()));
    honourWriteNow(true);
}

// Raised after ReloadDll() has also failed, or when there is no graphics object.
CQMXBannerCommonDLLNotLoadedException::CQMXBannerCommonDLLNotLoadedException(const CQMXCallSite& site)
    : CQMXLogException1(L"Base (Common resource) DLL cannot be loaded", 0, ErrorCode, site.szClassName,
                        site.szMethodName, site.szSourceFile, site.ulLine, OutputText, false)
{
    honourWriteNow(true);
}

CQMXBannerCreatePointFontException::CQMXBannerCreatePointFontException(int nPointSize,
                                                                       const CQMXWCharString& strFontName,
                                                                       const CQMXCallSite& site)
    : CQMXLogException1(L"CreatePointFontFailed: font size = %d, font name = %s", 0, ErrorCode, site.szClassName,
                        site.szMethodName, site.szSourceFile, site.ulLine, OutputText, false)
{
    // The size is written in tenths of a point, so 112 in the record means 11.2 points.
    formatMessage(nPointSize, orUnknown(strFontName.getText()));
    honourWriteNow(true);
}

CQMXBannerCreateFailedException::CQMXBannerCreateFailedException(const CQMXWCharString& strText, DWORD dwStyle,
                                                                 const RECT& rect, const CWnd* pParent,
                                                                 const CQMXCallSite& site)
    : CQMXLogException1(L"CStatic::Create failed: banner text = [%s], window style = 0x%x, banner rectangle = "
                        L"[%d, %d, %d, %d], parent window = 0x%x",
                        0, ErrorCode, site.szClassName, site.szMethodName, site.szSourceFile, site.ulLine,
                        OutputText, false)
{
    // The rectangle is written as top, left, bottom, right, not in the order of the RECT fields. A
    // banner 400 wide and 60 high at the origin appears as [0, 0, 60, 400].
    formatMessage(orUnknown(strText.getText()), static_cast<unsigned int>(dwStyle), static_cast<int>(rect.top),
                  static_cast<int>(rect.left), static_cast<int>(rect.bottom), static_cast<int>(rect.right),
                  lowBits(pParent));
    honourWriteNow(true);
}
