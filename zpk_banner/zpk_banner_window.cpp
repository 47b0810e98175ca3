/*
 * Binds a banner object to an existing window and runs it through that window's messages. attach
 * comes first: it makes the object and subclasses the window. OnCreate then builds the banner from
 * the window's text and style, later messages change its title, picture or layout, and
 * PostNcDestroy deletes the object. During creation, errors travel back through m_pdwError.
 */
#include "zpk_banner_window.h"

#include "zpk_banner_c.h"

#include "qmx_call_frame.h"

#include <memory>
#include <vector>

#define ZPK_BANNER_WINDOW_SITE(szMethodName) QMX_SITE(L"CZPKBannerWindow", szMethodName)

static_assert(ZPK_BANNER_LARGE_PICTURE_OFFSET == CQMXBanner::LARGE_PICTURE_OFFSET, "one offset for both interfaces");

BEGIN_MESSAGE_MAP(CZPKBannerWindow, CZPKBanner)
    ON_MESSAGE(WM_CREATE, OnCreate)
    ON_MESSAGE(WM_SETTEXT, OnSetText)
    ON_MESSAGE(ZBM_SETPICTURE, OnSetPicture)
    ON_MESSAGE(ZBM_GETMINWIDTH, OnGetMinWidth)
    ON_MESSAGE(WM_STYLECHANGED, OnStyleChanged)
END_MESSAGE_MAP()

CZPKBannerWindow::CZPKBannerWindow(UINT nPictureId, DWORD* pdwError)
    : m_nPictureId(nPictureId), m_pdwError(pdwError)
{
}

bool CZPKBannerWindow::attach(HWND hWnd, UINT nPictureId, DWORD* pdwError)
{
    const bool bAttached = qmx::guarded(ZPK_BANNER_WINDOW_SITE(L"attach"), false, [&] {
        // Until the subclassing has succeeded no window would delete the object, so this pointer
        // frees it on failure.
        std::unique_ptr<CZPKBannerWindow> pBanner(new CZPKBannerWindow(nPictureId, pdwError));
        if (!pBanner->SubclassWindow(hWnd))
        {
            return false;
        }
        pBanner.release();  // deleted with its window (PostNcDestroy)
        return true;
    });
    if (!bAttached && pdwError)
    {
        *pdwError = GetLastError();
    }
    return bAttached;
}

CQMXWCharString CZPKBannerWindow::windowText() const
{
    // One element beyond the length holds the terminator: a title of 5 characters gets 6, and an
    // empty one still gets 1.
    std::vector<wchar_t> text(static_cast<size_t>(GetWindowTextLengthW(m_hWnd)) + 1, L'\0');
    GetWindowText(text.data(), static_cast<int>(text.size()));
    return CQMXWCharString(text.data());
}

LRESULT CZPKBannerWindow::OnCreate(WPARAM, LPARAM lParam)
{
    const auto* pCreate = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    const bool bCreated = qmx::guarded(ZPK_BANNER_WINDOW_SITE(L"OnCreate"), false, [&] {
        EnableAdaptiveLayout((pCreate->style & ZBS_ADAPTIVELAYOUT) != 0);
        return createBanner(windowText(), static_cast<CZPKGraphics::ZPK_RESOURCE_IDS>(m_nPictureId),
                            pCreate->hwndParent);
    });
    if (!bCreated && m_pdwError)
    {
        *m_pdwError = GetLastError();
    }
    // The variable behind the pointer belongs to the code creating the window and may be gone
    // afterwards, so no later message may write through it.
    m_pdwError = nullptr;
    // A result of -1 makes the system destroy the window and the creating call return null.
    return bCreated ? 0 : -1;
}

LRESULT CZPKBannerWindow::OnSetText(WPARAM, LPARAM)
{
    // The default processing has to store the new text first; windowText would otherwise read the
    // old title.
    const LRESULT lResult = Default();
    qmx::traced(ZPK_BANNER_WINDOW_SITE(L"OnSetText"), [&] {
        if (lResult && m_bCreated)
        {
            m_strText = windowText();
            CalculateTextSize();
            RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        }
    });
    return lResult;
}

LRESULT CZPKBannerWindow::OnSetPicture(WPARAM wParam, LPARAM)
{
    return qmx::traced(ZPK_BANNER_WINDOW_SITE(L"OnSetPicture"), false, [&] {
        // A created banner's CreateBanner loads only the new picture, keeping the one shown
        // when that fails.
        if (!m_bCreated || !CreateBanner(m_strText, static_cast<UINT>(wParam), ::GetParent(m_hWnd)))
        {
            return false;
        }
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        return true;
    });
}

LRESULT CZPKBannerWindow::OnGetMinWidth(WPARAM, LPARAM)
{
    return GetMinimumBannerWidth();
}

LRESULT CZPKBannerWindow::OnStyleChanged(WPARAM wParam, LPARAM lParam)
{
    // For GWL_EXSTYLE, styleNew holds extended styles, in which the bit 0x0001 has another
    // meaning.
    if (static_cast<int>(wParam) == GWL_STYLE)
    {
        EnableAdaptiveLayout((reinterpret_cast<const STYLESTRUCT*>(lParam)->styleNew & ZBS_ADAPTIVELAYOUT) != 0);
    }
    return 0;
}

void CZPKBannerWindow::PostNcDestroy()
{
    // No member may be touched after this line.
    delete this;
}
