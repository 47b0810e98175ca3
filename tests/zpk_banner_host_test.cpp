// A host of the banner DLL: it links zpk_banner.dll as a product does, uses the product
// banner and a banner class of its own derived from CQMXBanner, and looks at the pixels.
#include "qmx_test_allocation_sweep.h"
#include "qmx_test_banner.h"
#include "qmx_test_import_patch.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace
{
// While it lives, a module's requests for blocks of one size fail: the module's imports
// of the C runtime's malloc and, where it links the shared C++ runtime (x86), of operator
// new are replaced by functions that refuse that size and pass every other request on.
// This is how a test makes the DLL fail to get memory for one kind of object without
// touching the rest of the process.
class CFailingAllocation
{
public:
    // An x86 module asks for _Znwj and a 64-bit one for _Znwy: the mangled name of operator new
    // carries the type behind size_t, unsigned int in one case and unsigned long long in the
    // other. The functions that were in place are kept in the statics, so that the replacements
    // can pass on the requests they do not refuse.
    CFailingAllocation(HMODULE hModule, size_t cbRefused)
        : m_malloc(hModule, "msvcrt.dll", "malloc", reinterpret_cast<const void*>(&failingMalloc)),
          m_new(hModule, "libstdc++-6.dll", sizeof(size_t) == 4 ? "_Znwj" : "_Znwy",
                reinterpret_cast<const void*>(&failingNew))
    {
        s_pfnMalloc = m_malloc.original<void*(__cdecl*)(size_t)>();
        s_pfnNew = m_new.original<void*(__cdecl*)(size_t)>();
        s_cbRefused = cbRefused;
    }

    // One patched import is enough, since a module need not import both functions from these DLLs.
    // A test asserts this before it relies on a failure.
    bool active() const { return m_malloc.active() || m_new.active(); }

private:
    // Fails the way malloc does, with a null result. The size is the only thing compared, so
    // another object of the same size is refused too.
    static void* __cdecl failingMalloc(size_t cbSize)
    {
        return cbSize == s_cbRefused ? nullptr : s_pfnMalloc(cbSize);
    }
    // Fails the way operator new does. A null result would break its contract, as callers use the
    // block without testing it.
    static void* __cdecl failingNew(size_t cbSize)
    {
        if (cbSize == s_cbRefused)
        {
            throw std::bad_alloc();
        }
        return s_pfnNew(cbSize);
    }

    // Static because the replacements are plain C functions without an object to read from. Two
    // living instances would therefore overwrite each other's size and original functions: one at
    // a time.
    static inline void*(__cdecl* s_pfnMalloc)(size_t) = nullptr;
    static inline void*(__cdecl* s_pfnNew)(size_t) = nullptr;
    static inline size_t s_cbRefused = 0;

    CTestImportPatch m_malloc;
    CTestImportPatch m_new;
};

}

// A schema of 0xFFFF and a null creation function are what MFC's IMPLEMENT_DYNAMIC gives: the
// classes answer IsKindOf but cannot be made by name through CreateObject.
TEST_F(BannerTest, RunTimeClassesAndMessageMapsAreThoseOfTheExportedClasses)
{
    const CRuntimeClass* pGeneric = RUNTIME_CLASS(CQMXBanner);
    EXPECT_STREQ(L"CQMXBanner", pGeneric->m_lpszClassName);
    EXPECT_EQ(RUNTIME_CLASS(CStatic), pGeneric->GetBaseClass());
    EXPECT_EQ(0xFFFFu, pGeneric->m_wSchema);
    EXPECT_EQ(nullptr, pGeneric->m_pfnCreateObject);

    const CRuntimeClass* pProduct = RUNTIME_CLASS(CZPKBanner);
    EXPECT_STREQ(L"CZPKBanner", pProduct->m_lpszClassName);
    // The run-time chain skips CQMXBanner although a product banner converts to it in C++.
    // IsKindOf(RUNTIME_CLASS(CQMXBanner)) is therefore false for a product banner.
    EXPECT_EQ(RUNTIME_CLASS(CStatic), pProduct->GetBaseClass());  // not CQMXBanner
    EXPECT_EQ(0xFFFFu, pProduct->m_wSchema);
    EXPECT_EQ(nullptr, pProduct->m_pfnCreateObject);

    CProductBanner product;
    EXPECT_EQ(pProduct, product.GetRuntimeClass());
    EXPECT_TRUE(product.IsKindOf(RUNTIME_CLASS(CWnd)));
    EXPECT_EQ(CZPKBanner::GetThisMessageMap(), product.GetMessageMap());
    // The message map skips CQMXBanner as well: what CZPKBanner's map does not handle goes
    // straight to CStatic. The WM_GETMINMAXINFO test below depends on this.
    EXPECT_EQ(CStatic::GetThisMessageMap(), CZPKBanner::GetThisMessageMap()->pfnGetBaseMap());
    EXPECT_EQ(CStatic::GetThisMessageMap(), CQMXBanner::GetThisMessageMap()->pfnGetBaseMap());
    CHostBanner host;
    EXPECT_EQ(CQMXBanner::GetThisMessageMap(), host.GetMessageMap()->pfnGetBaseMap());
    EXPECT_EQ(Lines(), newLogLines());
}

// Runs each way of naming a picture through the same checks, so the four cases must agree on
// place, style, text, font measure and pixels.
TEST_F(BannerTest, CreationLaysTheChildAcrossTheParentsClientTopWithItsTextAndIdentifier)
{
    CTestTempDir temp;
    const std::wstring file = temp.file(L"masthead.bmp");
    writeBitmapFile(file, kGreen);
    // Mapped for its resources alone, so none of the DLL's code runs. The handle outlives the
    // loop, as two of the host cases take their picture from it.
    const qmx::CQMXModuleHandle pictures(
        LoadLibraryExW(samplePath(L"hb_res.dll").c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE));
    ASSERT_TRUE(pictures.valid());

    struct Case
    {
        const char* szName;
        Pixels picture;
    };
    // The order matters: the loop picks the way of creation by the index, so a case moved here
    // needs its branch moved below.
    const Case cases[] = { { "product banner by identifier", productPicture() },
                           { "host banner from a file", solidPicture(kGreen) },
                           { "host banner from a module", productPicture() },
                           { "host banner by its own identifier", productPicture() } };
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(cases[i].szName);
        CTestParentWindow parent;
        std::unique_ptr<CQMXBanner> pBanner;
        if (i == 0)
        {
            pBanner = productBanner(parent.get());
        }
        else
        {
            auto pHost = std::make_unique<CHostBanner>();
            // The last case passes nothing but an identifier, so the host has to know beforehand
            // which module holds the picture.
            pHost->m_hPictures = pictures.get();
            const bool bCreated = i == 1   ? pHost->CreateBanner(kTitle, CQMXWCharString(file.c_str()), parent.get())
                                  : i == 2 ? pHost->CreateBanner(kTitle, pictures.get(), 8001, parent.get())
                                           : pHost->CreateBanner(kTitle, 8001u, parent.get());
            ASSERT_TRUE(bCreated);
            EXPECT_TRUE(sameRect(kCell, pHost->m_rcBitmap));
            pBanner = std::move(pHost);
        }
        const HWND hBanner = pBanner->m_hWnd;
        ASSERT_TRUE(IsWindow(hBanner));
        EXPECT_EQ(std::vector<HWND>{ hBanner }, childrenOf(parent.get()));
        EXPECT_TRUE(sameRect(kBanner, childRect(hBanner)));
        // WS_CHILD (0x40000000) and WS_VISIBLE (0x10000000) and nothing else: no border and no
        // style bit of the static control.
        EXPECT_EQ(0x50000000, GetWindowLongW(hBanner, GWL_STYLE));
        EXPECT_EQ(0, GetWindowLongW(hBanner, GWL_EXSTYLE));
        EXPECT_EQ(12345, GetDlgCtrlID(hBanner));
        EXPECT_EQ(kTitle, windowText(hBanner));
        // Made in the DLL's module state, whatever module called.
        EXPECT_EQ(reinterpret_cast<LONG_PTR>(GetModuleHandleW(L"zpk_banner.dll")),
                  GetWindowLongPtrW(hBanner, GWLP_HINSTANCE));
        // Measured at creation, before any paint.
        EXPECT_TRUE(GetUpdateRect(hBanner, nullptr, FALSE));
        // The 100 is the 20 pixels left of the text plus the 80 from the cell's left edge to the
        // banner's right edge. At exactly this width the text ends where the cell begins.
        EXPECT_EQ(measuredText(hBanner, kTitle).cx + 100, pBanner->GetMinimumBannerWidth());
        EXPECT_EQ(39, pBanner->GetMinimumBannerHeight());

        UpdateWindow(hBanner);
        EXPECT_EQ(39 * 39, countPicture(hBanner, kCell, cases[i].picture));
        EXPECT_EQ(Lines(), newLogLines());
    }
}

// Accounts for the banner by areas: a 600 by 39 banner with the text from x = 20, the cell from
// 520 to 559 and background around them.
TEST_F(BannerTest, PaintingFillsTheBackgroundDrawsTheTextAtTheBottomOfItsStripAndTheBitmapInItsCell)
{
    std::unique_ptr<CProductBanner> pBanner = productBanner(m_parent.get());
    ASSERT_TRUE(sameRect(kCell, pBanner->m_rcBitmap));
    const HWND hBanner = pBanner->m_hWnd;
    UpdateWindow(hBanner);

    const SIZE text = measuredText(hBanner, kTitle);
    // A text narrower than this would make the counts below say little.
    ASSERT_GT(text.cx, 50);
    const RECT strip = { 0, 0, 20 + text.cx, 39 };
    // The lowest text.cy rows of the strip. The count in here must equal the count over the whole
    // banner, which leaves no text pixel above, left or right of it.
    const RECT inked = { 20, 39 - text.cy, 20 + text.cx, 39 };
    const int nInked = count(hBanner, kBanner, kMastheadText);
    EXPECT_GT(nInked, 100);
    EXPECT_EQ(nInked, count(hBanner, inked, kMastheadText));  // the text is bottom-aligned in its strip
    EXPECT_EQ(39 * 39, countPicture(hBanner, kCell));
    // Counted over the whole banner, so a second or displaced copy of the picture would show as a
    // surplus.
    EXPECT_EQ(productDiscPixels(), count(hBanner, kBanner, kProductDisc));
    // Everything else is background: beside and above the text, between text and cell,
    // right of the cell.
    EXPECT_EQ((strip.right - strip.left) * (39 - text.cy), count(hBanner, RECT{ 0, 0, strip.right, 39 - text.cy }, kMastheadBk));
    EXPECT_EQ(20 * 39, count(hBanner, RECT{ 0, 0, 20, 39 }, kMastheadBk));
    // The cell begins 80 pixels before the right edge, 600 - 80 = 520, and is 39 wide; that leaves
    // the 41 columns from 559 checked next.
    EXPECT_EQ((520 - strip.right) * 39, count(hBanner, RECT{ strip.right, 0, 520, 39 }, kMastheadBk));
    EXPECT_EQ(41 * 39, count(hBanner, RECT{ 559, 0, 600, 39 }, kMastheadBk));
    EXPECT_EQ(Lines(), newLogLines());
}

// Each half of the test changes something the partial paint must not touch, then looks whether the
// change stayed hidden or survived.
TEST_F(BannerTest, APaintOfTheBitmapCellAloneLeavesTheTextAndOneOfTheTextStripLeavesTheCell)
{
    std::unique_ptr<CProductBanner> pBanner = productBanner(m_parent.get());
    const HWND hBanner = pBanner->m_hWnd;
    UpdateWindow(hBanner);
    const int nInked = count(hBanner, kBanner, kMastheadText);
    ASSERT_GT(nInked, 100);

    // The text colour changes, then only the cell is painted: the text keeps its colour.
    pBanner->SetTextColor(kRed);
    repaint(hBanner, &kCell);
    EXPECT_EQ(nInked, count(hBanner, kBanner, kMastheadText));
    // Red anywhere would mean that the paint reached beyond the cell, as the new colour is already
    // set by now.
    EXPECT_EQ(0, count(hBanner, kBanner, kRed));
    EXPECT_EQ(39 * 39, countPicture(hBanner, kCell));

    // The cell is marked, then only the text strip is painted: the mark stays.
    {
        // Drawn straight to the window outside any paint, so the banner knows nothing of the mark.
        // The block gives the device context back before the next paint.
        CClientDC dc(pBanner.get());
        dc.FillSolidRect(&kCell, kMarker);
    }
    const RECT strip = { 0, 0, 20 + measuredText(hBanner, kTitle).cx, 39 };
    repaint(hBanner, &strip);
    // The same number of pixels as before, now in red: this paint did draw the whole text, so the
    // mark below did not survive merely because nothing was painted.
    EXPECT_EQ(nInked, count(hBanner, kBanner, kRed));
    EXPECT_EQ(39 * 39, count(hBanner, kCell, kMarker));
    EXPECT_EQ(Lines(), newLogLines());
}

// Creation must not put the default colours back over those the host has chosen, hence the zero
// counts for both masthead colours.
TEST_F(BannerTest, HostColoursSetBeforeCreationWinAndATextColourSetAfterShowsAtTheNextPaint)
{
    auto pBanner = std::make_unique<CProductBanner>();
    pBanner->SetBackgroundColor(kNavy);
    pBanner->SetTextColor(kYellow);
    ASSERT_TRUE(pBanner->createBanner(kTitle, kProductId, m_parent.get()));
    const HWND hBanner = pBanner->m_hWnd;
    UpdateWindow(hBanner);
    const int nInked = count(hBanner, kBanner, kYellow);
    EXPECT_GT(nInked, 100);
    EXPECT_EQ(0, count(hBanner, kBanner, kMastheadText));
    EXPECT_EQ(0, count(hBanner, kBanner, kMastheadBk));
    EXPECT_EQ(39 * 39, countPicture(hBanner, kCell));
    // A lower bound, not an exact count: 600 * 39 - 39 * 39 = 21,879 pixels outside the cell, less
    // an allowance of 20 for each pixel in the pure text colour.
    EXPECT_GT(count(hBanner, kBanner, kNavy), 600 * 39 - 39 * 39 - 20 * nInked);

    // Nothing is repainted by the setter; the next paint uses the colour.
    pBanner->SetTextColor(kGreen);
    // The banner was fully painted above, so an update area here could only come from the setter.
    EXPECT_FALSE(GetUpdateRect(hBanner, nullptr, FALSE));
    EXPECT_EQ(nInked, count(hBanner, kBanner, kYellow));
    repaint(hBanner);
    EXPECT_EQ(0, count(hBanner, kBanner, kYellow));
    EXPECT_EQ(nInked, count(hBanner, kBanner, kGreen));
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(BannerTest, ABannerWithoutBitmapFillsTheCellWithTheBackground)
{
    CHostBanner banner;
    ASSERT_TRUE(banner.CreateBanner(kTitle, 0u, m_parent.get()));  // the host has no picture for 0
    // Creation succeeds without a picture; this flag is what tells the two states apart.
    EXPECT_FALSE(banner.m_bBitmapLoaded);
    {
        CClientDC dc(&banner);
        // Without the mark, a cell that was never painted could pass for one filled with
        // background. Drawing it leaves the pending update area alone, so UpdateWindow still sends
        // the first paint.
        dc.FillSolidRect(&kCell, kMarker);
    }
    UpdateWindow(banner.m_hWnd);
    EXPECT_EQ(39 * 39, count(banner.m_hWnd, kCell, kMastheadBk));
    EXPECT_EQ(Lines(), newLogLines());
}

// The frame makes outer and client width differ, which is the only way to see which of the two the
// banner follows.
TEST_F(BannerTest, TheProductBannersSizeFollowsItsParentsOuterWidthAndItRepaintsAtOnce)
{
    // A parent with a frame, whose outer width is more than its client width.
    const HWND hParent = CreateWindowExW(0, L"QmxTestParent", L"Framed", WS_POPUP | WS_THICKFRAME | WS_VISIBLE, 0, 0,
                                         616, 416, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(hParent);
    RECT client{};
    GetClientRect(hParent, &client);
    std::unique_ptr<CProductBanner> pBanner = productBanner(hParent);
    const HWND hBanner = pBanner->m_hWnd;
    // At creation the width is still the parent's client width. The outer width comes in with the
    // later sizing.
    EXPECT_TRUE(sameRect(RECT{ 0, 0, client.right, 39 }, childRect(hBanner)));
    const HWND hSibling = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 100, 50, 20, hParent, nullptr,
                                          GetModuleHandleW(nullptr), nullptr);
    // Clears the first paint, so that the check for an empty update area below speaks of the
    // resize alone.
    UpdateWindow(hBanner);

    // The parent grows by 100 pixels and sizes the banner; no message is pumped after.
    SetWindowPos(hParent, nullptr, 0, 0, 716, 416, SWP_NOMOVE | SWP_NOZORDER);
    GetClientRect(hParent, &client);
    // Asks for things the banner overrides: a place behind the sibling, the client width and a
    // height of 20. It ends up first among the children, 716 wide and 39 high.
    SetWindowPos(hBanner, hSibling, 0, 0, client.right, 20, SWP_NOMOVE);
    EXPECT_TRUE(sameRect(RECT{ 0, 0, 716, 39 }, childRect(hBanner)));  // the parent's outer width
    EXPECT_EQ(hBanner, GetWindow(hParent, GW_CHILD));                   // above its sibling
    // No message was pumped, so an empty update area means that the banner painted inside the
    // SetWindowPos call.
    EXPECT_FALSE(GetUpdateRect(hBanner, nullptr, FALSE));
    // The cell is laid out from the client's right edge, not from the wider window's: from 80 to
    // 41 pixels before it. Measured from 716 it would move right by the width of the frame.
    const RECT cell = { client.right - 80, 0, client.right - 41, 39 };
    EXPECT_EQ(39 * 39, countPicture(hBanner, cell));
    // The count over the full width also proves that the picture at its former place was painted
    // over.
    EXPECT_EQ(productDiscPixels(), count(hBanner, RECT{ 0, 0, 716, 39 }, kProductDisc));
    EXPECT_TRUE(sameRect(cell, pBanner->m_rcBitmap));
    EXPECT_EQ(Lines(), newLogLines());
    // The parent is a bare handle, so it is destroyed by hand. Its children go with it while the
    // banner object still exists.
    DestroyWindow(hParent);
}

TEST_F(BannerTest, MinMaxInfoReportsTheMinimumTrackingSizeOnTheGenericBannerOnly)
{
    // Without a window there is no text to measure: the sizes are -1 and the calculation reports
    // failure.
    CHostBanner notCreated;
    EXPECT_EQ(-1, notCreated.GetMinimumBannerWidth());
    EXPECT_EQ(-1, notCreated.GetMinimumBannerHeight());
    EXPECT_FALSE(notCreated.CalculateTextSize());

    // A text exactly 250 pixels wide in the banner's font: copies of one character, then
    // of another.
    const std::wstring characters = L"WMmnoeil.,' |";
    std::wstring text;
    // Tries pairs of characters: as many of the first as fit in 250 pixels, then the second to
    // fill the rest. With widths of 12 and 5, for instance, 20 copies give 240 and two more give
    // 250. Both loops test the width before the text is cleared again, so a match is kept. A
    // character of no width must not be in the list, or the inner loops would not end.
    for (size_t i = 0; i < characters.size() && measuredText(m_parent.get(), text).cx != 250; ++i)
    {
        for (size_t j = 0; j < characters.size() && measuredText(m_parent.get(), text).cx != 250; ++j)
        {
            text.clear();
            while (measuredText(m_parent.get(), text + characters[i]).cx <= 250)
            {
                text += characters[i];
            }
            while (measuredText(m_parent.get(), text + characters[j]).cx <= 250)
            {
                text += characters[j];
            }
        }
    }
    ASSERT_EQ(250, measuredText(m_parent.get(), text).cx) << "no text of 250 pixels";

    // The 7 and 8 are marks: if they come back unchanged, the window did not fill in a minimum
    // size.
    const auto minimumTrackingSize = [](HWND hWnd) {
        MINMAXINFO info{};
        info.ptMinTrackSize = { 7, 8 };
        SendMessageW(hWnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
        return info.ptMinTrackSize;
    };
    CHostBanner host;
    ASSERT_TRUE(host.CreateBanner(text.c_str(), 0u, m_parent.get()));
    const POINT generic = minimumTrackingSize(host.m_hWnd);
    // The 250 pixels of text plus the fixed 100. An exact text width lets the test name the result
    // instead of measuring it again.
    EXPECT_EQ(350, generic.x);
    EXPECT_EQ(39, generic.y);

    CTestParentWindow parent;
    std::unique_ptr<CProductBanner> pProduct = productBanner(parent.get(), text.c_str());
    const POINT product = minimumTrackingSize(pProduct->m_hWnd);
    // The marks are untouched because the product's message map passes the message to CStatic, not
    // to the generic banner's handler.
    EXPECT_EQ(7, product.x);
    EXPECT_EQ(8, product.y);
    // The product banner still knows its minimum size; it just does not report it through the
    // message.
    EXPECT_EQ(350, pProduct->GetMinimumBannerWidth());
    EXPECT_EQ(39, pProduct->GetMinimumBannerHeight());
    EXPECT_EQ(Lines(), newLogLines());
}

// Separates what ends with the window, the font and the measured size, from what ends with the C++
// object, the bitmap and the DLLs.
TEST_F(BannerTest, DestroyingTheParentReleasesTheFontAndEndsTheCreatedState)
{
    std::unique_ptr<CProductBanner> pBanner = productBanner(m_parent.get());
    // The raw handles are taken while the banner still has them; afterwards GetObjectType tells
    // from the handle alone whether the object exists, returning 0 for a deleted one.
    const HGDIOBJ hFont = pBanner->m_font.GetSafeHandle();
    const HGDIOBJ hBitmap = pBanner->m_hBitmap.get();
    EXPECT_EQ(static_cast<DWORD>(OBJ_FONT), GetObjectType(hFont));
    ASSERT_TRUE(DestroyWindow(m_parent.get()));
    // Destroying the parent destroys the child window, and MFC clears m_hWnd when the child's last
    // message has been handled. The banner object itself is still alive here.
    EXPECT_EQ(nullptr, pBanner->m_hWnd);
    EXPECT_EQ(0u, GetObjectType(hFont));
    EXPECT_EQ(nullptr, pBanner->m_font.GetSafeHandle());
    EXPECT_FALSE(pBanner->CalculateTextSize());
    EXPECT_EQ(-1, pBanner->GetMinimumBannerWidth());
    // The bitmap and the DLLs go with the object.
    EXPECT_EQ(static_cast<DWORD>(OBJ_BITMAP), GetObjectType(hBitmap));
    EXPECT_NE(nullptr, GetModuleHandleW(L"qmx_brill_res.dll"));
    pBanner.reset();
    EXPECT_EQ(0u, GetObjectType(hBitmap));
    // A null handle means that the last reference to the DLL is gone, so this holds only while
    // nothing else in the process keeps it loaded.
    EXPECT_EQ(nullptr, GetModuleHandleW(L"qmx_brill_res.dll"));
    EXPECT_EQ(Lines(), newLogLines());
}

// A second call on a living banner takes the new picture only: window, text and minimum width stay
// those of the first call.
TEST_F(BannerTest, ASecondCreateBannerKeepsTheFirstTextAndShowsTheNewBitmap)
{
    CTestTempDir temp;
    writeBitmapFile(temp.file(L"first.bmp"), kRed);
    writeBitmapFile(temp.file(L"second.bmp"), kGreen);
    CHostBanner banner;
    ASSERT_TRUE(banner.CreateBanner(L"First", CQMXWCharString(temp.file(L"first.bmp").c_str()), m_parent.get()));
    const HWND hBanner = banner.m_hWnd;
    // Kept because the banner forgets this handle when the second picture replaces it.
    const HGDIOBJ hFirstBitmap = banner.m_hBitmap.get();
    UpdateWindow(hBanner);
    EXPECT_EQ(39 * 39, count(hBanner, kCell, kRed));
    const int nFirstWidth = banner.GetMinimumBannerWidth();

    ASSERT_TRUE(banner.CreateBanner(L"Second text", CQMXWCharString(temp.file(L"second.bmp").c_str()), m_parent.get()));
    EXPECT_EQ(hBanner, banner.m_hWnd);
    EXPECT_EQ(std::vector<HWND>{ hBanner }, childrenOf(m_parent.get()));
    EXPECT_EQ(L"First", windowText(hBanner));
    EXPECT_EQ(nFirstWidth, banner.GetMinimumBannerWidth());
    EXPECT_EQ(0u, GetObjectType(hFirstBitmap));  // the replaced bitmap is released
    repaint(hBanner);
    // Repainted first, since the test looks at pixels and not at the handle the banner holds.
    EXPECT_EQ(39 * 39, count(hBanner, kCell, kGreen));

    // A bitmap that cannot be loaded keeps the one shown.
    EXPECT_FALSE(banner.CreateBanner(L"Third", CQMXWCharString(temp.file(L"none.bmp").c_str()), m_parent.get()));
    repaint(hBanner);
    EXPECT_EQ(39 * 39, count(hBanner, kCell, kGreen));
    EXPECT_EQ(Lines{ bannerRecord(L"CreateBanner", L"Cannot find bitmap file: " + temp.file(L"none.bmp")) },
              newLogLines());
}

// The generic banner writes the first record and the product adds its own, with its arguments, on
// top. The host banner at the end shows the first record alone.
TEST_F(BannerTest, ANullParentFailsWithTheParentRecordAndTheProductsCreateError)
{
    CProductBanner banner;
    EXPECT_FALSE(banner.createBanner(kTitle, kProductId, nullptr));
    // The parent is checked before the picture, so nothing has been loaded when the call fails.
    EXPECT_FALSE(banner.m_bBitmapLoaded);
    EXPECT_EQ(nullptr, banner.m_hWnd);
    EXPECT_EQ((Lines{ bannerRecord(L"CreateBanner", L"Banner Parent window handle is NULL (or unable to be determined)"),
                      productRecord(L"createBanner", L"ZPK Banner create error: text = [Product Title], Bitmap ID = "
                                                     L"8001, parent handle = 0x0") }),
              newLogLines());

    CHostBanner host;
    EXPECT_FALSE(host.CreateBanner(kTitle, 0u, nullptr));
    EXPECT_EQ(Lines{ bannerRecord(L"CreateBanner", L"Banner Parent window handle is NULL (or unable to be determined)") },
              newLogLines());
}

// A constructor that cannot get memory for its common graphics loader lets the
// unhandled-exception record out to the host, which catches it; the host goes on as before.
TEST_F(BannerTest, AConstructorWithoutMemoryThrowsTheUnhandledRecordToTheHost)
{
    // One pass for the product banner and one for the host's own class, as both constructors run
    // through the DLL.
    for (int iKind = 0; iKind < 2; ++iKind)
    {
        SCOPED_TRACE(iKind);
        bool bCaught = false;
        {
            // Refuses blocks of the size of the graphics loader. The enclosing block ends the
            // refusal before the result is checked and before the next pass starts.
            CFailingAllocation failing(GetModuleHandleW(L"zpk_banner.dll"), sizeof(CQMXGraphics));
            ASSERT_TRUE(failing.active());
            try
            {
                if (iKind == 0)
                {
                    // The constructor throws, so no banner comes into being and its destructor
                    // does not run.
                    CProductBanner banner;
                }
                else
                {
                    CHostBanner banner;
                }
            }
            catch (const CQMXUnhandledExceptionException&)
            {
                // Only this type is caught. A plain std::bad_alloc coming out of the DLL would end
                // the test as a failure.
                bCaught = true;
            }
        }
        EXPECT_TRUE(bCaught);
    }
    // Memory is back: banners are made and created as usual.
    CProductBanner banner;
    EXPECT_TRUE(banner.createBanner(kTitle, kProductId, m_parent.get()));
}

// Covers both a file that does not exist and a module without the asked picture. The same banner
// object is used twice: a failed creation leaves it fit for another try.
TEST_F(BannerTest, AMissingBitmapFileFailsWithItsNameAndMakesNoWindow)
{
    const std::wstring file = m_temp.file(L"missing.bmp");
    CHostBanner banner;
    EXPECT_FALSE(banner.CreateBanner(kTitle, CQMXWCharString(file.c_str()), m_parent.get()));
    EXPECT_EQ(nullptr, banner.m_hWnd);
    EXPECT_TRUE(childrenOf(m_parent.get()).empty());
    EXPECT_EQ(Lines{ bannerRecord(L"CreateBanner", L"Cannot find bitmap file: " + file) }, newLogLines());

    // The test program itself serves as a module that is loaded and valid but has no bitmap 77.
    const HINSTANCE hNoPictures = GetModuleHandleW(nullptr);
    EXPECT_FALSE(banner.CreateBanner(kTitle, hNoPictures, 77, m_parent.get()));
    EXPECT_EQ(Lines{ bannerRecord(L"CreateBanner", L"Cannot set bitmap (ID = 77), resource DLL handle = " +
                                                       handleText(hNoPictures)) },
              newLogLines());
}

// The picture comes first and the common DLL only when the window is made, so the bitmap counts as
// loaded while there is no window.
TEST_F(BannerTest, AMissingCommonDllFailsCreationAfterTheBitmapWasLoaded)
{
    CTestTempDir temp;
    writeBitmapFile(temp.file(L"masthead.bmp"), kGreen);
    CHostBanner banner(L"absent_res.dll");  // a DLL named by the host is loaded without a record
    EXPECT_EQ(Lines(), newLogLines());

    EXPECT_FALSE(banner.CreateBanner(kTitle, CQMXWCharString(temp.file(L"masthead.bmp").c_str()), m_parent.get()));
    EXPECT_TRUE(banner.m_bBitmapLoaded);
    EXPECT_EQ(nullptr, banner.m_hWnd);
    EXPECT_TRUE(childrenOf(m_parent.get()).empty());
    // Creation tries the loader again, which has no name of a DLL to load.
    const Lines lines = newLogLines();
    // Asserted, not expected, because the lines are taken apart by position below.
    ASSERT_EQ(4u, lines.size());
    // Compared up to the error code alone; a find result of 0 means that the line starts with this
    // text.
    EXPECT_EQ(0u, lines[0].find(L"<EXCEPTION_BAD> <" + testModuleName() +
                                L"> <CQMXGraphics::LoadDll> \"Unable to load: [] Error = 0x"))
        << lines[0];
    // The records climb outwards: the loader's retry, then Create, then CreateBanner with the text
    // of the banner.
    EXPECT_EQ((Lines{ graphicsRecord(L"ReloadDll", L"Base (Common resource) DLL not loaded"),
                      bannerRecord(L"Create", L"Base (Common resource) DLL cannot be loaded"),
                      bannerRecord(L"CreateBanner", L"Cannot create banner with text: Product Title") }),
              Lines(lines.begin() + 1, lines.end()));
}

// The product DLL loads here, but it has no such picture. The failure is recorded at each level on
// its way out, and each record carries the 8500.
TEST_F(BannerTest, AProductIdentifierItsDllLacksFailsWithEachRecordNamingIt)
{
    CProductBanner banner;
    EXPECT_FALSE(banner.createBanner(kTitle, static_cast<CZPKGraphics::ZPK_RESOURCE_IDS>(8500), m_parent.get()));
    EXPECT_EQ(nullptr, banner.m_hWnd);
    const Lines lines = newLogLines();
    ASSERT_GE(lines.size(), 4u);
    // Just the last four lines are compared, from the innermost method to the outermost. The size
    // check above keeps this range inside the log.
    const Lines tail(lines.end() - 4, lines.end());
    EXPECT_EQ((Lines{ methodExceptionLine(L"CZPKGraphics::LoadBitmap", L"Bitmap ID 8500 not found in DLL hb_res.dll", 0,
                                          L"zpk_graphics.cpp"),
                      productRecord(L"SetBannerBitmap", L"Bitmap ID 8500 cannot be loaded from ZPK Resource DLL"),
                      bannerRecord(L"CreateBanner", L"Cannot set bitmap (ID = 8500) using graphics classes"),
                      productRecord(L"createBanner", L"ZPK Banner create error: text = [Product Title], Bitmap ID = "
                                                     L"8500, parent handle = " + handleText(m_parent.get())) }),
              tail);
}

TEST_F(BannerTest, AProductDllThatCannotBeLoadedIsTriedAgainAndFailsCreation)
{
    const std::wstring missing = m_temp.file(L"absent");
    // Set before the banner is made, because its constructor already tries to load the product
    // DLL.
    SetEnvironmentVariableW(L"HB", missing.c_str());  // the brand DLL is not there
    CProductBanner banner;
    const std::wstring brand = missing + L"\\zpk_brill_res.dll";
    // The constructor records the failure but does not throw. Reading the lines here also leaves
    // the log empty for the comparison of the retry.
    const Lines loadFailure = newLogLines();
    ASSERT_FALSE(loadFailure.empty());
    EXPECT_EQ(methodExceptionLine(L"CZPKGraphics::Constructor", L"ZPK resource DLL not loaded", 0, L"zpk_graphics.cpp"),
              loadFailure.back());

    EXPECT_FALSE(banner.createBanner(kTitle, kProductId, m_parent.get()));
    EXPECT_EQ(nullptr, banner.m_hWnd);
    // The retry repeats the loader's lines, but the constructor's closing line is replaced by
    // three from the banner. If construction wrote n lines, creation writes n + 2.
    Lines expected(loadFailure.begin(), loadFailure.end() - 1);  // the retry fails alike
    expected.push_back(productRecord(L"SetBannerBitmap", L"ZPK resource DLL not loaded"));
    expected.push_back(bannerRecord(L"CreateBanner", L"Cannot set bitmap (ID = 8001) using graphics classes"));
    expected.push_back(productRecord(L"createBanner", L"ZPK Banner create error: text = [Product Title], Bitmap ID = "
                                                      L"8001, parent handle = " + handleText(m_parent.get())));
    EXPECT_EQ(expected, newLogLines());
}

// The picture must be held in memory from creation on. The file goes before the first paint, so a
// banner that read it while painting would have nothing to show.
TEST_F(BannerTest, APaintAfterTheBitmapsFileWasDeletedStillShowsTheBitmap)
{
    const std::wstring file = m_temp.file(L"masthead.bmp");
    writeBitmapFile(file, kGreen);
    CHostBanner banner;
    ASSERT_TRUE(banner.CreateBanner(kTitle, CQMXWCharString(file.c_str()), m_parent.get()));
    ASSERT_TRUE(DeleteFileW(file.c_str()));
    UpdateWindow(banner.m_hWnd);
    EXPECT_EQ(39 * 39, count(banner.m_hWnd, kCell, kGreen));
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(BannerTest, LongAndEmptyTextsAreMeasuredAndDrawn)
{
    struct Case
    {
        const char* szName;
        std::wstring text;
    };
    // Even at one pixel per character the long text would reach x = 2,020, far beyond the 600 of
    // the banner, so it runs under the cell and out at the right.
    const Case cases[] = { { "2,000 characters", std::wstring(2000, L'x') }, { "empty", L"" } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szName);
        CTestParentWindow parent;
        std::unique_ptr<CProductBanner> pBanner = productBanner(parent.get(), c.text.c_str());
        const HWND hBanner = pBanner->m_hWnd;
        EXPECT_EQ(c.text, windowText(hBanner));
        const SIZE text = measuredText(hBanner, c.text);
        // Neither limited to the banner's width nor given a floor: an empty text leaves just the
        // 100.
        EXPECT_EQ(text.cx + 100, pBanner->GetMinimumBannerWidth());
        UpdateWindow(hBanner);
        const int nInked = count(hBanner, kBanner, kMastheadText);
        // Works both ways: some text must leave ink and an empty one none.
        EXPECT_EQ(c.text.empty(), nInked == 0);
        EXPECT_EQ(nInked, count(hBanner, RECT{ 20, 39 - text.cy, 600, 39 }, kMastheadText));
        // The long text crosses the cell, so a complete picture shows that the bitmap wins over
        // the text there.
        EXPECT_EQ(39 * 39, countPicture(hBanner, kCell));
        EXPECT_EQ(Lines(), newLogLines());
    }
}

TEST_F(BannerTest, AParentNarrowerThanTheBitmapCellGetsTheCellsVisiblePart)
{
    CTestParentWindow parent(60, 400);
    std::unique_ptr<CProductBanner> pBanner = productBanner(parent.get());
    EXPECT_TRUE(sameRect(RECT{ 0, 0, 60, 39 }, childRect(pBanner->m_hWnd)));
    // The usual rule without a limit at the left: 60 - 80 = -20 and 60 - 41 = 19. The first 20
    // columns of the picture are cut off and 19 remain, which gives the 19 * 39 pixels counted
    // below.
    EXPECT_TRUE(sameRect(RECT{ -20, 0, 19, 39 }, pBanner->m_rcBitmap));
    UpdateWindow(pBanner->m_hWnd);
    EXPECT_EQ(19 * 39, countPicture(pBanner->m_hWnd, pBanner->m_rcBitmap));
    EXPECT_EQ(0, count(pBanner->m_hWnd, RECT{ 19, 0, 60, 39 }, kProductDisc));
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(BannerTest, FiftyCreateDestroyCyclesLeaveNothingBehind)
{
    // Bare handle values that own nothing. They are used after their objects are gone, only to ask
    // whether those still exist.
    struct Made
    {
        HGDIOBJ hFont;
        HGDIOBJ hBitmap;
        HWND hBanner;
    };
    const auto cycle = [this] {
        CTestParentWindow parent;
        std::unique_ptr<CProductBanner> pBanner = productBanner(parent.get());
        UpdateWindow(pBanner->m_hWnd);
        const Made made = { pBanner->m_font.GetSafeHandle(), pBanner->m_hBitmap.get(), pBanner->m_hWnd };
        // The window goes before the object, as when a host closes its dialog.
        DestroyWindow(parent.get());
        pBanner.reset();
        return made;
    };
    for (int i = 0; i < 50; ++i)
    {
        SCOPED_TRACE(i);
        // GetGuiResources is a stub under Wine (always 0): what each cycle made is looked
        // at instead.
        const Made made = cycle();
        // A null handle would pass the checks for a deleted object below, so it is ruled out
        // first.
        ASSERT_NE(nullptr, made.hFont);
        ASSERT_NE(nullptr, made.hBitmap);
        EXPECT_EQ(0u, GetObjectType(made.hFont));
        EXPECT_EQ(0u, GetObjectType(made.hBitmap));
        EXPECT_FALSE(IsWindow(made.hBanner));
        // MFC's temporary CWnd objects count as leftovers too.
        EXPECT_EQ(0u, CWnd::GetTemporaryCount());
        EXPECT_EQ(nullptr, GetModuleHandleW(L"qmx_brill_res.dll"));  // the common DLL was freed
    }
}

TEST_F(BannerTest, TheProductBannersMethodsAreTracedWhenLoggingIsOnAndTheGenericOnesOnlyWithDynamicLogging)
{
    enableDetail(0x031B);  // ENTRY and EXIT lines; "DynamicLogging" absent
    {
        CProductBanner banner;
        ASSERT_TRUE(banner.createBanner(kTitle, kProductId, m_parent.get()));
        UpdateWindow(banner.m_hWnd);
        DestroyWindow(m_parent.get());
    }
    Lines product;
    for (const std::wstring& line : newLogLines())
    {
        // Fails on a trace of the generic banner's methods anywhere in the log, not just between
        // the product's lines.
        EXPECT_EQ(std::wstring::npos, line.find(L"CQMXBanner::")) << std::string(line.begin(), line.end());
        // Lines of other classes are passed over; the order of those kept is the order in the log.
        if (line.find(L"CZPKBanner::") != std::wstring::npos)
        {
            product.push_back(line);
        }
    }
    const auto trace = [](const wchar_t* szType, const wchar_t* szMethod, const wchar_t* szResult) {
        return traceLine(szType, std::wstring(L"CZPKBanner::") + szMethod, szResult, L"zpk_banner.cpp");
    };
    // SetBannerBitmap's pair lies inside createBanner's, as the picture is set during creation.
    // OnPaint appears once, from the UpdateWindow call.
    EXPECT_EQ((Lines{ trace(L"ENTRY", L"Constructor", L""), trace(L"EXIT", L"Constructor", L"<Passed> "),
                      trace(L"ENTRY", L"createBanner", L""), trace(L"ENTRY", L"SetBannerBitmap", L""),
                      trace(L"EXIT", L"SetBannerBitmap", L"<Passed> "), trace(L"EXIT", L"createBanner", L"<Passed> "),
                      trace(L"ENTRY", L"OnPaint", L""), trace(L"EXIT", L"OnPaint", L"<Passed> ") }),
              product);
}

// The banner DLL's heap and its window layer's, counted for an allocation-failure sweep.
// The common resource DLL is held loaded meanwhile, and the machine policy names the
// system type, so that the runs do not each pay for mapping the DLL again and for
// looking in every place a system type may be kept.
class BannerSweepTest : public BannerTest
{
protected:
    void SetUp() override
    {
        BannerTest::SetUp();
        qmx::CQMXRegKeyHandle policy;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Policies\\Brisko\\QMX Common", 0,
                                                 nullptr, 0, KEY_ALL_ACCESS, nullptr, policy.put(), nullptr));
        const DWORD dwSystemType = 0;
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(policy.get(), L"SystemType", 0, REG_DWORD,
                                                reinterpret_cast<const BYTE*>(&dwSystemType), sizeof(dwSystemType)));
        // Built here and not with the fixture, once the base class's set-up has run and the log
        // path can be handed over.
        m_sweep.emplace(m_logPath);
        // The test program's own allocations are left out, so the failures fall on the two modules
        // added below.
        m_sweep->countProgram(false);
        ASSERT_TRUE(m_sweep->addModule(GetModuleHandleW(L"zpk_banner.dll")));
        ASSERT_TRUE(m_sweep->addModule(GetModuleHandleW(L"qmx_window.dll")));
        // The handle was filled when the fixture was constructed, where an assertion cannot stop
        // the test, so it is checked here.
        ASSERT_TRUE(m_common.valid());
    }

    // Whether the banner lies across the parent with its title and paints its masthead and
    // the product's bitmap. The parent has no other child.
    bool created(CProductBanner& banner)
    {
        EXPECT_EQ(std::vector<HWND>{ banner.m_hWnd }, childrenOf(m_parent.get()));
        EXPECT_TRUE(sameRect(kBanner, childRect(banner.m_hWnd)));
        EXPECT_EQ(kTitle, windowText(banner.m_hWnd));
        repaint(banner.m_hWnd);
        // The middle of the 39 by 39 cell, and below it a point in the 20 empty columns left of
        // the text. Two single pixels keep a check cheap that runs again and again.
        EXPECT_EQ(kProductDisc, testPixel(banner.m_hWnd, kCell.left + 19, 19));
        EXPECT_EQ(kMastheadBk, testPixel(banner.m_hWnd, 10, 2));
        // Covers the whole test so far, not just this call: after one failed expectation each
        // later call returns false as well.
        return !HasFailure();
    }

    // As a host closes its dialog: the banner's window goes, then the banner.
    static void close(std::unique_ptr<CProductBanner>& pBanner)
    {
        // Accepts a banner that was never made and one without a window, since a sweep ends in
        // either state.
        if (pBanner && pBanner->m_hWnd)
        {
            DestroyWindow(pBanner->m_hWnd);
        }
        pBanner.reset();
    }

    // Optional because it has no value until SetUp builds it.
    std::optional<CAllocationSweep> m_sweep;
    const qmx::CQMXModuleHandle m_common{ LoadLibraryW(L"qmx_brill_res.dll") };
};

// While any one allocation of the banner DLL's heap, or of its window layer's, fails, the
// constructor either makes a banner with its loaders and colours as ever, or throws the
// unhandled-exception record to the host. A banner whose loaders met the failure is then
// created and painted as ever, or its creation fails with no window left over the
// parent. Nothing stays allocated either way.
TEST_F(BannerSweepTest, ConstructionMeetsEveryAllocationFailure)
{
    m_sweep->run([&] {
        std::unique_ptr<CProductBanner> pBanner;
        // Only what runs inside counted is exposed to the failing allocation. The pointer is
        // declared outside, so the banner outlives the counted part and can be examined with
        // memory available again.
        const bool bMade = m_sweep->counted([&] {
            try
            {
                pBanner = std::make_unique<CProductBanner>();
            }
            catch (const CQMXUnhandledExceptionException&)
            {
                return false;
            }
            return true;
        });
        if (!bMade)
        {
            return SweepOutcome::Failed;
        }
        // Loaders and colours all as usual: this run counts as correct. Anything else means that
        // the constructor absorbed the failure and left a banner in a lesser state.
        if (pBanner->m_bGraphicsLoaded && pBanner->m_bResourcesLoaded && pBanner->m_crBackground == kMastheadBk &&
            pBanner->m_crText == kMastheadText)
        {
            return SweepOutcome::Correct;
        }
        // Not counted, so the banner has memory for a second try at its loaders. Success and
        // failure are both accepted, provided a failure leaves the parent without a child.
        const bool bCreated = pBanner->createBanner(kTitle, kProductId, m_parent.get());
        EXPECT_TRUE(bCreated ? created(*pBanner) : childrenOf(m_parent.get()).empty());
        // Released before the run ends, so that what is still allocated afterwards is a real
        // leftover.
        close(pBanner);
        // Reported as failed even if the creation succeeded, because construction did meet the
        // refused allocation.
        return SweepOutcome::Failed;
    });
}

// While any one allocation fails, createBanner either creates the banner, painted as ever,
// or fails with no window left over the parent; nothing stays allocated either way.
TEST_F(BannerSweepTest, CreationMeetsEveryAllocationFailure)
{
    m_sweep->run([&] {
        // Made outside the counted part: construction has its own sweep above, and here the
        // failures should fall on creation alone.
        auto pBanner = std::make_unique<CProductBanner>();
        const bool bCreated =
            m_sweep->counted([&] { return pBanner->createBanner(kTitle, kProductId, m_parent.get()); });
        // After a failure both views must agree: the parent has no child and the banner object
        // holds no window handle.
        const bool bAsEver = bCreated ? created(*pBanner) : childrenOf(m_parent.get()).empty() && !pBanner->m_hWnd;
        EXPECT_TRUE(bAsEver);
        close(pBanner);
        return bCreated ? SweepOutcome::Correct : SweepOutcome::Failed;
    });
}
