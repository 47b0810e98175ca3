#pragma once

#include "qmx_wnd_wnd.h"

// A static control whose messages go through the layer's message maps.
class QMX_WINDOW_API CStatic : public CWnd
{
    DECLARE_DYNAMIC(CStatic)
public:
    // Creates a "STATIC" child of pParentWnd with the text, style, rectangle (in the
    // parent's client coordinates) and control identifier, subclassed to the layer's
    // window procedure. Messages sent while the control is being created reach only the
    // control's own procedure. FALSE when this object already has a window, pParentWnd
    // has none while the style asks for a child, or the platform refuses the window.
    BOOL Create(const wchar_t* szText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID = 0xFFFF);

    DECLARE_MESSAGE_MAP()
};
