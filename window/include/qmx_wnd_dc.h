#pragma once

#include "qmx_wnd_gdi_object.h"

class CWnd;

// Drawing on a device context. A plain CDC borrows the context it is given; CPaintDC and
// CClientDC own theirs. Each operation is the platform's on m_hDC, with its result.
class QMX_WINDOW_API CDC : public CObject
{
    DECLARE_DYNAMIC(CDC)
public:
    CDC() noexcept = default;
    explicit CDC(HDC hDC) noexcept : m_hDC(hDC) {}
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    HDC GetSafeHdc() const noexcept;

    // Fills the rectangle with the colour and leaves the context's background colour set
    // to it, exactly, in a mirrored (right-to-left) context too. Nothing for a null
    // rectangle.
    void FillSolidRect(const RECT* lpRect, COLORREF crColor) noexcept;
    // The previous colour, CLR_INVALID on failure.
    COLORREF SetTextColor(COLORREF crColor) noexcept;
    COLORREF SetBkColor(COLORREF crColor) noexcept;
    // These two are declared by the names <windows.h> makes of DrawText and DrawState
    // under UNICODE, so that they are the same in every includer (without UNICODE a
    // caller writes the W names).
    // DrawTextW: nCount -1 for a terminated text. The height of the text (with DT_BOTTOM or
    // DT_VCENTER the distance from the rectangle's top to the text's bottom); 0 on failure
    // or for a null text, which draws nothing.
    int DrawTextW(const wchar_t* szText, int nCount, RECT* lpRect, UINT nFormat) noexcept;
    // Draws the bitmap with DrawStateW and DST_BITMAP (added to nFlags) at pt, size.
    BOOL DrawStateW(POINT pt, SIZE size, HBITMAP hBitmap, UINT nFlags, HBRUSH hBrush = nullptr) noexcept;
    // Selects the object (or handle) and returns the handle it replaced, null on failure
    // or for a null object. The owning contexts put back what was selected before they
    // release their context, so an object may be deleted after its context is gone.
    HGDIOBJ SelectObject(const CGdiObject* pObject) noexcept;
    HGDIOBJ SelectObject(HGDIOBJ hObject) noexcept;
    // The width and height of the text's first nCount characters in the selected font;
    // 0 x 0 on failure, for a null text or a negative count.
    SIZE GetTextExtent(const wchar_t* szText, int nCount) const noexcept;

    HDC m_hDC = nullptr;
};
