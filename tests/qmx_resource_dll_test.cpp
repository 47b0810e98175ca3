// Resource DLLs as qmx_add_resource_dll builds them from a team's picture files: the DLL
// holds each file's picture pixel for pixel. And the sample product DLL's emblem, which is
// drawn when it is built.
#include "qmx_test_graphics.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace
{
const UINT kBitmapId = 1001;
const UINT kIconId = 1002;

struct Image
{
    LONG lWidth = 0;
    LONG lHeight = 0;
    std::vector<COLORREF> colour;
    std::vector<COLORREF> mask;  // icons only

    bool operator==(const Image& other) const
    {
        return lWidth == other.lWidth && lHeight == other.lHeight && colour == other.colour && mask == other.mask;
    }
};

std::ostream& operator<<(std::ostream& stream, const Image& image)
{
    return stream << image.lWidth << " x " << image.lHeight << ", " << image.colour.size() << " pixels";
}

// The size and pixels of a bitmap.
Image bitmapImage(HBITMAP hBitmap)
{
    Image image;
    BITMAP info{};
    if (GetObjectW(hBitmap, sizeof(info), &info))
    {
        image.lWidth = info.bmWidth;
        image.lHeight = info.bmHeight;
        image.colour = bitmapPixels(hBitmap);
    }
    return image;
}

// Takes the bitmap and deletes it.
Image loadedBitmap(HANDLE hBitmap)
{
    const qmx::CQMXGdiHandle owned(hBitmap);
    return bitmapImage(static_cast<HBITMAP>(hBitmap));
}

// Takes the icon and destroys it.
Image iconImage(HANDLE hIcon)
{
    Image image;
    ICONINFO info{};
    if (hIcon && GetIconInfo(static_cast<HICON>(hIcon), &info))
    {
        const qmx::CQMXGdiHandle colour(info.hbmColor);
        const qmx::CQMXGdiHandle mask(info.hbmMask);
        image = bitmapImage(info.hbmColor);
        image.mask = bitmapPixels(info.hbmMask);
    }
    if (hIcon)
    {
        DestroyIcon(static_cast<HICON>(hIcon));
    }
    return image;
}

// A resource DLL mapped as an image resource, as the loaders map picture DLLs.
qmx::CQMXModuleHandle pictureDll(const std::wstring& path)
{
    return qmx::CQMXModuleHandle(
        LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE));
}

std::wstring pictureFile(const wchar_t* szFile)
{
    return fixturePath(L"pictures", szFile);
}

TEST(ResourceDllTest, ABitmapFromAPictureFileHoldsTheFilesPixels)
{
    const qmx::CQMXModuleHandle dll = pictureDll(pictureFile(L"pictures.dll"));
    ASSERT_TRUE(dll.valid());
    const Image fromFile = loadedBitmap(LoadImageW(nullptr, pictureFile(L"emblem.bmp").c_str(), IMAGE_BITMAP, 0, 0,
                                                   LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    const Image fromDll =
        loadedBitmap(LoadImageW(dll.get(), MAKEINTRESOURCEW(kBitmapId), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    ASSERT_EQ(39, fromFile.lWidth);
    ASSERT_EQ(39, fromFile.lHeight);
    EXPECT_EQ(fromFile, fromDll);
    // A drawn picture, so that a flipped or shifted copy would differ.
    EXPECT_GT(std::set<COLORREF>(fromFile.colour.begin(), fromFile.colour.end()).size(), 20u);
    EXPECT_NE(fromFile.colour.front(), fromFile.colour.back());
}

TEST(ResourceDllTest, AnIconFromAPictureFileHoldsEachOfItsImages)
{
    const qmx::CQMXModuleHandle dll = pictureDll(pictureFile(L"pictures.dll"));
    ASSERT_TRUE(dll.valid());
    for (const int nSize : { 16, 32, 48 })
    {
        SCOPED_TRACE(nSize);
        const Image fromFile = iconImage(
            LoadImageW(nullptr, pictureFile(L"emblem.ico").c_str(), IMAGE_ICON, nSize, nSize, LR_LOADFROMFILE));
        const Image fromDll = iconImage(LoadImageW(dll.get(), MAKEINTRESOURCEW(kIconId), IMAGE_ICON, nSize, nSize, 0));
        ASSERT_EQ(nSize, fromFile.lWidth);
        EXPECT_EQ(fromFile, fromDll);
    }
}

TEST(ResourceDllTest, TheSampleProductDllShowsADrawnEmblem)
{
    // An orange disc in a cream ring on a navy ground that lightens from its top left corner.
    const qmx::CQMXModuleHandle dll = pictureDll(samplePath(L"hb_res.dll"));
    ASSERT_TRUE(dll.valid());
    const Image emblem = loadedBitmap(LoadImageW(dll.get(), MAKEINTRESOURCEW(8001), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    ASSERT_EQ(39, emblem.lWidth);
    ASSERT_EQ(39u * 39u, emblem.colour.size());
    auto at = [&emblem](int x, int y) { return emblem.colour[static_cast<size_t>(y) * 39 + x]; };
    EXPECT_EQ(0x000060C0u, at(19, 19));
    EXPECT_EQ(0x00502010u, at(0, 0));
    EXPECT_EQ(0x00DCF0FAu, at(19, 3));
    EXPECT_EQ(0x00906050u, at(38, 38));  // the ground with 64 added to each channel
}
}
