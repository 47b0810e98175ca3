// The banner against a bare STATIC pair (one with the text in the same font, one with
// the same bitmap): creating it with its first complete paint, and repainting it after
// its parent was resized. The creation is also shown without the product banner's three
// system type reads (its common loader's, the product loader's common part's and the
// product loader's own, each through the six policy locations), whose cost belongs to
// the policy reads, and split into its parts.
#include "qmx_bench.h"

#include "qmx_systeminfo.h"
#include "qmx_windows_os_info.h"
#include "zpk_banner.h"

#include <cstdio>
#include <memory>
#include <string>

namespace
{
const wchar_t* const kText = L"Brisko Product Suite";
const CZPKGraphics::ZPK_RESOURCE_IDS kPicture = CZPKGraphics::ZPK_IDB_PRODUCT_MASTHEAD;

// A frameless 600 x 400 parent whose procedure is DefWindowProcW.
HWND createParent()
{
    static const ATOM atom = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"QmxBenchParent";
        return RegisterClassW(&windowClass);
    }();
    return CreateWindowExW(0, MAKEINTATOM(atom), L"Parent", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 600, 400,
                           nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// What a host would otherwise build: a STATIC with the text in the banner's font request
// and a SS_BITMAP STATIC with the bitmap, from the same product DLL.
class CBareStatics
{
public:
    CBareStatics(HWND hParent, HINSTANCE hPictures)
        : m_font(CreateFontW(-MulDiv(112, 96, 720), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, L"Microsoft Sans Serrif Bold")),
          m_bitmap(LoadBitmapW(hPictures, MAKEINTRESOURCEW(kPicture)))
    {
        m_hText = CreateWindowExW(0, L"STATIC", kText, WS_CHILD | WS_VISIBLE | SS_LEFT, 20, 0, 500, 39, hParent,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
        SendMessageW(m_hText, WM_SETFONT, reinterpret_cast<WPARAM>(m_font.get()), FALSE);
        m_hBitmap = CreateWindowExW(0, L"STATIC", nullptr, WS_CHILD | WS_VISIBLE | SS_BITMAP, 520, 0, 39, 39, hParent,
                                    nullptr, GetModuleHandleW(nullptr), nullptr);
        SendMessageW(m_hBitmap, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(m_bitmap.get()));
        UpdateWindow(m_hText);
        UpdateWindow(m_hBitmap);
    }
    ~CBareStatics()
    {
        DestroyWindow(m_hText);
        DestroyWindow(m_hBitmap);
    }
    CBareStatics(const CBareStatics&) = delete;
    CBareStatics& operator=(const CBareStatics&) = delete;

    // Follows a parent cx pixels wide and repaints at once.
    void follow(int cx)
    {
        SetWindowPos(m_hText, nullptr, 0, 0, cx - 100, 39, SWP_NOMOVE | SWP_NOZORDER);
        SetWindowPos(m_hBitmap, nullptr, cx - 80, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        RedrawWindow(m_hText, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        RedrawWindow(m_hBitmap, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }

private:
    qmx::CQMXGdiHandle m_font;
    qmx::CQMXGdiHandle m_bitmap;
    HWND m_hText = nullptr;
    HWND m_hBitmap = nullptr;
};

std::unique_ptr<CZPKBanner> createBanner(HWND hParent)
{
    auto pBanner = std::make_unique<CZPKBanner>();
    pBanner->createBanner(kText, kPicture, hParent);
    UpdateWindow(pBanner->m_hWnd);
    return pBanner;
}

void printRatio(const char* szWhat, const Measured& measured, double dGoal)
{
    std::printf("banner: %s: %.1f us (bare STATIC pair %.1f us, %.2fx; goal %.1fx)\n", szWhat, measured.dFigure * 1e6,
                measured.dFloor * 1e6, measured.ratio(), dGoal);
}
}

void benchBanner()
{
    wchar_t szProgram[MAX_PATH] = L"";
    std::wstring folder(szProgram, GetModuleFileNameW(nullptr, szProgram, MAX_PATH));
    folder.resize(folder.rfind(L'\\'));
    SetEnvironmentVariableW(L"HB", folder.c_str());  // where the brand DLL is installed

    const HWND hParent = createParent();
    // One banner lives throughout, as in a host with a dialog open, so the resource DLLs
    // stay loaded and the figures are those of one more banner.
    const std::unique_ptr<CZPKBanner> pResident = createBanner(hParent);
    const qmx::CQMXModuleHandle pictures(LoadLibraryExW((folder + L"\\hb_res.dll").c_str(), nullptr,
                                                        LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE));
    const HINSTANCE hPictures = pictures.get();
    if (!pResident->m_hWnd || !hPictures)
    {
        std::printf("banner: the banner could not be created; no figures\n");
        DestroyWindow(hParent);
        return;
    }
    pResident->ShowWindow(SW_HIDE);

    // The creation, the pair and one system type read, each the best of several rounds
    // taken in turn.
    const int kCreations = 100;
    double dBanner = 1e9;
    double dPair = 1e9;
    double dSystemType = 1e9;
    for (int iRound = 0; iRound < 7; ++iRound)
    {
        dBanner = std::min(dBanner, secondsPerCall(kCreations, [&] {
                               const std::unique_ptr<CZPKBanner> pBanner = createBanner(hParent);
                               pBanner->DestroyWindow();
                           }));
        dPair = std::min(dPair, secondsPerCall(kCreations, [&] { CBareStatics statics(hParent, hPictures); }));
        dSystemType = std::min(dSystemType, secondsPerCall(kCreations, [] {
                                   DWORD dwSystemType = 0;
                                   CQMXSystemInfo(0).getSystemType(dwSystemType, false);
                               }));
    }
    printRatio("creation and first complete paint", Measured{ dBanner, dPair }, 1.3);
    printRatio("the same without its three system type reads", Measured{ dBanner - 3 * dSystemType, dPair }, 1.3);
    // Its parts: the banner object (both loaders, with four pre-boot checks among them)
    // and the rest (the window, its font, its bitmap and the first paint).
    const Measured object = measure(kCreations, [] { CZPKBanner banner; }, [] { CQMXWindowsOSInfo info; });
    std::printf("banner: of the creation, the banner object %.1f us (three system type reads %.1f us, four "
                "pre-boot checks %.1f us), the window with its font, bitmap and first paint %.1f us\n",
                object.dFigure * 1e6, 3 * dSystemType * 1e6, 4 * object.dFloor * 1e6,
                (dBanner - object.dFigure) * 1e6);

    // The parent changes its width, the host sizes the child, which repaints.
    const int kResizes = 200;
    int nResize = 0;
    const auto resizeParent = [&] {
        const int cx = (++nResize % 2) ? 700 : 600;
        SetWindowPos(hParent, nullptr, 0, 0, cx, 400, SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW);
        return cx;
    };
    const std::unique_ptr<CZPKBanner> pBanner = createBanner(hParent);
    Measured repaint{ 1e9, 1e9 };
    {
        CBareStatics statics(hParent, hPictures);
        const auto bannerRepaint = [&] {
            const int cx = resizeParent();
            pBanner->SetWindowPos(nullptr, 0, 0, cx, 39, SWP_NOMOVE | SWP_NOZORDER);
        };
        const auto bareRepaint = [&] { statics.follow(resizeParent()); };
        repaint = measure(kResizes, bannerRepaint, bareRepaint);
    }
    printRatio("repaint after a resize", repaint, 1.0);
    pBanner->DestroyWindow();
    DestroyWindow(hParent);
}
