#include "zpk_banner_c.h"

#include "zpk_banner_window.h"

#include "qmx_call_frame.h"

#include <utility>

#define ZPK_BANNER_C_SITE(szMethodName) QMX_SITE(L"ZPKBanner", szMethodName)

namespace
{
const UINT kBannerId = 12345;  // the control identifier createBanner gives

// What ZpkCreateBanner asks of the window it is creating on this thread: the picture, and
// where the error of a failed creation goes.
struct CCreateRequest
{
    UINT nPictureId;
    DWORD* pdwError;
};
thread_local const CCreateRequest* t_pRequest = nullptr;

// The class's own procedure: it makes the banner object on WM_NCCREATE, which then
// subclasses the window; every other message of the window passes through the object's
// message map first and ends here.
LRESULT CALLBACK bannerClassProcedure(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    if (nMessage == WM_NCCREATE)
    {
        QMX_MANAGE_MODULE_STATE();
        const CCreateRequest* pRequest = std::exchange(t_pRequest, nullptr);
        if (!CZPKBannerWindow::attach(hWnd, pRequest ? pRequest->nPictureId : ZPK_BANNER_DEFAULT_PICTURE,
                                      pRequest ? pRequest->pdwError : nullptr))
        {
            return FALSE;
        }
    }
    return DefWindowProcW(hWnd, nMessage, wParam, lParam);
}

// The bodies of the exported functions, in the DLL's module state; the functions set the
// last error once that state is left.
bool registerClass(DWORD& dwError)
{
    QMX_MANAGE_MODULE_STATE();
    return qmx::frame<qmx::ProductTraced>(ZPK_BANNER_C_SITE(L"ZpkRegisterBannerClass"), false, [&] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.style = CS_GLOBALCLASS;  // for the dialogs of every module
        windowClass.lpfnWndProc = &bannerClassProcedure;
        windowClass.hInstance = qmxThisModuleState().m_hInstance;
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = ZPK_BANNER_CLASS;
        if (RegisterClassExW(&windowClass) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS)
        {
            return true;
        }
        dwError = GetLastError();
        return false;
    });
}

HWND createBannerWindow(HWND hParent, const wchar_t* szTitle, UINT nPictureId, DWORD& dwError)
{
    QMX_MANAGE_MODULE_STATE();
    const HWND hNone = nullptr;
    return qmx::frame<qmx::ProductTraced>(ZPK_BANNER_C_SITE(L"ZpkCreateBanner"), hNone, [&]() -> HWND {
        if (!IsWindow(hParent))
        {
            // No window can be made over a parent that is none: the product banner writes
            // what createBanner writes for it.
            CZPKBanner().createBanner(szTitle, static_cast<CZPKGraphics::ZPK_RESOURCE_IDS>(nPictureId), hParent);
            dwError = ERROR_INVALID_WINDOW_HANDLE;
            return nullptr;
        }
        if (!registerClass(dwError))
        {
            return nullptr;
        }
        const CCreateRequest request = { nPictureId, &dwError };
        t_pRequest = &request;
        const HWND hCreated =
            CreateWindowExW(0, ZPK_BANNER_CLASS, szTitle ? szTitle : L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, hParent,
                            reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kBannerId)), qmxThisModuleState().m_hInstance,
                            nullptr);
        if (!hCreated && dwError == ERROR_SUCCESS)
        {
            dwError = GetLastError();
        }
        t_pRequest = nullptr;
        return hCreated;
    });
}

// A failure's error, never ERROR_SUCCESS.
DWORD failureError(DWORD dwError)
{
    return dwError != ERROR_SUCCESS ? dwError : ERROR_CANNOT_MAKE;
}
}

// The DLL's entry: the layer's module state for this module. A DLL unloaded before its
// process ends takes its window class with it, so that a later load registers it afresh.
extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pReserved)
{
    if (dwReason == DLL_PROCESS_DETACH && pReserved == nullptr)
    {
        UnregisterClassW(ZPK_BANNER_CLASS, hInstance);
    }
    return CModuleState::DllMain(qmxThisModuleState(), hInstance, dwReason);
}

BOOL WINAPI ZpkRegisterBannerClass(void)
{
    DWORD dwError = ERROR_SUCCESS;
    if (!registerClass(dwError))
    {
        SetLastError(failureError(dwError));
        return FALSE;
    }
    return TRUE;
}

HWND WINAPI ZpkCreateBanner(HWND hParent, const wchar_t* szTitle, UINT nPictureId)
{
    DWORD dwError = ERROR_SUCCESS;
    const HWND hBanner =
        createBannerWindow(hParent, szTitle, nPictureId != 0 ? nPictureId : ZPK_BANNER_DEFAULT_PICTURE, dwError);
    if (!hBanner)
    {
        SetLastError(failureError(dwError));
    }
    return hBanner;
}
