// Makes Wine start its desktop process (explorer.exe /desktop) by creating and destroying
// one window, then ends. ./run starts it once per session with its output going nowhere,
// so the desktop process, which lives on after it, does not inherit the output pipe of a
// test and keep CTest waiting for that pipe to close.
#include "qmx_test_crash_filter.h"

#include <windows.h>

int wmain()
{
    installCrashFilter();
    const HWND hWnd = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (hWnd == nullptr)
    {
        return 1;
    }
    DestroyWindow(hWnd);
    return 0;
}
