#pragma once

#include "zpk_banner.h"

// The object behind each window of the class "ZPKBanner" (zpk_banner_c.h): a product
// banner made when the window is created, over that very window, and deleted with it.
// Messages beside the product banner's: WM_CREATE (creation as createBanner does it),
// WM_SETTEXT, ZBM_SETPICTURE, ZBM_GETMINWIDTH, WM_STYLECHANGED (ZBS_ADAPTIVELAYOUT).
class CZPKBannerWindow : public CZPKBanner
{
public:
    // WM_NCCREATE of the class: makes the object of hWnd, which shows nPictureId once
    // created. False, with the records written, when it cannot be made. While the window
    // is being created, *pdwError (when given) receives the error of a failed creation.
    static bool attach(HWND hWnd, UINT nPictureId, DWORD* pdwError);

private:
    CZPKBannerWindow(UINT nPictureId, DWORD* pdwError);

    // The window's text as the banner's text.
    CQMXWCharString windowText() const;

    LRESULT OnCreate(WPARAM wParam, LPARAM lParam);
    LRESULT OnSetText(WPARAM wParam, LPARAM lParam);
    LRESULT OnSetPicture(WPARAM wParam, LPARAM lParam);
    LRESULT OnGetMinWidth(WPARAM wParam, LPARAM lParam);
    LRESULT OnStyleChanged(WPARAM wParam, LPARAM lParam);
    void PostNcDestroy() override;

    UINT m_nPictureId;
    DWORD* m_pdwError;  // during creation only

    DECLARE_MESSAGE_MAP()
};
