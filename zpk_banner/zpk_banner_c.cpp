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
    QMX_MANAGE_MODULE_STATE();
    DWORD dwError = ERROR_SUCCESS;
    const bool bRegistered = qmx::frame<qmx::ProductTraced>(ZPK_BANNER_C_SITE(L"ZpkRegisterBannerClass"), false, [&] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.style = CS_GLOBALCLASS;  // for every module's dialogs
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
    SetLastError(bRegistered ? ERROR_SUCCESS : dwError);
    return bRegistered ? TRUE : FALSE;
}

HWND WINAPI ZpkCreateBanner(HWND hParent, const wchar_t* szTitle, UINT nPictureId)
{
    QMX_MANAGE_MODULE_STATE();
    const UINT nPicture = nPictureId != 0 ? nPictureId : ZPK_BANNER_DEFAULT_PICTURE;
    DWORD dwError = ERROR_SUCCESS;
    const HWND hBanner = qmx::frame<qmx::ProductTraced>(ZPK_BANNER_C_SITE(L"ZpkCreateBanner"), static_cast<HWND>(nullptr), [&]() -> HWND {
        if (!IsWindow(hParent))
        {
            // No window can be made over a parent that is none: the product banner writes
            // what createBanner writes for it.
            CZPKBanner().createBanner(szTitle, static_cast<CZPKGraphics::ZPK_RESOURCE_IDS>(nPicture), hParent);
            dwError = ERROR_INVALID_WINDOW_HANDLE;
            return nullptr;
        }
        if (!ZpkRegisterBannerClass())
        {
            dwError = GetLastError();
            return nullptr;
        }
        const CCreateRequest request = { nPicture, &dwError };
        t_pRequest = &request;
        const HWND hCreated =
            CreateWindowExW(0, ZPK_BANNER_CLASS, szTitle ? szTitle : L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, hParent,
                            reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kBannerId)), qmxThisModuleState().m_hInstance,
                            nullptr);
        t_pRequest = nullptr;
        if (!hCreated && dwError == ERROR_SUCCESS)
        {
            dwError = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_CANNOT_MAKE;
        }
        return hCreated;
    });
    if (!hBanner)
    {
        SetLastError(dwError != ERROR_SUCCESS ? dwError : ERROR_CANNOT_MAKE);
    }
    return hBanner;
}
