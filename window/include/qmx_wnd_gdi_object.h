#pragma once

#include "qmx_wnd_object.h"

#include "qmx_handles.h"

// A GDI object (font, bitmap, brush, pen) that this object owns and deletes.
class QMX_WINDOW_API CGdiObject : public CObject
{
    DECLARE_DYNAMIC(CGdiObject)
public:
    CGdiObject() noexcept = default;
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;

    // The handle held, null when there is none.
    HGDIOBJ GetSafeHandle() const noexcept;
    // Deletes the handle held. FALSE when there is none or the platform refuses (the
    // handle is then kept, and the destructor tries again).
    BOOL DeleteObject() noexcept;

protected:
    qmx::CQMXGdiHandle m_hObject;
};
