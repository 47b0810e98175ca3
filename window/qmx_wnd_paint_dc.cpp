/*
 * Brackets painting with BeginPaint and EndPaint, and restores the saved context state before
 * EndPaint; without a window both calls are left out.
 */
#include "qmx_wnd_paint_dc.h"

#include "qmx_wnd_wnd.h"

IMPLEMENT_DYNAMIC(CPaintDC, CDC)

CPaintDC::CPaintDC(CWnd* pWnd) noexcept
    : m_hWnd(pWnd ? pWnd->m_hWnd : nullptr)
{
    if (m_hWnd)
    {
        m_hDC = BeginPaint(m_hWnd, &m_ps);
        m_nSavedState = m_hDC ? SaveDC(m_hDC) : 0;
    }
}

CPaintDC::~CPaintDC()
{
    if (m_hWnd)
    {
        if (m_nSavedState)
        {
            RestoreDC(m_hDC, m_nSavedState);
        }
        EndPaint(m_hWnd, &m_ps);
    }
}
