#pragma once

#include "qmx_wnd_dc.h"

// A window's client-area context: GetDC on construction, ReleaseDC on destruction. A null
// window object (or one without a handle) gives the screen's context.
class QMX_WINDOW_API CClientDC : public CDC
{
    DECLARE_DYNAMIC(CClientDC)
public:
    explicit CClientDC(CWnd* pWnd) noexcept;
    ~CClientDC() override;

private:
    HWND m_hWnd = nullptr;
    int m_nSavedState = 0;
};
