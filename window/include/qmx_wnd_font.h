#pragma once

#include "qmx_wnd_gdi_object.h"

class CDC;

class QMX_WINDOW_API CFont : public CGdiObject
{
    DECLARE_DYNAMIC(CFont)
public:
    // Makes a font requested by face name and height alone, every other attribute at its
    // default: height -MulDiv(nPointSize, LOGPIXELSY, 720) of pDC, or of the screen when
    // pDC is null (nPointSize in tenths of a point). A font already held is deleted first.
    // FALSE, with no font held and nothing logged, for a null face name, one longer than
    // LF_FACESIZE - 1 characters, or when the platform refuses the font.
    BOOL CreatePointFont(int nPointSize, const wchar_t* szFaceName, CDC* pDC = nullptr);
    // Makes the font the description asks for; a font already held is deleted first.
    // FALSE, with no font held, for a null description or when the platform refuses it.
    // (<windows.h> maps the name to CreateFontIndirectW, this method's too.)
    BOOL CreateFontIndirect(const LOGFONTW* pLogFont);
};
