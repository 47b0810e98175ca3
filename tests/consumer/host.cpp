// A product's host program, built without UNICODE: a dialog with the product banner across
// its top. Run from the folder its installation fills, it looks at what a user sees (the
// banner's place and size, the masthead colour, the product picture in the bitmap cell),
// prints one line per finding and exits with 0 when all of them are as they should be.
#include "host.h"

#include "zpk_banner.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
// These are the banner's fixed look, so the geometry and picture checks hold only with adaptive
// layout off or at 96 DPI.
const int kBannerHeight = 39;
const int kBitmapSize = 39;
const int kRightMargin = 41;

int g_nFailures = 0;

// A failed finding is counted and the run goes on, so one run reports several faults; main turns
// the count into the exit code.
void check(bool bPassed, const std::string& finding)
{
    std::printf("%s: %s\n", bPassed ? "ok" : "FAILED", finding.c_str());
    g_nFailures += bPassed ? 0 : 1;
}

// A COLORREF keeps red in its lowest byte, so RGB(1, 2, 3) is written as 0x00030201.
std::string hex(COLORREF crColor)
{
    char szText[16];
    std::snprintf(szText, sizeof(szText), "0x%08lx", crColor);
    return szText;
}

// A null module stands for the running program. The result has no trailing backslash:
// "C:\App\host.exe" gives "C:\App".
std::string folderOf(HMODULE hModule)
{
    char szPath[MAX_PATH] = "";
    const DWORD dwLength = GetModuleFileNameA(hModule, szPath, MAX_PATH);
    const std::string path(szPath, dwLength);
    return path.substr(0, path.rfind('\\'));
}

// WM_INITDIALOG arrives while CreateDialogParamA is still running, with main's banner object in
// lParam, so the banner window can be checked as soon as that call returns.
INT_PTR CALLBACK dialogProcedure(HWND hDialog, UINT nMessage, WPARAM, LPARAM lParam)
{
    if (nMessage == WM_INITDIALOG)
    {
        auto* pBanner = reinterpret_cast<CZPKBanner*>(lParam);
        check(pBanner->createBanner(CQMXWCharString(L"Host Product"), CZPKGraphics::ZPK_IDB_PRODUCT_MASTHEAD,
                                    hDialog),
              "createBanner");
        return TRUE;
    }
    return FALSE;
}

// The product picture's pixels, top row first, as the loader hands it out.
std::vector<COLORREF> productPicture()
{
    // The pixel at column x of row y ends up at index y * 39 + x, which checkBanner relies on. A
    // picture that fails to load gives an empty vector.
    CZPKGraphics graphics;
    HBITMAP hBitmap = nullptr;
    std::vector<COLORREF> pixels;
    if (!graphics.LoadBitmapW(CZPKGraphics::ZPK_IDB_PRODUCT_MASTHEAD, hBitmap))
    {
        return pixels;
    }
    const HDC hMemory = CreateCompatibleDC(nullptr);
    const HGDIOBJ hPrevious = SelectObject(hMemory, hBitmap);
    for (int y = 0; y < kBitmapSize; ++y)
    {
        for (int x = 0; x < kBitmapSize; ++x)
        {
            pixels.push_back(GetPixel(hMemory, x, y));
        }
    }
    // GDI does not delete a bitmap that is still selected into a context, so the previous one goes
    // back first.
    SelectObject(hMemory, hPrevious);
    DeleteDC(hMemory);
    DeleteObject(hBitmap);
    return pixels;
}

void checkBanner(HWND hDialog, HWND hBanner, COLORREF crMastheadBk)
{
    RECT client{};
    GetClientRect(hDialog, &client);
    RECT banner{};
    GetWindowRect(hBanner, &banner);
    // The two points are the rectangle's corners, taken from screen to dialog client coordinates
    // so that they compare with the client rectangle.
    MapWindowPoints(HWND_DESKTOP, hDialog, reinterpret_cast<POINT*>(&banner), 2);
    check(banner.left == 0 && banner.top == 0 && banner.right == client.right &&
              banner.bottom - banner.top == kBannerHeight,
          "the banner lies at (" + std::to_string(banner.left) + ", " + std::to_string(banner.top) + ") and is " +
              std::to_string(banner.right - banner.left) + " x " + std::to_string(banner.bottom - banner.top) +
              " over a client area " + std::to_string(client.right) + " wide");

    // Carries out a pending paint now, because the pixels are read back from the window below.
    UpdateWindow(hBanner);
    const HDC hDC = GetDC(hBanner);
    const COLORREF crBackground = GetPixel(hDC, 5, 5);
    // Black is also the banner's background when its resource DLL is not loaded, so a black match
    // would prove nothing and is refused.
    check(crMastheadBk != 0 && crBackground == crMastheadBk,
          "the masthead colour " + hex(crBackground) + " is the common DLL's " + hex(crMastheadBk));

    const std::vector<COLORREF> picture = productPicture();
    // With a client width of 400 the cell starts at 400 - 41 - 39 = 320 and its last column is
    // 358.
    const int nLeft = client.right - kRightMargin - kBitmapSize;
    int nSame = 0;
    // An empty picture skips the loop, leaving nSame at 0, and the check below fails.
    for (int y = 0; y < kBitmapSize && !picture.empty(); ++y)
    {
        for (int x = 0; x < kBitmapSize; ++x)
        {
            nSame += GetPixel(hDC, nLeft + x, y) == picture[y * kBitmapSize + x] ? 1 : 0;
        }
    }
    check(nSame == kBitmapSize * kBitmapSize,
          std::to_string(nSame) + " pixels of the bitmap cell show the product picture");
    // Pixel 19 is the middle of 0 to 38. The comparison above takes its reference from the loader;
    // this one uses a constant, so it also catches a wrong picture that both sides share.
    const COLORREF crCentre = GetPixel(hDC, nLeft + kBitmapSize / 2, kBitmapSize / 2);
    check(crCentre == HOST_EMBLEM_COLOUR,
          "the centre of the cell " + hex(crCentre) + " is the emblem's colour " + hex(HOST_EMBLEM_COLOUR));
    ReleaseDC(hBanner, hDC);
}
}

int main()
{
    // The product's folder holds the brand DLL; the banner DLL is the one installed there too.
    const std::string folder = folderOf(nullptr);
    SetEnvironmentVariableA("HB", folder.c_str());
    check(folderOf(GetModuleHandleA("zpk_banner.dll")) == folder,
          "zpk_banner.dll comes from the program's folder " + folder);

    CZPKBanner* pBanner = nullptr;
    try
    {
        pBanner = new CZPKBanner;
    }
    catch (const CQMXLogging&)
    {
        check(false, "the banner could be constructed");
        return 1;
    }
    const HWND hDialog = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_HOST), nullptr,
                                            &dialogProcedure, reinterpret_cast<LPARAM>(pBanner));
    check(hDialog != nullptr && pBanner->GetSafeHwnd() != nullptr, "the dialog and its banner exist");
    if (hDialog && pBanner->GetSafeHwnd())
    {
        SetWindowTextA(hDialog, hostCaption());
        char szCaption[64] = "";
        GetWindowTextA(hDialog, szCaption, sizeof(szCaption));
        check(std::string(szCaption) == "Host product", std::string("the dialog's caption is \"") + szCaption + "\"");
        CZPKGraphics graphics;
        checkBanner(hDialog, pBanner->GetSafeHwnd(), graphics.m_crMastheadBk);
        // The banner, as a child, is destroyed with the dialog, so its window is gone before the
        // object is deleted.
        DestroyWindow(hDialog);
    }
    delete pBanner;
    std::printf("%d findings failed\n", g_nFailures);
    return g_nFailures == 0 ? 0 : 1;
}
