// The banner as any host takes it: the window class "ZPKBanner" and the C interface of
// zpk_banner_c.h, driven by a host written in C (support/zpk_banner_c_host.c) whose
// dialog templates hold the control.
#include "qmx_test_banner.h"

#include "zpk_banner_c.h"
#include "zpk_banner_c_host.h"

#include <algorithm>

namespace
{
// Pixels of the picture's cell at 96 DPI, 1521: a count equal to it means that the whole cell
// matches, not just a part.
const int kProductPictureArea = 39 * 39;

std::wstring classOf(HWND hWnd)
{
    // Starts empty, so a failed call gives an empty name, which matches no expected class.
    wchar_t szClass[64] = L"";
    GetClassNameW(hWnd, szClass, 64);
    return szClass;
}

RECT clientOf(HWND hWnd)
{
    // Stays all zero when the call fails, for example on a null window, so a width taken from it
    // is 0.
    RECT rect{};
    GetClientRect(hWnd, &rect);
    return rect;
}

// The dialog of one of the C host's templates, destroyed with the object.
class CHostDialog
{
public:
    // The handle is null when the host could not open the dialog; tests assert on get() or
    // banner() before they go on.
    explicit CHostDialog(int nDialogId) : m_hDialog(cHostOpenDialog(nDialogId)) {}
    ~CHostDialog()
    {
        // Skips a dialog that was never made or is already gone.
        if (IsWindow(m_hDialog))
        {
            DestroyWindow(m_hDialog);
        }
    }
    // A copy would destroy the same window a second time.
    CHostDialog(const CHostDialog&) = delete;
    CHostDialog& operator=(const CHostDialog&) = delete;

    HWND get() const { return m_hDialog; }
    // Null for a missing dialog as well as for a missing control, so asserting on it covers both.
    HWND banner() const { return cHostBanner(m_hDialog); }

private:
    HWND m_hDialog;
};

class BannerClassTest : public BannerTest
{
protected:
    // The rectangle of the title's ink in the banner, which is 39 pixels high and
    // nWidth wide; empty when nothing is inked.
    static RECT inkOf(HWND hBanner, int nWidth, COLORREF crText = kMastheadText)
    {
        // Starts inside out, so that the first inked pixel sets all four sides: one at (25, 30)
        // gives { 25, 30, 26, 31 }. Without ink it stays { nWidth, 39, 0, 0 }, whose right lies
        // left of its left.
        RECT ink = { nWidth, 39, 0, 0 };
        // One colour per pixel, row after row, hence the index y * nWidth + x below.
        const std::vector<COLORREF> pixels = testPixels(hBanner, RECT{ 0, 0, nWidth, 39 });
        for (int y = 0; y < 39; ++y)
        {
            for (int x = 0; x < nWidth; ++x)
            {
                if (pixels[static_cast<size_t>(y) * nWidth + x] == crText)
                {
                    // Right and bottom are exclusive, hence the + 1.
                    ink = { std::min<LONG>(ink.left, x), std::min<LONG>(ink.top, y), std::max<LONG>(ink.right, x + 1),
                            std::max<LONG>(ink.bottom, y + 1) };
                }
            }
        }
        return ink;
    }
};
}

TEST_F(BannerClassTest, ADialogTemplatesControlIsTheProductBannerAcrossTheDialogsTop)
{
    CHostDialog dialog(ZPK_C_HOST_DIALOG);
    ASSERT_TRUE(dialog.get());
    const HWND hBanner = dialog.banner();
    ASSERT_TRUE(hBanner);
    EXPECT_EQ(L"ZPKBanner", classOf(hBanner));
    const LONG lWidth = clientOf(dialog.get()).right;
    ASSERT_GT(lWidth, 300);
    EXPECT_TRUE(sameRect(RECT{ 0, 0, lWidth, 39 }, childRect(hBanner)));
    EXPECT_EQ(L"Product Title", windowText(hBanner));
    const SIZE title = measuredText(hBanner, kTitle);
    // The 100 is the 20 pixels left of the title, the 39 of the picture and the 41 right of it.
    EXPECT_EQ(title.cx + 100, cHostMinimumWidth(hBanner));

    // Paints now instead of at the next message loop, which the test never runs; the pixels are
    // read right after.
    UpdateWindow(hBanner);
    const RECT cell = { lWidth - 80, 0, lWidth - 41, 39 };
    EXPECT_EQ(kProductPictureArea, countPicture(hBanner, cell));
    const RECT ink = inkOf(hBanner, lWidth);
    // Needed beside the bounds below: the inside-out rectangle of a title without ink would pass
    // all three of them.
    EXPECT_GT(count(hBanner, RECT{ 0, 0, lWidth, 39 }, kMastheadText), 100);
    EXPECT_GE(ink.left, 20);
    EXPECT_LE(ink.right, 20 + title.cx);
    EXPECT_GE(ink.top, 39 - title.cy);  // at the bottom of the banner
    const RECT between = { 20 + title.cx, 0, lWidth - 80, 39 };
    // Every pixel from the title's measured end to the picture is background, so neither of them
    // spills over.
    EXPECT_EQ((between.right - between.left) * 39, count(hBanner, between, kMastheadBk));
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(BannerClassTest, SettingTheWindowTextRepaintsTheNewTitleAndItsMinimumWidth)
{
    CHostDialog dialog(ZPK_C_HOST_DIALOG);
    const HWND hBanner = dialog.banner();
    ASSERT_TRUE(hBanner);
    UpdateWindow(hBanner);
    const LONG lWidth = clientOf(dialog.get()).right;
    // The ink of the old title, to compare with the longer one's at the end.
    const int nFirstInk = count(hBanner, RECT{ 0, 0, lWidth, 39 }, kMastheadText);

    const std::wstring title = L"A second, rather longer title";
    ASSERT_TRUE(cHostSetTitle(hBanner, title.c_str()));
    EXPECT_FALSE(GetUpdateRect(hBanner, nullptr, FALSE));  // repainted at once
    EXPECT_EQ(title, windowText(hBanner));
    const SIZE extent = measuredText(hBanner, title);
    EXPECT_EQ(extent.cx + 100, cHostMinimumWidth(hBanner));
    const RECT ink = inkOf(hBanner, lWidth);
    // Ink beyond the place where the old title could end can only come from the new one.
    EXPECT_GT(ink.right, 20 + measuredText(hBanner, kTitle).cx);
    EXPECT_LE(ink.right, 20 + extent.cx);
    EXPECT_GT(count(hBanner, RECT{ 0, 0, lWidth, 39 }, kMastheadText), nFirstInk);
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(BannerClassTest, APictureMessageShowsAnotherPictureOrFailsWithTheRecordsAndKeepsTheOneShown)
{
    CHostDialog dialog(ZPK_C_HOST_DIALOG);
    const HWND hBanner = dialog.banner();
    ASSERT_TRUE(hBanner);
    const LONG lWidth = clientOf(dialog.get()).right;
    const RECT cell = { lWidth - 80, 0, lWidth - 41, 39 };

    // The host passes on the banner's FALSE; the log then has to tell why.
    EXPECT_FALSE(cHostSetPicture(hBanner, 8500));
    const Lines lines = newLogLines();
    // Without three lines the iterator end() - 3 below would be invalid. Lines logged before the
    // last three are not checked.
    ASSERT_GE(lines.size(), 3u);
    // The records run from the innermost failure outwards: the graphics class, the product banner,
    // then the banner itself.
    EXPECT_EQ((Lines{ methodExceptionLine(L"CZPKGraphics::LoadBitmap", L"Bitmap ID 8500 not found in DLL hb_res.dll", 0,
                                          L"zpk_graphics.cpp"),
                      productRecord(L"SetBannerBitmap", L"Bitmap ID 8500 cannot be loaded from ZPK Resource DLL"),
                      bannerRecord(L"CreateBanner", L"Cannot set bitmap (ID = 8500) using graphics classes") }),
              Lines(lines.end() - 3, lines.end()));
    // Drawn afresh before counting, so the pixels show the picture the banner still holds and not
    // a leftover on the screen.
    repaint(hBanner);
    EXPECT_EQ(kProductPictureArea, countPicture(hBanner, cell));

    const COLORREF kBrandBitmap = 0x00B06020;  // zpk_brill_res.dll's 1001
    EXPECT_TRUE(cHostSetPicture(hBanner, CZPKGraphics::ZPK_IDB_BRAND_MASTHEAD));
    EXPECT_FALSE(GetUpdateRect(hBanner, nullptr, FALSE));
    EXPECT_EQ(kProductPictureArea, count(hBanner, cell, kBrandBitmap));
    EXPECT_EQ(L"Product Title", windowText(hBanner));
    // The failure's lines were already taken above, so this covers the successful change alone.
    EXPECT_EQ(Lines(), newLogLines());
}

// ZpkCreateBanner makes what createBanner makes: the same window and the same pixels.
TEST_F(BannerClassTest, CreateBannerMakesTheProductBannersWindowAndPixels)
{
    const HWND hBanner = cHostCreateBanner(m_parent.get(), kTitle, 0);
    ASSERT_TRUE(hBanner);
    EXPECT_EQ(L"ZPKBanner", classOf(hBanner));
    EXPECT_EQ(std::vector<HWND>{ hBanner }, childrenOf(m_parent.get()));
    EXPECT_TRUE(sameRect(kBanner, childRect(hBanner)));
    // WS_CHILD (0x40000000) and WS_VISIBLE (0x10000000), with no other style bit set.
    EXPECT_EQ(0x50000000, GetWindowLongW(hBanner, GWL_STYLE));
    EXPECT_EQ(12345, GetDlgCtrlID(hBanner));
    EXPECT_EQ(kTitle, windowText(hBanner));
    UpdateWindow(hBanner);

    CTestParentWindow productParent;
    SetWindowPos(productParent.get(), nullptr, 0, 420, 0, 0, SWP_NOSIZE | SWP_NOZORDER);  // beside, not over, the first
    // Declared after its parent window, so it is destroyed before it.
    std::unique_ptr<CProductBanner> pProduct = productBanner(productParent.get());
    UpdateWindow(pProduct->m_hWnd);
    // Needs both windows uncovered, because GetPixel gives CLR_INVALID for a pixel hidden by
    // another window.
    EXPECT_EQ(testPixels(pProduct->m_hWnd, kBanner), testPixels(hBanner, kBanner));
    EXPECT_EQ(pProduct->GetMinimumBannerWidth(), cHostMinimumWidth(hBanner));

    // Resizing the parent and the banner fits it to the parent's outer width.
    SetWindowPos(m_parent.get(), nullptr, 0, 0, 700, 400, SWP_NOMOVE | SWP_NOZORDER);
    SetWindowPos(hBanner, nullptr, 0, 0, 650, 20, SWP_NOMOVE | SWP_NOZORDER);
    // The 650 x 20 asked for gives way to the parent's 700 and the banner's own height of 39. The
    // picture moves along: 700 - 80 = 620 is its new left.
    EXPECT_TRUE(sameRect(RECT{ 0, 0, 700, 39 }, childRect(hBanner)));
    EXPECT_EQ(kProductPictureArea, countPicture(hBanner, RECT{ 620, 0, 659, 39 }));
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(BannerClassTest, CreateBannerFailsWithTheErrorAndTheRecordsOfCreateBanner)
{
    // Clears any earlier error, so the code read below must come from this call.
    SetLastError(0);
    const HWND hNoParent = cHostCreateBanner(nullptr, kTitle, 0);
    // Read before anything else runs, as the checks and the log reading may change the thread's
    // last error.
    const DWORD dwNoParent = GetLastError();
    EXPECT_EQ(nullptr, hNoParent);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE), dwNoParent);
    // The caller passed picture 0, yet the record names 8001: 0 selects the product's own picture.
    EXPECT_EQ((Lines{ bannerRecord(L"CreateBanner",
                                   L"Banner Parent window handle is NULL (or unable to be determined)"),
                      productRecord(L"createBanner", L"ZPK Banner create error: text = [Product Title], Bitmap ID = "
                                                     L"8001, parent handle = 0x0") }),
              newLogLines());

    SetLastError(0);
    const HWND hNoPicture = cHostCreateBanner(m_parent.get(), kTitle, 8500);
    const DWORD dwNoPicture = GetLastError();
    EXPECT_EQ(nullptr, hNoPicture);
    EXPECT_EQ(static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND), dwNoPicture);  // the picture's
    // The failed call leaves no half-made child behind in the parent.
    EXPECT_TRUE(childrenOf(m_parent.get()).empty());
    const Lines lines = newLogLines();
    // Guards end() - 2 below; only the last two records are compared, the banner's before the
    // product's.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ((Lines{ bannerRecord(L"CreateBanner", L"Cannot set bitmap (ID = 8500) using graphics classes"),
                      productRecord(L"createBanner", L"ZPK Banner create error: text = [Product Title], Bitmap ID = "
                                                     L"8500, parent handle = " + handleText(m_parent.get())) }),
              Lines(lines.end() - 2, lines.end()));
}

TEST_F(BannerClassTest, TheBannerLivesAndDiesWithItsWindow)
{
    // Repeated, so that something kept by one round would show in its own checks or in a later
    // round.
    for (int i = 0; i < 20; ++i)
    {
        SCOPED_TRACE(i);
        const HWND hBanner = cHostCreateBanner(m_parent.get(), kTitle, 0);
        ASSERT_TRUE(hBanner);
        UpdateWindow(hBanner);
        // GetModuleHandleW adds no reference, so this look cannot itself keep the DLL loaded past
        // the banner's end.
        EXPECT_NE(nullptr, GetModuleHandleW(L"qmx_brill_res.dll"));
        ASSERT_TRUE(DestroyWindow(hBanner));
        // The banner's common resource DLL is released with the banner.
        EXPECT_EQ(nullptr, GetModuleHandleW(L"qmx_brill_res.dll"));
        EXPECT_EQ(0u, CWnd::GetTemporaryCount());
    }
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(BannerClassTest, TheFunctionsAreExportedUnderTheirPlainNames)
{
    EXPECT_TRUE(cHostFindsPlainNames());
}

// Wine gives a running process no other DPI than the one its prefix had when it started,
// and changing the prefix's would reach the tests running beside: the banner is told 144
// by the WM_DPICHANGED a host forwards from its dialog, and computes its font and sizes
// from that DPI.
TEST_F(BannerClassTest, TheAdaptiveStyleFollowsTheDpiAndCanBeTurnedOff)
{
    CHostDialog fixed(ZPK_C_HOST_DIALOG);
    CHostDialog adaptive(ZPK_C_HOST_ADAPTIVE_DIALOG);
    const HWND hFixed = fixed.banner();
    const HWND hBanner = adaptive.banner();
    ASSERT_TRUE(hFixed && hBanner);
    SetWindowPos(adaptive.get(), nullptr, 0, 420, 0, 0, SWP_NOSIZE | SWP_NOZORDER);  // beside, not over, the first
    const LONG lWidth = clientOf(adaptive.get()).right;
    EXPECT_TRUE(sameRect(RECT{ 0, 0, lWidth, 39 }, childRect(hBanner)));
    UpdateWindow(hFixed);
    UpdateWindow(hBanner);
    // At 96 DPI only the title differs: it is bold.
    const RECT strip = { 0, 0, lWidth, 39 };
    // Bold strokes cover more pixels of the same title.
    EXPECT_GT(count(hBanner, strip, kMastheadText), count(hFixed, strip, kMastheadText));

    // The DPI is in both words of wParam. No suggested rectangle comes with it, so the banner has
    // to work out its size itself.
    SendMessageW(hBanner, WM_DPICHANGED, MAKEWPARAM(144, 144), 0);
    // 39 * 144 / 96 is 58.5, rounded up to 59. The width stays, as the dialog was not resized.
    EXPECT_TRUE(sameRect(RECT{ 0, 0, lWidth, 59 }, childRect(hBanner)));
    // The right margin grows from 41 to 62 (61.5 rounded up), so the cell starts 62 + 59 = 121
    // pixels from the right edge.
    EXPECT_EQ(59 * 59, countPicture(hBanner, RECT{ lWidth - 121, 0, lWidth - 62, 59 }, productPicture(59)));

    // Without the style the banner is the fixed one again, pixel for pixel.
    SetWindowLongW(hBanner, GWL_STYLE, GetWindowLongW(hBanner, GWL_STYLE) & ~ZBS_ADAPTIVELAYOUT);
    // The banner was last told 144 DPI, so a height of 39 shows that the fixed look does not scale
    // with it.
    EXPECT_TRUE(sameRect(RECT{ 0, 0, lWidth, 39 }, childRect(hBanner)));
    // Compares over the adaptive dialog's width, so both templates must give the same client
    // width.
    EXPECT_EQ(testPixels(hFixed, RECT{ 0, 0, lWidth, 39 }), testPixels(hBanner, RECT{ 0, 0, lWidth, 39 }));
    EXPECT_EQ(cHostMinimumWidth(hFixed), cHostMinimumWidth(hBanner));
    EXPECT_EQ(Lines(), newLogLines());
}
