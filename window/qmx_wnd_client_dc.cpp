/*
 * Borrows the device context of a window's client area, or of the screen when there is no window,
 * and undoes state changes before releasing it.
 */
#include "qmx_wnd_client_dc.h"

#include "qmx_wnd_wnd.h"

IMPLEMENT_DYNAMIC(CClientDC, CDC)

CClientDC::CClientDC(CWnd* pWnd) noexcept
    : m_hWnd(pWnd ? pWnd->m_hWnd : nullptr)
{
    m_hDC = GetDC(m_hWnd);
    m_nSavedState = m_hDC ? SaveDC(m_hDC) : 0;
}

CClientDC::~CClientDC()
{
    if (m_hDC)
    {
        if (m_nSavedState)
        {
            RestoreDC(m_hDC, m_nSavedState);
        }
        ReleaseDC(m_hWnd, m_hDC);
    }
}
