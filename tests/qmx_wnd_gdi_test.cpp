/*
 * Checks fonts, device contexts and painting of the window layer by their real effect in GDI.
 * Fonts are read back from their handles, and drawing is judged by counting pixels of an exact
 * colour in a 600 by 39 control. Most counts are taken twice, once inside the expected rectangle
 * and once over the whole control, so that equal numbers prove nothing was drawn outside. The
 * control is painted once before a test draws on it, because a paint still pending could later
 * cover the drawing.
 */
#include "qmx_test_window.h"

#include "qmx_handles.h"
#include "qmx_wnd.h"

#include <gtest/gtest.h>

#include <strsafe.h>

#include <string>
#include <vector>

namespace
{
const DWORD kChildStyle = WS_CHILD | WS_VISIBLE;
const COLORREF kNavy = RGB(0, 0, 128);
const COLORREF kWhite = RGB(255, 255, 255);
const COLORREF kRed = RGB(200, 10, 10);
const COLORREF kGreen = RGB(0, 200, 0);
const COLORREF kBlue = RGB(0, 0, 255);

// GetObjectW returns the number of bytes it copied, so a null or non-font handle fails the check
// and gives back a zeroed structure. An ASSERT cannot be used here, since it needs a function that
// returns void.
LOGFONTW fontOf(const CFont& font)
{
    LOGFONTW logFont{};
    EXPECT_EQ(static_cast<int>(sizeof(logFont)), GetObjectW(font.GetSafeHandle(), sizeof(logFont), &logFont));
    return logFont;
}

// Paints its invalid rectangle in the colour of the moment and notes the rectangle.
class CPaintRecording : public CStatic
{
public:
    void OnPaint()
    {
        CPaintDC dc(this);
        m_rcPaint = dc.m_ps.rcPaint;
        dc.FillSolidRect(&dc.m_ps.rcPaint, m_crFill);
    }

    // Read when the paint arrives, so a new colour shows only where the window is invalidated, not
    // in what is already painted.
    COLORREF m_crFill = kWhite;
    RECT m_rcPaint{};

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CPaintRecording, CStatic)
    ON_WM_PAINT()
END_MESSAGE_MAP()

class WndGdiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_control.Create(L"", kChildStyle, RECT{ 0, 0, 600, 39 }, CWnd::FromHandle(m_parent.get()), 1));
        // Forces the pending first paint now. Left in the queue, it could fill over what a test
        // draws through a client context.
        UpdateWindow(m_control.m_hWnd);
    }

    int count(const RECT& rect, COLORREF crColor) const { return testCountPixels(m_control.m_hWnd, rect, crColor); }

    // Declared before the control so that it is destroyed after it; members go in reverse order.
    CTestParentWindow m_parent;
    CPaintRecording m_control;
};
}

TEST(WndFontTest, CreatePointFontRequestsTheFaceAndTheHeightThroughTheVerticalResolution)
{
    struct Case
    {
        int nPointSize;
        const wchar_t* szFace;
        bool bWithContext;
        LONG lHeight;
    };
    // The size is in tenths of a point and the height is size * 96 / 720, rounded and negated: 112
    // gives 14.93 and so -15, 240 gives exactly -32. A negative lfHeight asks for the character
    // height, not the cell height. LF_FACESIZE is 32 with the terminator, so 31 characters just
    // fit.
    const Case cases[] = {
        { 112, L"Microsoft Sans Serrif Bold", false, -15 },
        { 112, L"Arial", true, -15 },
        { 80, L"Arial", false, -11 },       // 10.67 rounds up
        { 240, L"", false, -32 },           // the default face
        { 112, L"Abcdefghijklmnopqrstuvwxyz01234", false, -15 },  // 31 characters: the longest
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szFace + std::to_wstring(c.nPointSize));
        CFont font;
        CClientDC screen(nullptr);
        ASSERT_TRUE(font.CreatePointFont(c.nPointSize, c.szFace, c.bWithContext ? &screen : nullptr));
        const LOGFONTW logFont = fontOf(font);
        EXPECT_EQ(c.lHeight, logFont.lfHeight);
        // The handle gives back the face that was requested, not the font the system substitutes,
        // so even a name that is not installed compares equal.
        EXPECT_STREQ(c.szFace, logFont.lfFaceName);
        // Nothing else was asked for.
        EXPECT_EQ(0, logFont.lfWidth);
        EXPECT_EQ(0, logFont.lfWeight);
        EXPECT_EQ(0, logFont.lfItalic);
        EXPECT_EQ(0, logFont.lfCharSet);
        EXPECT_EQ(0, logFont.lfQuality);
    }
    // The expected heights hold only at 96 dots per inch. On a screen with another resolution this
    // check points to the cause of the failures above.
    EXPECT_EQ(96, GetDeviceCaps(CClientDC(nullptr).m_hDC, LOGPIXELSY));
}

TEST(WndFontTest, CreatePointFontFailsForAMissingOrTooLongFaceAndReplacesAFontHeld)
{
    CFont font;
    ASSERT_TRUE(font.CreatePointFont(112, L"Arial"));
    const HGDIOBJ hFirst = font.GetSafeHandle();
    ASSERT_TRUE(font.CreatePointFont(140, L"Arial"));
    // GetObjectType returns 0 for a handle that is no longer valid, which shows that the first
    // font was deleted and not leaked. For the new one, 140 gives 18.67 and so -19.
    EXPECT_EQ(0u, GetObjectType(hFirst));
    EXPECT_EQ(-19, fontOf(font).lfHeight);

    // A failed call leaves the object empty: the font held before it is gone too, so a caller
    // cannot fall back on it.
    EXPECT_FALSE(font.CreatePointFont(112, nullptr));
    EXPECT_EQ(nullptr, font.GetSafeHandle());
    EXPECT_FALSE(font.CreatePointFont(112, L"Abcdefghijklmnopqrstuvwxyz012345"));  // 32 characters
    EXPECT_EQ(nullptr, font.GetSafeHandle());
}

TEST(WndFontTest, CreateFontIndirectMakesTheDescribedFontAndReplacesAFontHeld)
{
    LOGFONTW description{};
    description.lfHeight = -22;
    description.lfWeight = FW_BOLD;
    StringCchCopyW(description.lfFaceName, LF_FACESIZE, L"Arial");
    CFont font;
    ASSERT_TRUE(font.CreatePointFont(112, L"Arial"));
    const HGDIOBJ hFirst = font.GetSafeHandle();
    ASSERT_TRUE(font.CreateFontIndirect(&description));
    EXPECT_EQ(0u, GetObjectType(hFirst));
    const LOGFONTW made = fontOf(font);
    EXPECT_EQ(-22, made.lfHeight);
    EXPECT_EQ(FW_BOLD, made.lfWeight);
    EXPECT_STREQ(L"Arial", made.lfFaceName);

    EXPECT_FALSE(font.CreateFontIndirect(nullptr));
    EXPECT_EQ(nullptr, font.GetSafeHandle());
}

TEST(WndFontTest, DeleteObjectReleasesTheHandleOnce)
{
    CFont font;
    // An empty object has nothing to delete and reports false, as it does again after the
    // successful deletion below.
    EXPECT_FALSE(font.DeleteObject());
    ASSERT_TRUE(font.CreatePointFont(112, L"Arial"));
    const HGDIOBJ hFont = font.GetSafeHandle();
    EXPECT_EQ(static_cast<DWORD>(OBJ_FONT), GetObjectType(hFont));
    EXPECT_TRUE(font.DeleteObject());
    EXPECT_EQ(0u, GetObjectType(hFont));
    EXPECT_EQ(nullptr, font.GetSafeHandle());
    EXPECT_FALSE(font.DeleteObject());

    // Kept outside the scope so that the handle can be checked after the destructor has run.
    HGDIOBJ hDestroyed = nullptr;
    {
        CFont scoped;
        ASSERT_TRUE(scoped.CreatePointFont(112, L"Arial"));
        hDestroyed = scoped.GetSafeHandle();
    }
    EXPECT_EQ(0u, GetObjectType(hDestroyed));
}

TEST_F(WndGdiTest, FillSolidRectFillsExactlyTheRectangleAndSetsTheBackgroundColour)
{
    CClientDC dc(&m_control);
    const RECT rect = { 10, 5, 50, 25 };
    dc.FillSolidRect(&rect, kRed);
    EXPECT_EQ(kRed, GetBkColor(dc.m_hDC));
    // The right and bottom edges are exclusive: 10 to 50 is 40 columns and 5 to 25 is 20 rows, 800
    // pixels.
    EXPECT_EQ(40 * 20, count(rect, kRed));
    EXPECT_EQ(40 * 20, count(RECT{ 0, 0, 600, 39 }, kRed));
    dc.FillSolidRect(nullptr, kBlue);  // nothing
    EXPECT_EQ(kRed, GetBkColor(dc.m_hDC));
    EXPECT_EQ(kRed, dc.SetBkColor(kGreen));
    EXPECT_EQ(kGreen, GetBkColor(dc.m_hDC));
}

// Under Wine an opaque ExtTextOutW in a mirrored context leaves the last column unpainted.
TEST(WndGdiMirroredTest, FillSolidRectFillsEveryColumnInAMirroredContext)
{
    // Child windows inherit the mirrored layout of their parent, so the control needs no style of
    // its own. The assertion on GetLayout confirms it before anything is drawn.
    CTestParentWindow parent(600, 400, WS_EX_LAYOUTRTL);
    CPaintRecording control;
    ASSERT_TRUE(control.Create(L"", kChildStyle, RECT{ 0, 0, 600, 39 }, CWnd::FromHandle(parent.get()), 1));
    UpdateWindow(control.m_hWnd);
    CClientDC dc(&control);
    ASSERT_EQ(static_cast<DWORD>(LAYOUT_RTL), GetLayout(dc.m_hDC));
    const RECT all = { 0, 0, 600, 39 };
    dc.FillSolidRect(&all, kRed);
    EXPECT_EQ(600 * 39, testCountPixels(control.m_hWnd, all, kRed));
    const RECT right = { 0, 0, 10, 39 };  // the logical left is the right end
    dc.FillSolidRect(&right, kBlue);
    EXPECT_EQ(10 * 39, testCountPixels(control.m_hWnd, right, kBlue));
    // The blue strip took 10 of the 600 columns, so 590 must still be red. A column left unpainted
    // by either fill would lower one of the counts.
    EXPECT_EQ(590 * 39, testCountPixels(control.m_hWnd, all, kRed));
}

TEST_F(WndGdiTest, DrawTextInksOnlyTheBottomOfItsRectangleInTheTextColour)
{
    CFont font;
    ASSERT_TRUE(font.CreatePointFont(112, L"Arial"));
    CClientDC dc(&m_control);
    const HGDIOBJ hOriginal = GetCurrentObject(dc.m_hDC, OBJ_FONT);
    EXPECT_EQ(hOriginal, dc.SelectObject(&font));
    EXPECT_EQ(font.GetSafeHandle(), GetCurrentObject(dc.m_hDC, OBJ_FONT));
    const SIZE extent = dc.GetTextExtent(L"Product Title", 13);
    SIZE expected{};
    GetTextExtentPoint32W(dc.m_hDC, L"Product Title", 13, &expected);
    EXPECT_EQ(expected.cx, extent.cx);
    EXPECT_EQ(expected.cy, extent.cy);
    EXPECT_GT(extent.cx, 50);

    const RECT banner = { 0, 0, 600, 39 };
    // This fill also sets the background colour to navy. DrawText paints its background opaquely
    // by default, and with the white a new context starts with, the background would be counted as
    // ink.
    dc.FillSolidRect(&banner, kNavy);
    EXPECT_EQ(RGB(0, 0, 0), dc.SetTextColor(kWhite));
    EXPECT_EQ(kWhite, dc.SetTextColor(kWhite));
    RECT textRect = { 20, 0, 600, 39 };
    // With DT_BOTTOM the result is the distance from the rectangle's top to the text's bottom.
    EXPECT_EQ(39, dc.DrawText(L"Product Title", -1, &textRect, DT_SINGLELINE | DT_BOTTOM));
    const int nInked = count(banner, kWhite);
    EXPECT_GT(nInked, 100);
    // The same number within the measured text box as in the whole banner means that no ink lies
    // outside the box, whose bottom is the rectangle's bottom at 39.
    EXPECT_EQ(nInked, count(RECT{ 20, 39 - extent.cy, 20 + extent.cx, 39 }, kWhite));
    EXPECT_EQ(0, count(RECT{ 0, 0, 600, 39 - extent.cy }, kWhite));  // aligned to the bottom

    EXPECT_EQ(font.GetSafeHandle(), dc.SelectObject(hOriginal));
    EXPECT_EQ(nullptr, dc.SelectObject(static_cast<const CGdiObject*>(nullptr)));
    // A null text measures and draws nothing (the platform would fault).
    EXPECT_EQ(0, dc.GetTextExtent(nullptr, 3).cx);
    EXPECT_EQ(0, dc.GetTextExtent(L"abc", -1).cx);
    EXPECT_EQ(0, dc.DrawText(nullptr, 3, &textRect, DT_SINGLELINE));
}

TEST_F(WndGdiTest, DrawStatePutsTheBitmapsPixelsAtThePosition)
{
    // Bitmap pixels hold red in the high byte and blue in the low one, the reverse of COLORREF. So
    // 0x0000C800 is kGreen and 0x000000FF is kBlue. The single blue pixel would reveal a flipped
    // image.
    std::vector<DWORD> bits(39 * 39, 0x0000C800);  // green, as 0x00RRGGBB
    bits[0] = 0x000000FF;                          // blue in the top left corner
    qmx::CQMXGdiHandle bitmap(CreateBitmap(39, 39, 1, 32, bits.data()));
    ASSERT_TRUE(bitmap.valid());
    CClientDC dc(&m_control);
    const RECT banner = { 0, 0, 600, 39 };
    dc.FillSolidRect(&banner, kNavy);
    EXPECT_TRUE(dc.DrawState(POINT{ 520, 0 }, SIZE{ 39, 39 }, static_cast<HBITMAP>(bitmap.get()), 0));
    EXPECT_EQ(kBlue, testPixel(m_control.m_hWnd, 520, 0));
    // The bitmap covers columns 520 to 558, so 39 * 39 - 1 = 1520 pixels are green. The pixels
    // tested at 559 and 519 lie just outside on either side.
    EXPECT_EQ(39 * 39 - 1, count(RECT{ 520, 0, 559, 39 }, kGreen));
    EXPECT_EQ(39 * 39 - 1, count(banner, kGreen));
    EXPECT_EQ(kNavy, testPixel(m_control.m_hWnd, 559, 0));
    EXPECT_EQ(kNavy, testPixel(m_control.m_hWnd, 519, 38));
}

TEST_F(WndGdiTest, APaintDCPaintsTheInvalidRectangleAlone)
{
    m_control.m_crFill = kNavy;
    m_control.RedrawWindow();
    EXPECT_EQ(600 * 39, count(RECT{ 0, 0, 600, 39 }, kNavy));

    const RECT cell = { 520, 0, 559, 39 };
    m_control.m_crFill = kRed;
    InvalidateRect(m_control.m_hWnd, &cell, FALSE);
    UpdateWindow(m_control.m_hWnd);
    EXPECT_TRUE(EqualRect(&cell, &m_control.m_rcPaint));
    EXPECT_EQ(39 * 39, count(cell, kRed));
    // Equal counts show that the rest kept its navy although m_crFill is already red: painting is
    // clipped to the invalid cell.
    EXPECT_EQ(39 * 39, count(RECT{ 0, 0, 600, 39 }, kRed));

    // A paint context needs a window and stays empty without one, while a client context without a
    // window takes the screen.
    CPaintDC none(nullptr);
    EXPECT_EQ(nullptr, none.m_hDC);
    CClientDC screen(nullptr);
    EXPECT_NE(nullptr, screen.m_hDC);
}
