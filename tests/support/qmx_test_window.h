#pragma once

#include "qmx_handles.h"
#include "qmx_wnd_client_dc.h"
#include "qmx_wnd_wnd.h"

#include <windows.h>

#include <vector>

// A visible, frameless top-level window (client area = window, at the screen origin) of a
// test class whose procedure is DefWindowProcW, with the extended style given (for example
// WS_EX_LAYOUTRTL); destroyed with the object.
class CTestParentWindow
{
public:
    explicit CTestParentWindow(int cx = 600, int cy = 400, DWORD dwExStyle = 0)
    {
        static const ATOM atom = [] {
            WNDCLASSW windowClass{};
            windowClass.lpfnWndProc = DefWindowProcW;
            windowClass.hInstance = GetModuleHandleW(nullptr);
            windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
            windowClass.lpszClassName = L"QmxTestParent";
            return RegisterClassW(&windowClass);
        }();
        m_hWnd = CreateWindowExW(dwExStyle, MAKEINTATOM(atom), L"Parent", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                                 cx, cy, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    ~CTestParentWindow()
    {
        if (IsWindow(m_hWnd))
        {
            DestroyWindow(m_hWnd);
        }
    }
    CTestParentWindow(const CTestParentWindow&) = delete;
    CTestParentWindow& operator=(const CTestParentWindow&) = delete;

    HWND get() const { return m_hWnd; }

private:
    HWND m_hWnd = nullptr;
};

// A 32-bit top-down DIB section of cx x cy pixels (each 0x00RRGGBB), its bits in *ppBits;
// invalid when it cannot be made.
inline qmx::CQMXGdiHandle testTopDownPicture(int cx, int cy, void** ppBits)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = cx;
    info.bmiHeader.biHeight = -cy;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return qmx::CQMXGdiHandle(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, ppBits, nullptr, 0));
}

// The colour of each client pixel of a window in a rectangle, read with GetPixel on the
// window's context.
inline std::vector<COLORREF> testPixels(HWND hWnd, const RECT& rect)
{
    CWnd window;  // borrows the handle: only a window the layer created is destroyed with its object
    window.m_hWnd = hWnd;
    std::vector<COLORREF> pixels;
    {
        CClientDC dc(&window);
        for (int y = rect.top; y < rect.bottom; ++y)
        {
            for (int x = rect.left; x < rect.right; ++x)
            {
                pixels.push_back(GetPixel(dc.m_hDC, x, y));
            }
        }
    }
    return pixels;
}

inline COLORREF testPixel(HWND hWnd, int x, int y)
{
    return testPixels(hWnd, RECT{ x, y, x + 1, y + 1 })[0];
}

// How many pixels of the rectangle have the colour.
inline int testCountPixels(HWND hWnd, const RECT& rect, COLORREF crColor)
{
    int nCount = 0;
    for (COLORREF crPixel : testPixels(hWnd, rect))
    {
        nCount += crPixel == crColor ? 1 : 0;
    }
    return nCount;
}

// Handles every message waiting for the thread.
inline void testPumpMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
    {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}
