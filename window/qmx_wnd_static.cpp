/*
 * Creates a STATIC control through CreateSubclassed; its own message map adds no handlers to
 * CWnd's.
 */
#include "qmx_wnd_static.h"

IMPLEMENT_DYNAMIC(CStatic, CWnd)

BEGIN_MESSAGE_MAP(CStatic, CWnd)
END_MESSAGE_MAP()

BOOL CStatic::Create(const wchar_t* szText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    return CreateSubclassed(L"STATIC", szText, dwStyle, rect, pParentWnd, nID);
}
