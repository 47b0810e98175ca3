#pragma once

// What the banner's host tests share: the sample DLLs' colours, a host's own banner class,
// the banner classes with their members in view, bitmap files, text measurement and the
// fixture. A test program includes it once (the host banner's message map is defined here).
#include "qmx_test_graphics.h"
#include "qmx_test_window.h"

#include "zpk_banner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

// The sample resource DLLs beside this program: qmx_brill_res.dll (system type 0) gives
// the masthead colours, hb_res.dll the product's bitmap.
const COLORREF kMastheadBk = 0x00703010;
const COLORREF kMastheadText = 0x00FFFFFF;
// The product's bitmap (hb_res.dll's 8001) is the family's emblem: a disc of this colour
// in a cream ring on a navy ground; nothing else in a banner has the disc's colour.
const COLORREF kProductDisc = 0x000060C0;
const COLORREF kRed = RGB(220, 0, 0);
const COLORREF kGreen = RGB(0, 200, 0);
const COLORREF kNavy = RGB(0, 0, 128);
const COLORREF kYellow = RGB(255, 255, 0);
const COLORREF kMarker = RGB(1, 2, 3);

const wchar_t* const kTitle = L"Product Title";
const wchar_t* const kBannerFont = L"Microsoft Sans Serrif Bold";
const CZPKGraphics::ZPK_RESOURCE_IDS kProductId = CZPKGraphics::ZPK_IDB_PRODUCT_MASTHEAD;
const RECT kBanner = { 0, 0, 600, 39 };
const RECT kCell = { 520, 0, 559, 39 };

// Writes a bottom-up 24-bit BMP file of nSize x nSize pixels, each of the colour
// crPixel(x, y) gives (x and y from the top left).
template <typename PixelColour>
void writeBitmapFile(const std::wstring& path, int nSize, PixelColour crPixel)
{
    const int nStride = (nSize * 3 + 3) & ~3;
    std::vector<BYTE> bits(static_cast<size_t>(nStride) * nSize, 0);
    for (int y = 0; y < nSize; ++y)
    {
        for (int x = 0; x < nSize; ++x)
        {
            const COLORREF crColor = crPixel(x, y);
            BYTE* pPixel = &bits[static_cast<size_t>(nSize - 1 - y) * nStride + x * 3];
            pPixel[0] = GetBValue(crColor);
            pPixel[1] = GetGValue(crColor);
            pPixel[2] = GetRValue(crColor);
        }
    }
    BITMAPINFOHEADER info{};
    info.biSize = sizeof(info);
    info.biWidth = nSize;
    info.biHeight = nSize;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = static_cast<DWORD>(file.bfOffBits + bits.size());
    qmx::CQMXFileHandle handle(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(handle.valid());
    DWORD dwWritten = 0;
    ASSERT_TRUE(WriteFile(handle.get(), &file, sizeof(file), &dwWritten, nullptr));
    ASSERT_TRUE(WriteFile(handle.get(), &info, sizeof(info), &dwWritten, nullptr));
    ASSERT_TRUE(WriteFile(handle.get(), bits.data(), static_cast<DWORD>(bits.size()), &dwWritten, nullptr));
}

// The same, of one colour.
inline void writeBitmapFile(const std::wstring& path, COLORREF crColor, int nSize = 39)
{
    writeBitmapFile(path, nSize, [crColor](int, int) { return crColor; });
}

// The host's own banner: it follows its parent like the product banner, takes bitmaps by
// identifier from a module it was given, and has no picture for identifier 0.
class CHostBanner : public CQMXBanner
{
public:
    explicit CHostBanner(const CQMXWCharString& strResourceDll = CQMXWCharString()) : CQMXBanner(strResourceDll) {}

    void OnPaint() override { CQMXBanner::OnPaint(); }
    void OnSize(UINT nType, int cx, int cy) override { ReSize(nType, cx, cy); }

    using CQMXBanner::CalculateTextSize;
    using CQMXBanner::m_bBitmapLoaded;
    using CQMXBanner::m_font;
    using CQMXBanner::m_hBitmap;
    using CQMXBanner::m_rcBitmap;

    HINSTANCE m_hPictures = nullptr;

protected:
    void OnDestroy() override { CQMXBanner::OnDestroy(); }

private:
    bool SetBannerBitmap(UINT nBitmapId) override
    {
        if (nBitmapId == 0)
        {
            return true;
        }
        const HBITMAP hBitmap = LoadBitmapW(m_hPictures, MAKEINTRESOURCEW(nBitmapId));
        if (hBitmap)
        {
            takeBitmap(hBitmap);
        }
        return hBitmap != nullptr;
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CHostBanner, CQMXBanner)
    ON_WM_SIZE()
END_MESSAGE_MAP()

// The product banner with its members in view.
class CProductBanner : public CZPKBanner
{
public:
    using CQMXBanner::CalculateTextSize;
    using CQMXBanner::m_bGraphicsLoaded;
    using CQMXBanner::m_crBackground;
    using CQMXBanner::m_crText;
    using CZPKBanner::m_bResourcesLoaded;
    using CQMXBanner::m_bBitmapLoaded;
    using CQMXBanner::m_font;
    using CQMXBanner::m_hBitmap;
    using CQMXBanner::m_rcBitmap;
};

inline RECT childRect(HWND hChild)
{
    RECT rect{};
    GetWindowRect(hChild, &rect);
    MapWindowPoints(HWND_DESKTOP, GetParent(hChild), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

inline ::testing::AssertionResult sameRect(const RECT& expected, const RECT& actual)
{
    if (EqualRect(&expected, &actual))
    {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << actual.left << ", " << actual.top << ", " << actual.right << ", "
                                         << actual.bottom << ") instead of (" << expected.left << ", " << expected.top
                                         << ", " << expected.right << ", " << expected.bottom << ")";
}

inline std::wstring windowText(HWND hWnd)
{
    std::vector<wchar_t> text(4096, L'\0');
    GetWindowTextW(hWnd, text.data(), static_cast<int>(text.size()));
    return text.data();
}

// The size of a text in a font, measured on a window's context.
inline SIZE measuredText(HWND hWnd, const std::wstring& text, const CFont& font)
{
    CWnd window;  // borrows the handle
    window.m_hWnd = hWnd;
    SIZE extent{};
    {
        CClientDC dc(&window);
        dc.SelectObject(&font);
        extent = dc.GetTextExtent(text.c_str(), static_cast<int>(text.size()));
    }
    window.m_hWnd = nullptr;
    return extent;
}

// The size of a text in the banner's font request.
inline SIZE measuredText(HWND hWnd, const std::wstring& text)
{
    CFont font;
    EXPECT_TRUE(font.CreatePointFont(112, kBannerFont));
    return measuredText(hWnd, text, font);
}

// The children of a window.
inline std::vector<HWND> childrenOf(HWND hParent)
{
    std::vector<HWND> children;
    for (HWND hChild = GetWindow(hParent, GW_CHILD); hChild; hChild = GetWindow(hChild, GW_HWNDNEXT))
    {
        children.push_back(hChild);
    }
    return children;
}

// A square picture as GetPixel reads it back, top row first.
using Pixels = std::vector<COLORREF>;

// The product's bitmap, nSize x nSize: scaled from its 39 x 39 with HALFTONE, as the
// banner scales it into a larger cell, when nSize is not 39.
inline Pixels productPicture(int nSize = 39)
{
    const qmx::CQMXModuleHandle pictures(LoadLibraryExW(samplePath(L"hb_res.dll").c_str(), nullptr,
                                                        LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE));
    const qmx::CQMXGdiHandle bitmap(pictures ? LoadBitmapW(pictures.get(), MAKEINTRESOURCEW(8001)) : nullptr);
    if (nSize == 39)
    {
        return bitmapPixels(static_cast<HBITMAP>(bitmap.get()));
    }
    void* pBits = nullptr;
    const qmx::CQMXGdiHandle scaled = testTopDownPicture(nSize, nSize, &pBits);
    const qmx::CQMXMemoryDCHandle source(CreateCompatibleDC(nullptr));
    const qmx::CQMXMemoryDCHandle target(CreateCompatibleDC(nullptr));
    const HGDIOBJ hSourcePrevious = SelectObject(source.get(), bitmap.get());
    const HGDIOBJ hTargetPrevious = SelectObject(target.get(), scaled.get());
    SetStretchBltMode(target.get(), HALFTONE);
    SetBrushOrgEx(target.get(), 0, 0, nullptr);
    StretchBlt(target.get(), 0, 0, nSize, nSize, source.get(), 0, 0, 39, 39, SRCCOPY);
    SelectObject(source.get(), hSourcePrevious);
    SelectObject(target.get(), hTargetPrevious);
    return bitmapPixels(static_cast<HBITMAP>(scaled.get()));
}

inline Pixels solidPicture(COLORREF crColor, int nSize = 39)
{
    return Pixels(static_cast<size_t>(nSize) * nSize, crColor);
}

inline int countOf(const Pixels& pixels, COLORREF crColor)
{
    return static_cast<int>(std::count(pixels.begin(), pixels.end(), crColor));
}

// How many pixels of the square cell whose top left corner is the cell's show the
// picture's pixel of their place; those outside the window never do.
inline int testCountPicture(HWND hWnd, const RECT& cell, const Pixels& picture = productPicture())
{
    const int nSize = static_cast<int>(std::lround(std::sqrt(static_cast<double>(picture.size()))));
    const Pixels shown = testPixels(hWnd, RECT{ cell.left, cell.top, cell.left + nSize, cell.top + nSize });
    int nSame = 0;
    for (size_t i = 0; i < shown.size() && i < picture.size(); ++i)
    {
        nSame += shown[i] == picture[i] ? 1 : 0;
    }
    return nSame;
}

// The number of the emblem's disc pixels.
inline int productDiscPixels()
{
    return countOf(productPicture(), kProductDisc);
}

inline void repaint(HWND hWnd, const RECT* pRect = nullptr)
{
    InvalidateRect(hWnd, pRect, FALSE);
    UpdateWindow(hWnd);
}

class BannerTest : public GraphicsTest
{
protected:
    void SetUp() override
    {
        GraphicsTest::SetUp();
        const std::wstring program = helperProgramPath(L"");
        m_folder = program.substr(0, program.size() - 1);
        SetEnvironmentVariableW(L"HB", m_folder.c_str());  // where the brand DLL is installed
    }

    // A product banner created over the parent; the log is then empty.
    std::unique_ptr<CProductBanner> productBanner(HWND hParent, const wchar_t* szText = kTitle)
    {
        auto pBanner = std::make_unique<CProductBanner>();
        EXPECT_TRUE(pBanner->createBanner(szText, kProductId, hParent));
        EXPECT_EQ(Lines(), newLogLines());
        return pBanner;
    }

    int count(HWND hWnd, const RECT& rect, COLORREF crColor) const { return testCountPixels(hWnd, rect, crColor); }
    int countPicture(HWND hWnd, const RECT& cell, const Pixels& picture = productPicture()) const
    {
        return testCountPicture(hWnd, cell, picture);
    }

    std::wstring m_folder;  // this program's folder, without a trailing backslash
    CTestParentWindow m_parent;
};

inline std::wstring bannerRecord(const std::wstring& method, const std::wstring& message)
{
    return methodExceptionLine(L"CQMXBanner::" + method, message, 0, L"qmx_window_banner.cpp");
}

inline std::wstring productRecord(const std::wstring& method, const std::wstring& message)
{
    return methodExceptionLine(L"CZPKBanner::" + method, message, 0, L"zpk_banner.cpp");
}
