/*
 * Makes a GDI font from a point size and face name or from a full LOGFONTW, replacing the one held
 * in m_hObject.
 */
#include "qmx_wnd_font.h"

#include "qmx_wnd_client_dc.h"

#include <strsafe.h>

namespace
{
int verticalResolution(const CDC* pDC) noexcept
{
    if (pDC)
    {
        return GetDeviceCaps(pDC->m_hDC, LOGPIXELSY);
    }
    const CClientDC screen(nullptr);
    return GetDeviceCaps(screen.m_hDC, LOGPIXELSY);
}
}

IMPLEMENT_DYNAMIC(CFont, CGdiObject)

BOOL CFont::CreatePointFont(int nPointSize, const wchar_t* szFaceName, CDC* pDC)
{
    // The old font goes first, so a failed call leaves the object empty.
    m_hObject.reset();
    LOGFONTW font{};
    if (!szFaceName || FAILED(StringCchCopyW(font.lfFaceName, LF_FACESIZE, szFaceName)))
    {
        return FALSE;
    }
    const int nPixelsPerInch = verticalResolution(pDC);
    if (nPixelsPerInch == 0)
    {
        return FALSE;
    }
    // nPointSize is in tenths of a point, hence 720 to the inch: 120 at 96 dpi gives -16. The
    // minus sign asks for character height, not cell height.
    font.lfHeight = -MulDiv(nPointSize, nPixelsPerInch, 720);
    return CreateFontIndirect(&font);
}

BOOL CFont::CreateFontIndirect(const LOGFONTW* pLogFont)
{
    m_hObject.reset(pLogFont ? ::CreateFontIndirectW(pLogFont) : nullptr);
    return m_hObject.valid();
}
