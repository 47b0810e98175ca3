#include "qmx_window_banner.h"

#include "qmx_call_frame.h"

#define QMX_BANNER_SITE(szMethodName) QMX_SITE(L"CQMXBanner", szMethodName)

namespace
{
const int kBannerPointSize = 112;  // tenths of a point
const wchar_t* const kBannerFontName = L"Microsoft Sans Serrif Bold";
const DWORD kBannerStyle = WS_CHILD | WS_VISIBLE;
const UINT kBannerId = 12345;
const UINT kBitmapFileFlags = LR_LOADFROMFILE | LR_DEFAULTSIZE | LR_CREATEDIBSECTION;

// The low 32 bits of a handle or an address, as the records' "0x%x" shows them.
unsigned int lowBits(const void* pValue)
{
    return static_cast<unsigned int>(reinterpret_cast<UINT_PTR>(pValue));
}
}

IMPLEMENT_DYNAMIC(CQMXBanner, CStatic)

BEGIN_MESSAGE_MAP(CQMXBanner, CStatic)
    ON_WM_DESTROY()
    ON_WM_PAINT()
    ON_WM_GETMINMAXINFO()
END_MESSAGE_MAP()

CQMXBanner::CQMXBanner(const CQMXWCharString& strResourceDll)
{
    throwUnlessBuilt(qmx::traced(QMX_BANNER_SITE(L"Constructor"), [&] {
        QMX_MANAGE_MODULE_STATE();
        m_pGraphics = std::make_unique<CQMXGraphics>(strResourceDll);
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
    qmx::traced(QMX_BANNER_SITE(L"Destructor"), [&] {
        m_pGraphics.reset();
        m_hBitmap.reset();
    });
}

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
    m_bBkColorSet = true;
}

void CQMXBanner::SetTextColor(COLORREF crColor)
{
    m_crText = crColor;
    m_bTextColorSet = true;
}

int CQMXBanner::GetMinimumBannerWidth()
{
    return qmx::traced(QMX_BANNER_SITE(L"GetMinimumBannerWidth"), -1, [&] {
        return m_bCreated ? m_nTextWidth + m_nRightMargin + m_nBitmapWidth + m_nTextIndent : -1;
    });
}

int CQMXBanner::GetMinimumBannerHeight()
{
    return qmx::traced(QMX_BANNER_SITE(L"GetMinimumBannerHeight"), -1, [&] {
        return m_bCreated ? m_nBannerHeight : -1;
    });
}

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
        Default();
    });
}

CWnd* CQMXBanner::createdParent()
{
    return m_bCreated ? GetParent() : nullptr;
}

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
        SetWindowPos(nullptr, 0, 0, rcParent.right - rcParent.left, m_nBannerHeight, SWP_NOMOVE);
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
        const LONG lTop = rcParent.top;
        const LONG lBottom = lTop + m_nBannerHeight;

        CPaintDC dc(this);
        dc.FillSolidRect(&m_rcBitmap, m_crBackground);

        CalculateTextSize();
        const RECT rcText = { rcParent.left, lTop, rcParent.left + m_nTextIndent + m_nTextWidth, lBottom };
        const LONG lBitmapLeft = rcParent.right - m_nRightMargin - m_nBitmapWidth;
        const RECT rcCell = { lBitmapLeft, lTop, rcParent.right - m_nRightMargin, lBottom };

        const RECT rcPaint = dc.m_ps.rcPaint;
        dc.FillSolidRect(&rcPaint, m_crBackground);
        RECT rcOverlap{};
        if (IntersectRect(&rcOverlap, &rcPaint, &rcText))
        {
            dc.SetTextColor(m_crText);
            if (m_font.GetSafeHandle())
            {
                dc.SelectObject(&m_font);
            }
            RECT rcDraw = { rcParent.left + m_nTextIndent, lTop, rcParent.right, lBottom };
            dc.DrawText(m_strText.getText(), static_cast<int>(m_strText.getLength()), &rcDraw,
                        DT_SINGLELINE | DT_BOTTOM);
        }
        if (IntersectRect(&rcOverlap, &rcPaint, &rcCell) && m_bBitmapLoaded)
        {
            dc.DrawState(POINT{ lBitmapLeft, lTop }, SIZE{ m_nBitmapWidth, m_nBannerHeight },
                         static_cast<HBITMAP>(m_hBitmap.get()), DST_BITMAP);
        }
        m_rcBitmap = rcCell;
    });
}

void CQMXBanner::OnDestroy()
{
    m_font.DeleteObject();
    m_bCreated = false;
}

void CQMXBanner::takeBitmap(HBITMAP hBitmap)
{
    m_hBitmap.reset(hBitmap);
    m_bBitmapLoaded = true;
}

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
        if (!m_bGraphicsLoaded && m_pGraphics)
        {
            m_bGraphicsLoaded = m_pGraphics->ReloadDll();
        }
        if (!m_bGraphicsLoaded || !m_pGraphics)
        {
            throw CQMXBannerCommonDLLNotLoadedException(QMX_BANNER_SITE(L"Create"));
        }
        if (!m_bBkColorSet)
        {
            m_crBackground = m_pGraphics->m_crMastheadBk;
        }
        if (!m_bTextColorSet)
        {
            m_crText = m_pGraphics->m_crMastheadText;
        }
        if (m_bCreated || !m_pParent || !strFontName.isValid())
        {
            return true;
        }
        RECT rcBanner{};
        m_pParent->GetClientRect(&rcBanner);
        rcBanner.bottom = rcBanner.top + m_nBannerHeight;
        m_strText = strText;
        if (!m_font.CreatePointFont(nPointSize, strFontName.getText(), nullptr))
        {
            throw CQMXBannerCreatePointFontException(nPointSize, strFontName, QMX_BANNER_SITE(L"Create"));
        }
        if (!CStatic::Create(strText.getText(), kBannerStyle, rcBanner, m_pParent, kBannerId))
        {
            throw CQMXBannerCreateFailedException(strText, kBannerStyle, rcBanner, m_pParent,
                                                  QMX_BANNER_SITE(L"Create"));
        }
        m_bCreated = true;
        CalculateTextSize();
        ShowWindow(SW_SHOW);
        m_rcBitmap = { rcBanner.right - m_nRightMargin - m_nBitmapWidth, rcBanner.top,
                       rcBanner.right - m_nRightMargin, rcBanner.bottom };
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
        takeBitmap(static_cast<HBITMAP>(hLoaded));
        return true;
    });
}

bool CQMXBanner::SetBannerBitmap(HINSTANCE const hModule, UINT nBitmapId)
{
    return qmx::traced(QMX_BANNER_SITE(L"SetBannerBitmap"), false, [&] {
        const HBITMAP hLoaded = LoadBitmapW(hModule, MAKEINTRESOURCEW(nBitmapId));
        if (!hLoaded)
        {
            return false;
        }
        takeBitmap(hLoaded);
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

CQMXBannerCannotCreateException::CQMXBannerCannotCreateException(const CQMXWCharString& strText,
                                                                 const CQMXCallSite& site)
    : CQMXLogException1(L"Cannot create banner with text: %s", 0, ErrorCode, site.szClassName, site.szMethodName,
                        site.szSourceFile, site.ulLine, OutputText, false)
{
    formatMessage(orUnknown(strText.getText()));
    honourWriteNow(true);
}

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
    formatMessage(orUnknown(strText.getText()), static_cast<unsigned int>(dwStyle), static_cast<int>(rect.top),
                  static_cast<int>(rect.left), static_cast<int>(rect.bottom), static_cast<int>(rect.right),
                  lowBits(pParent));
    honourWriteNow(true);
}
