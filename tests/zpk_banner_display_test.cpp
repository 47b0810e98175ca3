// The banner on the displays and in the dialogs hosts meet: titles as written, display
// scaling (adaptive layout), high contrast, right-to-left dialogs and printing.
#include "qmx_test_banner.h"
#include "qmx_test_import_patch.h"

#include "zpk_banner_c.h"

#include <strsafe.h>


namespace
{
// The brand DLL in fixtures\variant: picture 1001 and its larger variant 11001.
const COLORREF kVariantBase = 0x00104080;
const COLORREF kVariantLarge = 0x00806020;

// The colour of column x of a picture whose 39 columns all differ.
COLORREF columnColour(int x)
{
    return RGB(10 + 6 * x, 250 - 5 * x, 60 + 3 * x);
}

// The pixels of a window's client rectangle in the order the screen shows them, left to
// right, even when the window is mirrored (its context's x runs from the right then).
std::vector<COLORREF> screenPixels(HWND hWnd, const RECT& rect)
{
    const HDC hDC = GetDC(hWnd);
    SetLayout(hDC, 0);
    std::vector<COLORREF> pixels;
    for (int y = rect.top; y < rect.bottom; ++y)
    {
        for (int x = rect.left; x < rect.right; ++x)
        {
            pixels.push_back(GetPixel(hDC, x, y));
        }
    }
    ReleaseDC(hWnd, hDC);
    return pixels;
}

// The columns, in screen order, of a window's rectangle that hold a pixel of the colour.
std::vector<int> inkedColumns(HWND hWnd, const RECT& rect, COLORREF crColor)
{
    const std::vector<COLORREF> pixels = screenPixels(hWnd, rect);
    const int nWidth = rect.right - rect.left;
    std::vector<int> columns;
    for (int x = 0; x < nWidth; ++x)
    {
        for (int y = 0; y < rect.bottom - rect.top; ++y)
        {
            if (pixels[static_cast<size_t>(y) * nWidth + x] == crColor)
            {
                columns.push_back(rect.left + x);
                break;
            }
        }
    }
    return columns;
}

// The adaptive layout's title font at a DPI.
SIZE boldText(HWND hWnd, const std::wstring& text, int nDpi)
{
    LOGFONTW description{};
    description.lfHeight = -MulDiv(112, nDpi, 720);
    description.lfWeight = FW_BOLD;
    StringCchCopyW(description.lfFaceName, LF_FACESIZE, L"Microsoft Sans Serif");
    CFont font;
    EXPECT_TRUE(font.CreateFontIndirect(&description));
    return measuredText(hWnd, text, font);
}

// Wine gives a running process no other DPI than the one its prefix had when the process
// started, and changing the prefix's would reach the tests running beside: the banner is
// told the DPI by the WM_DPICHANGED a host forwards from its dialog, and computes its font
// and sizes from it as from the window's own DPI.
void changeDpi(HWND hBanner, int nDpi)
{
    RECT suggested = { 0, 0, 600, 400 };
    SendMessageW(hBanner, WM_DPICHANGED, MAKEWPARAM(nDpi, nDpi), reinterpret_cast<LPARAM>(&suggested));
}

// What a window prints (PrintWindow with the flags, into a 32-bit picture of its client
// size), in screen order.
std::vector<COLORREF> printedPixels(HWND hWnd, UINT nFlags)
{
    RECT client{};
    GetClientRect(hWnd, &client);
    void* pBits = nullptr;
    const qmx::CQMXGdiHandle picture = testTopDownPicture(client.right, client.bottom, &pBits);
    const qmx::CQMXMemoryDCHandle dc(CreateCompatibleDC(nullptr));
    EXPECT_TRUE(picture.valid() && dc.valid());
    const HGDIOBJ hPrevious = SelectObject(dc.get(), picture.get());
    const BOOL bPrinted = nFlags == WM_PRINTCLIENT
                              ? SendMessageW(hWnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc.get()), PRF_CLIENT) == 0
                              : PrintWindow(hWnd, dc.get(), nFlags);
    EXPECT_TRUE(bPrinted);
    GdiFlush();
    std::vector<COLORREF> pixels;
    const auto* pPixels = static_cast<const DWORD*>(pBits);
    for (LONG i = 0; i < client.right * client.bottom; ++i)
    {
        pixels.push_back(RGB(GetBValue(pPixels[i]), GetGValue(pPixels[i]), GetRValue(pPixels[i])));  // 0x00RRGGBB
    }
    SelectObject(dc.get(), hPrevious);
    return pixels;
}

// Wine cannot switch high contrast on (SPI_SETHIGHCONTRAST fails with 1439 and
// SPI_GETHIGHCONTRAST always reports it off): while it lives, the banner DLL's imports of
// SystemParametersInfoW and GetSysColor answer from this object instead.
class CFakeHighContrast
{
public:
    CFakeHighContrast()
        : m_parameters(GetModuleHandleW(L"zpk_banner.dll"), "user32.dll", "SystemParametersInfoW",
                       reinterpret_cast<const void*>(&parametersInfo)),
          m_colours(GetModuleHandleW(L"zpk_banner.dll"), "user32.dll", "GetSysColor",
                    reinterpret_cast<const void*>(&sysColor))
    {
        s_pfnParametersInfo = m_parameters.original<decltype(&SystemParametersInfoW)>();
        s_pfnSysColor = m_colours.original<decltype(&GetSysColor)>();
    }

    bool active() const { return m_parameters.active() && m_colours.active(); }

    static inline bool s_bOn = false;
    static inline COLORREF s_crWindow = 0;
    static inline COLORREF s_crWindowText = 0;

private:
    static BOOL WINAPI parametersInfo(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni)
    {
        if (uiAction != SPI_GETHIGHCONTRAST)
        {
            return s_pfnParametersInfo(uiAction, uiParam, pvParam, fWinIni);
        }
        auto* pHighContrast = static_cast<HIGHCONTRASTW*>(pvParam);
        pHighContrast->dwFlags = s_bOn ? HCF_HIGHCONTRASTON : 0;
        pHighContrast->lpszDefaultScheme = nullptr;
        return TRUE;
    }
    static DWORD WINAPI sysColor(int nIndex)
    {
        return nIndex == COLOR_WINDOW       ? s_crWindow
               : nIndex == COLOR_WINDOWTEXT ? s_crWindowText
                                            : s_pfnSysColor(nIndex);
    }

    static inline decltype(&SystemParametersInfoW) s_pfnParametersInfo = nullptr;
    static inline decltype(&GetSysColor) s_pfnSysColor = nullptr;

    CTestImportPatch m_parameters;
    CTestImportPatch m_colours;
};

using BannerDisplayTest = BannerTest;
}

// "R&D" was drawn as "RD" with an underlined D while it was measured with its "&".
TEST_F(BannerDisplayTest, TitlesAreDrawnAsWrittenAndNoWiderThanTheyAreMeasured)
{
    struct Case
    {
        const wchar_t* szTitle;
        const wchar_t* szAsPrefixed;  // what prefix processing would draw
    };
    const Case cases[] = { { L"R&D", L"RD" }, { L"Save && Exit", L"Save & Exit" }, { L"&", L"" } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.szTitle, c.szTitle + wcslen(c.szTitle)));
        CTestParentWindow parent;
        std::unique_ptr<CProductBanner> pBanner = productBanner(parent.get(), c.szTitle);
        const HWND hBanner = pBanner->m_hWnd;
        UpdateWindow(hBanner);
        const SIZE measured = measuredText(hBanner, c.szTitle);
        EXPECT_EQ(measured.cx + 100, pBanner->GetMinimumBannerWidth());
        const std::vector<int> ink = inkedColumns(hBanner, kBanner, kMastheadText);
        ASSERT_FALSE(ink.empty());
        EXPECT_GE(ink.front(), 20);
        EXPECT_LE(ink.back(), 20 + measured.cx - 1);
        EXPECT_GT(ink.back() + 1 - ink.front(), measuredText(hBanner, c.szAsPrefixed).cx);
    }
}

TEST_F(BannerDisplayTest, WithoutAdaptiveLayoutTheBannerLooksTheSameAtEveryDpi)
{
    std::unique_ptr<CProductBanner> pBanner = productBanner(m_parent.get());
    const HWND hBanner = pBanner->m_hWnd;
    UpdateWindow(hBanner);
    const RECT area = { 0, 0, 600, 60 };
    const std::vector<COLORREF> look = testPixels(hBanner, area);
    const int nMinimumWidth = pBanner->GetMinimumBannerWidth();
    for (const int nDpi : { 120, 144, 192, 96 })
    {
        SCOPED_TRACE(nDpi);
        changeDpi(hBanner, nDpi);
        SendMessageW(hBanner, WM_DPICHANGED_AFTERPARENT, 0, 0);
        repaint(hBanner);
        EXPECT_TRUE(sameRect(kBanner, childRect(hBanner)));
        EXPECT_EQ(look, testPixels(hBanner, area));
        EXPECT_EQ(nMinimumWidth, pBanner->GetMinimumBannerWidth());
        EXPECT_EQ(39, pBanner->GetMinimumBannerHeight());
    }
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(BannerDisplayTest, AdaptiveLayoutScalesTheStripTheBoldTitleAndThePictureWithTheDpi)
{
    auto pBanner = std::make_unique<CProductBanner>();
    pBanner->EnableAdaptiveLayout(true);
    ASSERT_TRUE(pBanner->createBanner(kTitle, kProductId, m_parent.get()));
    const HWND hBanner = pBanner->m_hWnd;

    // At the prefix's 96 DPI the sizes are the fixed ones and the title is bold.
    EXPECT_TRUE(sameRect(kBanner, childRect(hBanner)));
    EXPECT_EQ(boldText(hBanner, kTitle, 96).cx + 100, pBanner->GetMinimumBannerWidth());
    UpdateWindow(hBanner);
    EXPECT_EQ(39 * 39, countPicture(hBanner, kCell));

    changeDpi(hBanner, 144);
    EXPECT_FALSE(GetUpdateRect(hBanner, nullptr, FALSE));  // repainted at once
    EXPECT_TRUE(sameRect(RECT{ 0, 0, 600, 59 }, childRect(hBanner)));
    EXPECT_EQ(59, pBanner->GetMinimumBannerHeight());
    const SIZE title = boldText(hBanner, kTitle, 144);
    ASSERT_GT(title.cy, 17);
    EXPECT_EQ(title.cx + 30 + 59 + 62, pBanner->GetMinimumBannerWidth());
    // hb_res.dll has no larger variant of 8001: the picture is scaled to the 59-pixel cell.
    const RECT cell = { 600 - 62 - 59, 0, 600 - 62, 59 };
    EXPECT_EQ(59 * 59, countPicture(hBanner, cell, productPicture(59)));
    EXPECT_EQ(countOf(productPicture(59), kProductDisc), count(hBanner, RECT{ 0, 0, 600, 60 }, kProductDisc));
    // The title lies fully inside its strip, at its bottom.
    const RECT strip = { 30, 59 - title.cy, 30 + title.cx, 59 };
    const int nInked = count(hBanner, RECT{ 0, 0, 600, 60 }, kMastheadText);
    EXPECT_GT(nInked, 200);
    EXPECT_EQ(nInked, count(hBanner, strip, kMastheadText));
    EXPECT_EQ((cell.left - strip.right) * 59, count(hBanner, RECT{ strip.right, 0, cell.left, 59 }, kMastheadBk));
    EXPECT_EQ(62 * 59, count(hBanner, RECT{ cell.right, 0, 600, 59 }, kMastheadBk));

    // Back at 96 DPI (the window's own, read again after its parent's change).
    SendMessageW(hBanner, WM_DPICHANGED_AFTERPARENT, 0, 0);
    EXPECT_TRUE(sameRect(kBanner, childRect(hBanner)));
    EXPECT_EQ(39 * 39, countPicture(hBanner, kCell));
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(BannerDisplayTest, ThePicturesLargerVariantIsDrawnWhereTheCellIsLargerAndItsModuleHasIt)
{
    const qmx::CQMXModuleHandle variants(LoadLibraryExW(fixturePath(L"variant", L"zpk_brill_res.dll").c_str(), nullptr,
                                                        LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE));
    ASSERT_TRUE(variants.valid());
    const std::wstring folder = fixturePath(L"variant", L"");
    SetEnvironmentVariableW(L"HB", folder.substr(0, folder.size() - 1).c_str());  // the brand DLL with the variant
    struct Case
    {
        const char* szName;
        bool bProduct;     // the product banner by identifier, or a host's banner from the module
        COLORREF crSmall;  // the cell at 96 DPI
        COLORREF crLarge;  // the cell at 144 DPI
    };
    const Case cases[] = { { "product banner, brand picture", true, kVariantBase, kVariantLarge },
                           { "host banner, module picture", false, kVariantBase, kVariantLarge } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szName);
        CTestParentWindow parent;
        std::unique_ptr<CQMXBanner> pBanner;
        if (c.bProduct)
        {
            auto pProduct = std::make_unique<CProductBanner>();
            pProduct->EnableAdaptiveLayout(true);
            ASSERT_TRUE(pProduct->createBanner(kTitle, CZPKGraphics::ZPK_IDB_BRAND_MASTHEAD, parent.get()));
            pBanner = std::move(pProduct);
        }
        else
        {
            auto pHost = std::make_unique<CHostBanner>();
            pHost->EnableAdaptiveLayout(true);
            ASSERT_TRUE(pHost->CreateBanner(kTitle, variants.get(), 1001, parent.get()));
            pBanner = std::move(pHost);
        }
        const HWND hBanner = pBanner->m_hWnd;
        UpdateWindow(hBanner);
        EXPECT_EQ(39 * 39, count(hBanner, kCell, c.crSmall));
        changeDpi(hBanner, 144);
        EXPECT_EQ(59 * 59, count(hBanner, RECT{ 479, 0, 538, 59 }, c.crLarge));
    }
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(BannerDisplayTest, AdaptiveLayoutTurnedOnAndOffAfterCreationEndsInTheFixedLook)
{
    std::unique_ptr<CProductBanner> pBanner = productBanner(m_parent.get());
    const HWND hBanner = pBanner->m_hWnd;
    UpdateWindow(hBanner);
    const std::vector<COLORREF> look = testPixels(hBanner, kBanner);
    const int nRegular = countOf(look, kMastheadText);

    pBanner->EnableAdaptiveLayout(true);
    EXPECT_TRUE(pBanner->IsAdaptiveLayout());
    EXPECT_FALSE(GetUpdateRect(hBanner, nullptr, FALSE));
    EXPECT_GT(count(hBanner, kBanner, kMastheadText), nRegular);  // bold
    EXPECT_EQ(boldText(hBanner, kTitle, 96).cx + 100, pBanner->GetMinimumBannerWidth());

    pBanner->EnableAdaptiveLayout(false);
    EXPECT_EQ(look, testPixels(hBanner, kBanner));
    EXPECT_EQ(measuredText(hBanner, kTitle).cx + 100, pBanner->GetMinimumBannerWidth());
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(BannerDisplayTest, HighContrastPaintsTheSystemColoursWithASeparatorAndItsEndTheFamilysColours)
{
    CFakeHighContrast system;
    ASSERT_TRUE(system.active());
    for (const bool bAdaptive : { false, true })
    {
        SCOPED_TRACE(bAdaptive ? "adaptive layout" : "fixed look");
        CTestParentWindow parent;
        auto pBanner = std::make_unique<CProductBanner>();
        pBanner->EnableAdaptiveLayout(bAdaptive);
        pBanner->SetTextColor(kYellow);  // a host's colour gives way as well
        ASSERT_TRUE(pBanner->createBanner(kTitle, kProductId, parent.get()));
        const HWND hBanner = pBanner->m_hWnd;
        UpdateWindow(hBanner);
        const std::vector<COLORREF> look = testPixels(hBanner, kBanner);
        ASSERT_GT(countOf(look, kYellow), 100);

        const COLORREF kBlack = RGB(0, 0, 0);
        const COLORREF kWhite = RGB(255, 255, 255);
        CFakeHighContrast::s_bOn = true;
        CFakeHighContrast::s_crWindow = kBlack;
        CFakeHighContrast::s_crWindowText = kWhite;
        SendMessageW(hBanner, WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
        EXPECT_FALSE(GetUpdateRect(hBanner, nullptr, FALSE));
        std::vector<COLORREF> pixels = testPixels(hBanner, kBanner);
        EXPECT_EQ(0, countOf(pixels, kMastheadBk));
        EXPECT_EQ(0, countOf(pixels, kYellow));
        EXPECT_EQ(39 * 39, countPicture(hBanner, kCell));
        EXPECT_EQ(600 - 39, count(hBanner, RECT{ 0, 38, 600, 39 }, kWhite));  // the separator, behind the picture
        const int nInked = count(hBanner, RECT{ 0, 0, 600, 38 }, kWhite);
        EXPECT_GT(nInked, 100);
        const int nTextEnd = 20 + (bAdaptive ? boldText(hBanner, kTitle, 96) : measuredText(hBanner, kTitle)).cx;
        EXPECT_EQ(20 * 38, count(hBanner, RECT{ 0, 0, 20, 38 }, kBlack));
        EXPECT_EQ((520 - nTextEnd) * 38, count(hBanner, RECT{ nTextEnd, 0, 520, 38 }, kBlack));
        EXPECT_EQ(41 * 38, count(hBanner, RECT{ 559, 0, 600, 38 }, kBlack));

        // Other system colours, then high contrast off: each change repaints at once.
        CFakeHighContrast::s_crWindow = kWhite;
        CFakeHighContrast::s_crWindowText = kBlack;
        SendMessageW(hBanner, WM_SYSCOLORCHANGE, 0, 0);
        EXPECT_EQ(nInked, count(hBanner, RECT{ 0, 0, 600, 38 }, kBlack));
        EXPECT_EQ(600 - 39, count(hBanner, RECT{ 0, 38, 600, 39 }, kBlack));
        CFakeHighContrast::s_bOn = false;
        SendMessageW(hBanner, WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
        EXPECT_EQ(look, testPixels(hBanner, kBanner));
    }
    EXPECT_EQ(Lines(), newLogLines());
}

// A banner over a right-to-left parent is mirrored with it; its picture keeps its own
// orientation, its background reaches both edges and its title is read from the right.
TEST_F(BannerDisplayTest, InARightToLeftDialogThePictureKeepsItsColumnOrderAndTheTitleLiesAtTheRight)
{
    const std::wstring file = m_temp.file(L"columns.bmp");
    writeBitmapFile(file, 39, [](int x, int) { return columnColour(x); });
    struct Case
    {
        const char* szName;
        DWORD dwExStyle;
        int nCellLeft;  // on the screen
    };
    const Case cases[] = { { "left to right", 0, 520 }, { "right to left", WS_EX_LAYOUTRTL, 41 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szName);
        CTestParentWindow parent(600, 400, c.dwExStyle);
        CHostBanner banner;
        ASSERT_TRUE(banner.CreateBanner(kTitle, CQMXWCharString(file.c_str()), parent.get()));
        const HWND hBanner = banner.m_hWnd;
        EXPECT_EQ(c.dwExStyle, static_cast<DWORD>(GetWindowLongW(hBanner, GWL_EXSTYLE)) & WS_EX_LAYOUTRTL);
        UpdateWindow(hBanner);
        const std::vector<COLORREF> pixels = screenPixels(hBanner, kBanner);
        int nInOrder = 0;
        for (int y = 0; y < 39; ++y)
        {
            for (int x = 0; x < 39; ++x)
            {
                nInOrder += pixels[static_cast<size_t>(y) * 600 + c.nCellLeft + x] == columnColour(x) ? 1 : 0;
            }
        }
        EXPECT_EQ(39 * 39, nInOrder);

        const SIZE title = measuredText(hBanner, kTitle);
        EXPECT_EQ(title.cx + 100, banner.GetMinimumBannerWidth());
        const std::vector<int> ink = inkedColumns(hBanner, kBanner, kMastheadText);
        ASSERT_FALSE(ink.empty());
        if (c.dwExStyle == 0)
        {
            EXPECT_GE(ink.front(), 20);
            EXPECT_LT(ink.back(), 20 + title.cx);
        }
        else
        {
            // Wine draws mirrored text one pixel left of the exact mirror.
            EXPECT_GE(ink.front(), 600 - 20 - title.cx - 1);
            EXPECT_LT(ink.back(), 600 - 20);
        }
        // The background reaches both edges.
        EXPECT_EQ(39 * 2, countOf(screenPixels(hBanner, RECT{ 0, 0, 1, 39 }), kMastheadBk) +
                              countOf(screenPixels(hBanner, RECT{ 599, 0, 600, 39 }), kMastheadBk));
        EXPECT_EQ(Lines(), newLogLines());
    }
}

// In a mirrored banner the title is laid out right to left: in "<Hebrew> iii" the Latin
// part comes last in reading order, at the left end. (The fallback font draws each Hebrew
// letter as a box: the test looks at where the parts land, not at their shapes.)
TEST_F(BannerDisplayTest, AMirroredBannersTitleReadsFromTheRight)
{
    const std::wstring hebrew = L"\x05E9\x05DC\x05D5\x05DD";
    const std::wstring latin = L"iii";
    CTestParentWindow parent(600, 400, WS_EX_LAYOUTRTL);
    // The ink of each part alone, then of the title.
    const auto inkOf = [&](const std::wstring& title) {
        CTestParentWindow alone(600, 400, WS_EX_LAYOUTRTL);
        std::unique_ptr<CProductBanner> pBanner = productBanner(alone.get(), title.c_str());
        UpdateWindow(pBanner->m_hWnd);
        return countOf(screenPixels(pBanner->m_hWnd, kBanner), kMastheadText);
    };
    const int nHebrewInk = inkOf(hebrew);
    const int nLatinInk = inkOf(latin);
    ASSERT_GT(nHebrewInk, nLatinInk);

    std::unique_ptr<CProductBanner> pBanner = productBanner(parent.get(), (hebrew + L" " + latin).c_str());
    const HWND hBanner = pBanner->m_hWnd;
    UpdateWindow(hBanner);
    const std::vector<int> ink = inkedColumns(hBanner, kBanner, kMastheadText);
    ASSERT_FALSE(ink.empty());
    const int nLatinWidth = measuredText(hBanner, latin).cx;
    const int nHebrewWidth = measuredText(hBanner, hebrew).cx;
    EXPECT_EQ(nLatinInk, countOf(screenPixels(hBanner, RECT{ ink.front(), 0, ink.front() + nLatinWidth, 39 }),
                                 kMastheadText));
    EXPECT_EQ(nHebrewInk, countOf(screenPixels(hBanner, RECT{ ink.back() + 1 - nHebrewWidth, 0, ink.back() + 1, 39 }),
                                  kMastheadText));
}

// PrintWindow of a parent under Wine draws the parent only, never its children: each
// banner's own window is printed, as a screenshot, a print preview or a layered parent
// asks it to, and what it prints is what the screen shows.
TEST_F(BannerDisplayTest, PrintingTheBannerGivesItsPixelsOnTheScreen)
{
    struct Case
    {
        const char* szName;
        bool bAdaptive;
        bool bWindowClass;
    };
    const Case cases[] = { { "product banner", false, false },
                           { "adaptive layout at 144 DPI", true, false },
                           { "window class", false, true } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szName);
        CTestParentWindow parent;
        std::unique_ptr<CProductBanner> pBanner;
        HWND hBanner = nullptr;
        if (c.bWindowClass)
        {
            hBanner = ZpkCreateBanner(parent.get(), kTitle, 0);
        }
        else
        {
            pBanner = std::make_unique<CProductBanner>();
            pBanner->EnableAdaptiveLayout(c.bAdaptive);
            ASSERT_TRUE(pBanner->createBanner(kTitle, kProductId, parent.get()));
            hBanner = pBanner->m_hWnd;
            if (c.bAdaptive)
            {
                changeDpi(hBanner, 144);
            }
        }
        ASSERT_TRUE(hBanner);
        UpdateWindow(hBanner);
        RECT client{};
        GetClientRect(hBanner, &client);
        const std::vector<COLORREF> screen = testPixels(hBanner, client);
        ASSERT_GT(countOf(screen, kMastheadText), 100);
        for (const UINT nFlags : { 0u, static_cast<UINT>(PW_CLIENTONLY), static_cast<UINT>(WM_PRINTCLIENT) })
        {
            SCOPED_TRACE(nFlags);
            EXPECT_EQ(screen, printedPixels(hBanner, nFlags));
        }
    }
    EXPECT_EQ(Lines(), newLogLines());
}
