#pragma once

#include "qmx_wnd_dc.h"

// The context of a WM_PAINT: BeginPaint on construction, EndPaint on destruction. For a
// null window (or one without a handle) m_hDC stays null.
class QMX_WINDOW_API CPaintDC : public CDC
{
    DECLARE_DYNAMIC(CPaintDC)
public:
    explicit CPaintDC(CWnd* pWnd) noexcept;
    ~CPaintDC() override;

    PAINTSTRUCT m_ps{};  // rcPaint: the invalid rectangle being painted

private:
    HWND m_hWnd = nullptr;
    int m_nSavedState = 0;
};
