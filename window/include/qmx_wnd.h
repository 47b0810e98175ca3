#pragma once

// The window layer: run-time classes, message maps, windows, device contexts and GDI
// objects over user32 and gdi32, in qmx_window.dll.
#include "qmx_wnd_client_dc.h"
#include "qmx_wnd_cmd_target.h"
#include "qmx_wnd_dc.h"
#include "qmx_wnd_font.h"
#include "qmx_wnd_gdi_object.h"
#include "qmx_wnd_module_state.h"
#include "qmx_wnd_object.h"
#include "qmx_wnd_paint_dc.h"
#include "qmx_wnd_static.h"
#include "qmx_wnd_wnd.h"
