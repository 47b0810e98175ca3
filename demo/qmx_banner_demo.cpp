// The demo host of the banner DLL: a resizable dialog from the dialog resource IDD_DEMO
// with the product banner across its top, the way a product uses it.
//
//   qmx_banner_demo.exe                        shows the dialog until it is closed
//   qmx_banner_demo.exe --pictures A.png B.png  headless: writes the dialog as A.png, then
//                                              resizes it narrower and wider and writes B.png
#include "qmx_banner_demo.h"

#include "zpk_banner.h"

#include <wincodec.h>
#include <wrl/client.h>

#include <cstdio>
#include <memory>
#include <string>

using Microsoft::WRL::ComPtr;

namespace
{
const wchar_t* const kBannerText = L"Brisko Product Suite";
const int kButtonMargin = 12;

// The folder of this program, where the product installs its resource DLLs.
std::wstring programFolder()
{
    wchar_t szPath[MAX_PATH] = L"";
    const DWORD dwLength = GetModuleFileNameW(nullptr, szPath, MAX_PATH);
    std::wstring path(szPath, dwLength);
    return path.substr(0, path.rfind(L'\\'));
}

// Keeps the OK and Cancel buttons at the bottom right corner.
void placeButtons(HWND hDialog, int cx, int cy)
{
    int nRight = cx - kButtonMargin;
    for (const int nId : { IDCANCEL, IDOK })
    {
        const HWND hButton = GetDlgItem(hDialog, nId);
        RECT rect{};
        GetWindowRect(hButton, &rect);
        const int nWidth = rect.right - rect.left;
        const int nHeight = rect.bottom - rect.top;
        SetWindowPos(hButton, nullptr, nRight - nWidth, cy - kButtonMargin - nHeight, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        nRight -= nWidth + kButtonMargin / 2;
    }
}

// The dialog's procedure; the banner object comes with WM_INITDIALOG.
INT_PTR CALLBACK dialogProcedure(HWND hDialog, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    auto* pBanner = reinterpret_cast<CZPKBanner*>(GetWindowLongPtrW(hDialog, DWLP_USER));
    switch (nMessage)
    {
    case WM_INITDIALOG:
        SetWindowLongPtrW(hDialog, DWLP_USER, lParam);
        pBanner = reinterpret_cast<CZPKBanner*>(lParam);
        if (!pBanner->createBanner(kBannerText, CZPKGraphics::ZPK_IDB_PRODUCT_MASTHEAD, hDialog))
        {
            std::fputs("qmx_banner_demo: the banner could not be created (see the log)\n", stderr);
        }
        return TRUE;
    case WM_SIZE:
        // The banner then fits itself to the dialog's width.
        if (pBanner && pBanner->GetSafeHwnd())
        {
            pBanner->SetWindowPos(nullptr, 0, 0, LOWORD(lParam), 39, SWP_NOMOVE | SWP_NOZORDER);
        }
        placeButtons(hDialog, LOWORD(lParam), HIWORD(lParam));
        return TRUE;
    case WM_GETMINMAXINFO:
        // Never narrower than the banner's text and bitmap.
        if (pBanner && pBanner->GetMinimumBannerWidth() > 0)
        {
            RECT frame = { 0, 0, pBanner->GetMinimumBannerWidth(), 200 };
            AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(hDialog, GWL_STYLE)), FALSE,
                               static_cast<DWORD>(GetWindowLongW(hDialog, GWL_EXSTYLE)));
            reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize.x = frame.right - frame.left;
        }
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)
        {
            DestroyWindow(hDialog);
        }
        return TRUE;
    case WM_DESTROY:
        PostQuitMessage(0);
        return FALSE;
    default:
        return FALSE;
    }
}

void pumpMessages(HWND hDialog)
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
    {
        if (!IsDialogMessageW(hDialog, &message))
        {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

// Writes 32-bit top-down BGR pixels as a PNG file with the Windows Imaging Component.
bool writePng(const std::wstring& path, UINT nWidth, UINT nHeight, BYTE* pPixels)
{
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapEncoder> encoder;
    ComPtr<IWICBitmapFrameEncode> frame;
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGR;
    const UINT cbStride = nWidth * 4;
    return SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_PPV_ARGS(&factory))) &&
           SUCCEEDED(factory->CreateStream(&stream)) &&
           SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) &&
           SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
           SUCCEEDED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)) &&
           SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
           SUCCEEDED(frame->SetSize(nWidth, nHeight)) && SUCCEEDED(frame->SetPixelFormat(&format)) &&
           IsEqualGUID(format, GUID_WICPixelFormat32bppBGR) &&
           SUCCEEDED(frame->WritePixels(nHeight, cbStride, cbStride * nHeight, pPixels)) &&
           SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
}

// Writes the whole dialog, frame and children, as painted, to a PNG file.
bool writePicture(HWND hDialog, const std::wstring& path)
{
    RedrawWindow(hDialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    pumpMessages(hDialog);
    RECT rect{};
    GetWindowRect(hDialog, &rect);
    const int nWidth = rect.right - rect.left;
    const int nHeight = rect.bottom - rect.top;

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = nWidth;
    info.bmiHeader.biHeight = -nHeight;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pBits = nullptr;
    const qmx::CQMXGdiHandle pixels(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pBits, nullptr, 0));
    if (!pixels)
    {
        return false;
    }
    const std::unique_ptr<HDC__, BOOL(WINAPI*)(HDC)> memory(CreateCompatibleDC(nullptr), &DeleteDC);
    const auto releaseWindowDC = [hDialog](HDC hDC) { ReleaseDC(hDialog, hDC); };
    const std::unique_ptr<HDC__, decltype(releaseWindowDC)> window(GetWindowDC(hDialog), releaseWindowDC);
    if (!memory || !window)
    {
        return false;
    }
    const HGDIOBJ hPrevious = SelectObject(memory.get(), pixels.get());
    const bool bCopied = BitBlt(memory.get(), 0, 0, nWidth, nHeight, window.get(), 0, 0, SRCCOPY) != FALSE;
    SelectObject(memory.get(), hPrevious);
    GdiFlush();
    return bCopied && writePng(path, static_cast<UINT>(nWidth), static_cast<UINT>(nHeight), static_cast<BYTE*>(pBits));
}

void resize(HWND hDialog, int cx, int cy)
{
    SetWindowPos(hDialog, nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER);
    pumpMessages(hDialog);
}

int runDemo(const wchar_t* szFirstPicture, const wchar_t* szSecondPicture)
{
    // The product's installation folder holds the brand DLL.
    SetEnvironmentVariableW(L"HB", programFolder().c_str());

    std::unique_ptr<CZPKBanner> pBanner;
    try
    {
        pBanner = std::make_unique<CZPKBanner>();
    }
    catch (const CQMXLogging&)
    {
        std::fputs("qmx_banner_demo: the banner could not be constructed (see the log)\n", stderr);
        return 1;
    }
    const HWND hDialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_DEMO), nullptr,
                                            &dialogProcedure, reinterpret_cast<LPARAM>(pBanner.get()));
    if (!hDialog || !pBanner->GetSafeHwnd())
    {
        std::fputs("qmx_banner_demo: the dialog could not be created\n", stderr);
        return 1;
    }
    int nResult = 0;
    if (szFirstPicture)
    {
        resize(hDialog, 600, 260);
        const bool bFirst = writePicture(hDialog, szFirstPicture);
        resize(hDialog, 380, 260);
        resize(hDialog, 760, 260);
        const bool bSecond = writePicture(hDialog, szSecondPicture);
        nResult = bFirst && bSecond ? 0 : 1;
        if (nResult != 0)
        {
            std::fputs("qmx_banner_demo: the pictures could not be written\n", stderr);
        }
        DestroyWindow(hDialog);
    }
    else
    {
        ShowWindow(hDialog, SW_SHOW);
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0)
        {
            if (!IsDialogMessageW(hDialog, &message))
            {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
    }
    pBanner.reset();
    return nResult;
}
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    const bool bPictures = __argc == 4 && std::wstring(__wargv[1]) == L"--pictures";
    if (__argc != 1 && !bPictures)
    {
        std::fputs("usage: qmx_banner_demo [--pictures <first.png> <resized.png>]\n", stderr);
        return 2;
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
    {
        return 1;
    }
    const int nResult = runDemo(bPictures ? __wargv[2] : nullptr, bPictures ? __wargv[3] : nullptr);
    CoUninitialize();
    return nResult;
}
