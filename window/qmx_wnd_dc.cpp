/*
 * Forwards drawing calls to GDI on m_hDC, and turns a null text, object or rectangle into an empty
 * result or no drawing.
 */
#include "qmx_wnd_dc.h"

IMPLEMENT_DYNAMIC(CDC, CObject)

HDC CDC::GetSafeHdc() const noexcept
{
    return m_hDC;
}

void CDC::FillSolidRect(const RECT* lpRect, COLORREF crColor) noexcept
{
    if (!lpRect)
    {
        return;
    }
    ::SetBkColor(m_hDC, crColor);
    // FillRect with the context's own brush rather than an opaque ExtTextOutW: under Wine
    // that leaves the last column unpainted in a mirrored context.
    SetDCBrushColor(m_hDC, crColor);
    // The stock DC_BRUSH paints in the colour just set, so there is no brush to create or delete.
    // Both colours stay set in the context afterwards.
    FillRect(m_hDC, lpRect, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

COLORREF CDC::SetTextColor(COLORREF crColor) noexcept
{
    return ::SetTextColor(m_hDC, crColor);
}

COLORREF CDC::SetBkColor(COLORREF crColor) noexcept
{
    return ::SetBkColor(m_hDC, crColor);
}

int CDC::DrawText(const wchar_t* szText, int nCount, RECT* lpRect, UINT nFormat) noexcept
{
    return szText ? ::DrawTextW(m_hDC, szText, nCount, lpRect, nFormat) : 0;
}

BOOL CDC::DrawState(POINT pt, SIZE size, HBITMAP hBitmap, UINT nFlags, HBRUSH hBrush) noexcept
{
    // DST_BITMAP is added here, so callers pass only the state flags.
    return ::DrawStateW(m_hDC, hBrush, nullptr, reinterpret_cast<LPARAM>(hBitmap), 0, pt.x, pt.y, size.cx,
                      size.cy, nFlags | DST_BITMAP);
}

HGDIOBJ CDC::SelectObject(const CGdiObject* pObject) noexcept
{
    // The result is the object selected before; callers select it back before deleting this one.
    return pObject ? SelectObject(pObject->GetSafeHandle()) : nullptr;
}

HGDIOBJ CDC::SelectObject(HGDIOBJ hObject) noexcept
{
    return hObject ? ::SelectObject(m_hDC, hObject) : nullptr;
}

SIZE CDC::GetTextExtent(const wchar_t* szText, int nCount) const noexcept
{
    SIZE size{};
    // A negative count is refused: -1 does not mean a terminated string here, as it does in
    // DrawText.
    if (!szText || nCount < 0 || !GetTextExtentPoint32W(m_hDC, szText, nCount, &size))
    {
        size = SIZE{};
    }
    return size;
}
