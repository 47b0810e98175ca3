/*
 * Hands out the owned GDI handle and deletes it on request, with FALSE when there is none.
 */
#include "qmx_wnd_gdi_object.h"

IMPLEMENT_DYNAMIC(CGdiObject, CObject)

HGDIOBJ CGdiObject::GetSafeHandle() const noexcept
{
    return m_hObject.get();
}

BOOL CGdiObject::DeleteObject() noexcept
{
    return m_hObject.valid() && m_hObject.close() == ERROR_SUCCESS;
}
