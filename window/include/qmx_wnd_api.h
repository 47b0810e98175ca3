#pragma once

// Classes of the window layer are exported from qmx_window.dll while it is built and
// imported by the modules that link it.
#ifdef QMX_WINDOW_BUILD
#define QMX_WINDOW_API __declspec(dllexport)
#else
#define QMX_WINDOW_API __declspec(dllimport)
#endif
