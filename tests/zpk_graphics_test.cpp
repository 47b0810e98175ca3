/*
 * Checks which DLL serves a bitmap or icon identifier, in which folders the DLLs are looked for,
 * and what is logged when one is missing. A test sets up the surroundings first (system type, the
 * variable HB, copied DLLs), because a loader's constructor already loads the common, the brand
 * and the product DLL, in that order. It then asks for pictures through bitmapFrom and iconFrom
 * and compares them with a plain colour or with the picture read straight from the file.
 * newLogLines hands out the records written since its last call, so a stray record fails the next
 * comparison.
 */
#include "qmx_test_graphics.h"
#include "qmx_test_window.h"

#include "zpk_banner.h"
#include "zpk_graphics.h"

#include <memory>

namespace
{
using Ids = CZPKGraphics::ZPK_RESOURCE_IDS;

// The product loader with its protected parts in view.
class CTestZPKGraphics : public CZPKGraphics
{
public:
    // The handles are borrowed: the loader's members keep them, so a test must not free one or use
    // it after the loader is gone.
    HINSTANCE commonDll() const { return m_hDll.get(); }
    HINSTANCE brandDll() const { return m_hBrandDll.get(); }
    HINSTANCE productDll() const { return m_hProductDll.get(); }
    DWORD systemType() const { return m_dwSystemType; }
    std::wstring productDllName() const
    {
        // An invalid name is turned into an empty one, so that a comparison fails plainly.
        return m_strProductDllName.isValid() ? m_strProductDllName.getText() : L"";
    }
};

// Lets a test ask for a bare number such as 999 or 5000 without needing an enumerator for it.
Ids id(UINT nId)
{
    return static_cast<Ids>(nId);
}

// A failed load gives a default Picture. Two failures would therefore compare equal, so an
// expected picture read from a file needs a check of its own.
Picture bitmapFrom(CZPKGraphics& graphics, UINT nId)
{
    HBITMAP hBitmap = nullptr;
    return graphics.LoadBitmap(id(nId), hBitmap) ? bitmapPicture(hBitmap) : Picture();
}

Picture iconFrom(CZPKGraphics& graphics, UINT nId, int nSize)
{
    HICON hIcon = nullptr;
    return graphics.LoadIcon(id(nId), hIcon, nSize) ? iconPicture(hIcon) : Picture();
}

// The fixtures' pictures: the common DLL's 1000 and the brand DLLs' 1001 and 8000.
const COLORREF kCommon1000 = 0x000000FF;
// COLORREF holds blue in its third byte, so this is pure blue. 8000 differs from it by one step of
// red, which is enough for an exact comparison to tell the two brand pictures apart.
const COLORREF kBrill1001 = 0x00FF0000;
const COLORREF kBrill8000 = 0x00FF0001;
const COLORREF kBrisko1001 = 0x00FF00FF;

class ProductGraphicsTest : public GraphicsTest
{
protected:
    // Builds the record expected from a method of CZPKGraphics itself; what the base class logs is
    // built with graphicsRecord. ulError stays 0 for records that carry no system error.
    static std::wstring productRecord(const std::wstring& method, const std::wstring& message,
                                      unsigned long ulError = 0)
    {
        return methodExceptionLine(L"CZPKGraphics::" + method, message, ulError, L"zpk_graphics.cpp");
    }

    // The brand DLL of the fixtures in the folder "HB" names.
    static void brandFromFixtures()
    {
        // With an empty file name the path ends in a separator, which is cut off because HB is
        // given without one.
        const std::wstring folder = fixturePath(L"brand", L"");
        SetEnvironmentVariableW(L"HB", folder.substr(0, folder.size() - 1).c_str());
    }

    // "HB" names a folder of the test's own that holds a copy of the fixtures'
    // zpk_brill_res.dll; returns the copy's path.
    std::wstring brandInAFolderOfItsOwn()
    {
        // Tests that rename or delete the brand DLL need this copy, as the fixture itself is
        // shared with the other tests.
        const std::wstring brandFolder = folder(L"brand");
        SetEnvironmentVariableW(L"HB", brandFolder.c_str());
        copyFixture(L"brand", L"zpk_brill_res.dll", brandFolder);
        return brandFolder + L"\\zpk_brill_res.dll";
    }
};

// The four numbers stand on both sides of each border: 1000 is the common DLL's, 1001 and 8000 are
// the brand DLL's, and 8001 is the product DLL's. A border moved by one makes a case fail.
TEST_F(ProductGraphicsTest, IdentifiersAreServedByTheDllOfTheirRange)
{
    enterPreBoot();
    copyFixture(L"common", L"qmx_brill_res.dll", ramDriveUtilities());
    copyFixture(L"brand", L"zpk_brill_res.dll", ramDriveUtilities());
    // The product DLL is the sample beside the program, found by its plain name.
    const Picture product8001 = bitmapOfFile(samplePath(L"hb_res.dll"), 8001);
    // Guards the 8001 case: if the sample could not be read, an empty expected picture would equal
    // an empty result.
    ASSERT_EQ(39, product8001.lWidth);
    CTestZPKGraphics graphics;
    ASSERT_TRUE(graphics.isLoaded());
    struct Case
    {
        UINT nId;
        Picture expected;
    };
    const Case cases[] = {
        { 1000, solid(kCommon1000, 39) },
        { 1001, solid(kBrill1001, 39) },
        { 8000, solid(kBrill8000, 39) },
        { 8001, product8001 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.nId);
        EXPECT_EQ(c.expected, bitmapFrom(graphics, c.nId));
    }
    // The 8001 case proves something only if the two DLLs' pictures of that number differ.
    EXPECT_NE(solid(0x00800001, 39), product8001);  // the brand DLL's decoy of 8001
    EXPECT_EQ(solid(kCommon1000, 48), iconFrom(graphics, 1000, 48));
    EXPECT_EQ(solid(kBrill1001, 16), iconFrom(graphics, 1001, 16));
    // Only the colour is compared, since the icon is asked for at 32 pixels and the bitmap is 39
    // wide.
    EXPECT_EQ(product8001.crPixel, iconFrom(graphics, CZPKGraphics::ZPK_IDI_PRODUCT, 32).crPixel);
    EXPECT_EQ(L"hb_res.dll", graphics.productDllName());
    EXPECT_EQ(Lines(), newLogLines());
}

// System type 1 selects the Brisko files, while 0 and 2 both select Brill. HB moves the brand DLL
// alone: the other two are still expected beside the program.
TEST_F(ProductGraphicsTest, TheBrandDllLiesInTheFolderHBNames)
{
    struct Case
    {
        const char* name;
        DWORD dwSystemType;
        COLORREF crBrand1001;
    };
    const Case cases[] = {
        { "0", 0, kBrill1001 },
        { "1", 1, kBrisko1001 },
        { "2", 2, kBrill1001 },
    };
    brandFromFixtures();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Must come before the loader is built, since the constructor picks the files by this
        // type.
        setSystemType(c.dwSystemType);
        CTestZPKGraphics graphics;
        EXPECT_TRUE(graphics.isLoaded());
        EXPECT_EQ(solid(c.crBrand1001, 39), bitmapFrom(graphics, 1001));
        // The common DLL and the product DLL are the samples beside the program.
        EXPECT_EQ(samplePath(c.dwSystemType == 1 ? L"qmx_brisko_res2.dll" : L"qmx_brill_res.dll"),
                  moduleFileName(graphics.commonDll()));
        EXPECT_EQ(bitmapOfFile(samplePath(L"hb_res.dll"), CZPKGraphics::ZPK_IDB_PRODUCT_MASTHEAD),
                  bitmapFrom(graphics, CZPKGraphics::ZPK_IDB_PRODUCT_MASTHEAD));
        EXPECT_EQ(Lines(), newLogLines());
    }
}

TEST_F(ProductGraphicsTest, WithoutHBTheBrandAndProductDllsComeFromTheTrustedFolders)
{
    // Here the program's folder holds the samples; the root of the current drive is never
    // looked in. A picture DLL has no module file name: the trace names the files.
    enableDetail(0x0300, true);
    // Built after the detail is switched on, as the lines wanted are written while the constructor
    // runs. Without the second argument the common loader would stay silent and two of the three
    // paths below would be missing.
    CTestZPKGraphics graphics;
    Lines loaded;
    for (const std::wstring& line : newLogLines())
    {
        // Keeps just the closing lines of successful loads. Their order is kept too, so the
        // comparison below also checks the order of loading.
        if (line.find(L"<EXIT>") == 0 && line.find(L"Graphics::") != std::wstring::npos &&
            line.find(L"\"Loaded ") != std::wstring::npos)
        {
            loaded.push_back(line);
        }
    }
    // The blank after <Passed> belongs to the traced line; without it the texts would not match.
    const auto exit = [](const std::wstring& method, const std::wstring& file, const wchar_t* szSource) {
        return traceLine(L"EXIT", method, (L"\"Loaded " + file + L"\" <Passed> ").c_str(), szSource);
    };
    // The common and the brand DLL pass through the base class's LoadDll, but the product DLL is
    // loaded by ReloadDll itself, hence the other method and source name in the last line.
    EXPECT_EQ((Lines{ exit(L"CQMXGraphics::LoadDll", samplePath(L"qmx_brill_res.dll"), L"qmx_graphics.cpp"),
                      exit(L"CQMXGraphics::LoadDll", samplePath(L"zpk_brill_res.dll"), L"qmx_graphics.cpp"),
                      exit(L"CZPKGraphics::ReloadDll", samplePath(L"hb_res.dll"), L"zpk_graphics.cpp") }),
              loaded);
    EXPECT_TRUE(graphics.isLoaded());
    EXPECT_EQ(bitmapOfFile(samplePath(L"zpk_brill_res.dll"), CZPKGraphics::ZPK_IDB_BRAND_MASTHEAD),
              bitmapFrom(graphics, CZPKGraphics::ZPK_IDB_BRAND_MASTHEAD));
    EXPECT_EQ(bitmapOfFile(samplePath(L"hb_res.dll"), CZPKGraphics::ZPK_IDB_PRODUCT_MASTHEAD),
              bitmapFrom(graphics, CZPKGraphics::ZPK_IDB_PRODUCT_MASTHEAD));
}

// A host whose own folders lack the brand or the product DLL never shows pictures planted
// in its current directory or on PATH.
TEST_F(ProductGraphicsTest, TheBrandAndProductDllsComeOnlyFromTrustedFolders)
{
    // None means that the file is placed nowhere. It has no folder, so it has to be tested for
    // before a folder is looked up.
    enum Folder : unsigned
    {
        None,
        Loaders,
        Program,
        Current,
        Path,
    };
    struct Case
    {
        const char* name;
        Folder brandIn;  // fixtures\brand\zpk_brill_res.dll, whose 1001 is kBrill1001
        Folder productIn;  // the sample hb_res.dll
        Folder decoysIn;  // zpk_brill_res.dll and hb_res.dll of other pictures
        const char* szOutput;
        // Given as the loader words them; they are turned into the host's form just before the
        // comparison.
        Lines records;
    };
    const std::wstring brandMissing = notLoadable(L"zpk_brill_res.dll", ERROR_FILE_NOT_FOUND);
    const std::wstring productMissing = notLoadable(L"hb_res.dll", ERROR_FILE_NOT_FOUND);
    const std::wstring notLoaded = productRecord(L"Constructor", L"ZPK resource DLL not loaded");
    // A missing brand DLL is reported three times, by LoadDll, by ReloadDll and by the
    // constructor. ReloadDll then goes no further, which is why these cases expect no product
    // picture although hb_res.dll lies beside the loaders.
    const Lines brandRecords = { graphicsRecord(L"LoadDll", brandMissing, ERROR_FILE_NOT_FOUND),
                                 productRecord(L"ReloadDll", brandMissing, ERROR_FILE_NOT_FOUND), notLoaded };
    // One record fewer than for the brand, because the product DLL does not go through LoadDll.
    const Lines productRecords = { productRecord(L"ReloadDll", productMissing, ERROR_FILE_NOT_FOUND), notLoaded };
    const Case cases[] = {
        // The sample hb_res.dll's 8001 is the family's emblem, whose ground is 0x502010.
        { "beside the loaders' DLL", Loaders, Loaders, None, "brand: 0xff0000\nproduct: 0x502010\n", {} },
        { "beside the program", Program, Program, None, "brand: 0xff0000\nproduct: 0x502010\n", {} },
        { "the brand in the current directory", None, Loaders, Current, "brand: none\nproduct: none\n",
          brandRecords },
        { "the brand on PATH", None, Loaders, Path, "brand: none\nproduct: none\n", brandRecords },
        { "the product in the current directory", Loaders, None, Current, "brand: 0xff0000\nproduct: none\n",
          productRecords },
        { "the product on PATH", Loaders, None, Path, "brand: 0xff0000\nproduct: none\n", productRecords },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new host for each case, so that no DLL copied for one case can be found in the next.
        const CTestHost host;
        // Hides the fixture's own folder() inside the loop. Whatever is not one of the first three
        // values falls through to the PATH folder, None included, so each call below is guarded.
        const auto folder = [&](Folder in) {
            return in == Loaders ? host.loaders() : in == Program ? host.program() : in == Current ? host.current()
                                                                                                 : host.path();
        };
        // The common DLL is present in every case, so the expected failures are the brand's or the
        // product's alone.
        CTestHost::copy(samplePath(L"qmx_brill_res.dll"), host.loaders());
        if (c.brandIn != None)
        {
            CTestHost::copy(fixturePath(L"brand", L"zpk_brill_res.dll"), folder(c.brandIn));
        }
        if (c.productIn != None)
        {
            CTestHost::copy(samplePath(L"hb_res.dll"), folder(c.productIn));
        }
        if (c.decoysIn != None)
        {
            // 1001 of the Brisko brand, 8001 of the brand's decoy.
            CTestHost::copy(fixturePath(L"brand", L"zpk_brisko_res.dll"), folder(c.decoysIn), L"zpk_brill_res.dll");
            CTestHost::copy(fixturePath(L"brand", L"zpk_brill_res.dll"), folder(c.decoysIn), L"hb_res.dll");
        }
        EXPECT_EQ(std::string(c.szOutput) + "mark: none\n",
                  host.run(m_sandbox, L"product \"" + host.loadersDll() + L"\""));
        Lines records;
        for (const std::wstring& record : c.records)
        {
            // The records come from the host and not from the test program, so the expected text
            // is converted to match.
            records.push_back(CTestHost::hostLine(record));
        }
        EXPECT_EQ(records, newLogLines());
    }
}

// HB names a folder that does hold zpk_brisko_res.dll, so a load that fails here shows that the
// variable was passed over.
TEST_F(ProductGraphicsTest, InThePreBootEnvironmentHBIsNotRead)
{
    brandFromFixtures();
    enterPreBoot();
    copyFixture(L"common", L"qmx_brisko_res2.dll", ramDriveUtilities());
    setSystemType(1);
    CTestZPKGraphics graphics;
    EXPECT_FALSE(graphics.isLoaded());
    // LoadDll's record gives the full path and ReloadDll's only the plain name. When HB is in use,
    // both give the full path.
    const std::wstring missing = notLoadable(qmxDriveUtilities() + L"\\zpk_brisko_res.dll", ERROR_FILE_NOT_FOUND);
    EXPECT_EQ((Lines{ graphicsRecord(L"LoadDll", missing, ERROR_FILE_NOT_FOUND),
                      productRecord(L"ReloadDll", notLoadable(L"zpk_brisko_res.dll", ERROR_FILE_NOT_FOUND),
                                    ERROR_FILE_NOT_FOUND),
                      productRecord(L"Constructor", L"ZPK resource DLL not loaded") }),
              newLogLines());

    // The first test puts the brand DLL in the RAM drive's folder, this one in the other drive's;
    // either place serves in this environment.
    copyFixture(L"brand", L"zpk_brisko_res.dll", qmxDriveUtilities());
    // The same object recovers: a failed constructor leaves a loader that can be loaded later.
    EXPECT_TRUE(graphics.ReloadDll());
    EXPECT_TRUE(graphics.isLoaded());
    EXPECT_EQ(solid(kBrisko1001, 39), bitmapFrom(graphics, 1001));
    EXPECT_EQ(Lines(), newLogLines());
}

// A loader whose brand DLL is missing tries again at each request for a brand or product picture.
// The price is that each failed request repeats the two load records before its own.
TEST_F(ProductGraphicsTest, ARequestRetriesTheLoadUntilTheBrandDllAppears)
{
    const std::wstring brandFolder = folder(L"brand");
    SetEnvironmentVariableW(L"HB", brandFolder.c_str());
    CTestZPKGraphics graphics;
    EXPECT_FALSE(graphics.isLoaded());
    const std::wstring missing = notLoadable(brandFolder + L"\\zpk_brill_res.dll", ERROR_FILE_NOT_FOUND);
    const Lines loadFailed = { graphicsRecord(L"LoadDll", missing, ERROR_FILE_NOT_FOUND),
                               productRecord(L"ReloadDll", missing, ERROR_FILE_NOT_FOUND) };
    EXPECT_EQ((Lines{ loadFailed[0], loadFailed[1], productRecord(L"Constructor", L"ZPK resource DLL not loaded") }),
              newLogLines());

    HBITMAP hBitmap = nullptr;
    // 5000 is in the brand's range. The failure is reported as a DLL not loaded, not as an
    // identifier not found, since no DLL was there to search.
    EXPECT_FALSE(graphics.LoadBitmap(id(5000), hBitmap));
    EXPECT_EQ(nullptr, hBitmap);
    EXPECT_EQ((Lines{ loadFailed[0], loadFailed[1], productRecord(L"LoadBitmap", L"ZPK resource DLL not loaded") }),
              newLogLines());
    HICON hIcon = nullptr;
    // 8001 belongs to the product DLL, but the load stops at the missing brand DLL, so this
    // request fails the same way.
    EXPECT_FALSE(graphics.LoadIcon(id(8001), hIcon, 32));
    EXPECT_EQ(nullptr, hIcon);
    EXPECT_EQ((Lines{ loadFailed[0], loadFailed[1], productRecord(L"LoadIcon", L"ZPK resource DLL not loaded") }),
              newLogLines());
    // The common DLL needs no retry.
    EXPECT_EQ(bitmapOfFile(samplePath(L"qmx_brill_res.dll"), CZPKGraphics::ZPK_IDB_COMMON_MASTHEAD),
              bitmapFrom(graphics, CZPKGraphics::ZPK_IDB_COMMON_MASTHEAD));
    EXPECT_EQ(Lines(), newLogLines());

    copyFixture(L"brand", L"zpk_brill_res.dll", brandFolder);
    // There is no call of ReloadDll after the copy: the request itself has to do the loading.
    EXPECT_EQ(solid(kBrill1001, 39), bitmapFrom(graphics, 1001));
    EXPECT_TRUE(graphics.isLoaded());
    // The retry loads the product DLL as well, though only a brand picture was asked for.
    EXPECT_NE(nullptr, graphics.productDll());
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(ProductGraphicsTest, AnIdentifierMissingFromItsDllLeavesTheHandle)
{
    brandFromFixtures();
    CTestZPKGraphics graphics;
    ASSERT_TRUE(graphics.isLoaded());
    // Made-up values that are compared and not used as handles. Being non-null, they would show up
    // a failing call that cleared the caller's variable.
    const HBITMAP hHeldBitmap = reinterpret_cast<HBITMAP>(0x1234);
    const HICON hHeldIcon = reinterpret_cast<HICON>(0x5678);
    HBITMAP hBitmap = hHeldBitmap;
    HICON hIcon = hHeldIcon;

    // A bitmap that is not found leaves two records. The base class's one carries the handle of
    // the DLL really searched, here the brand's.
    EXPECT_FALSE(graphics.LoadBitmap(id(5000), hBitmap));
    EXPECT_EQ(hHeldBitmap, hBitmap);
    // The record names the DLL loaded last, whichever DLL was asked.
    EXPECT_EQ((Lines{ graphicsRecord(L"LoadBitmap (protected version)",
                                     L"Unable to load bitmap ID 5000 from graphics DLL (handle = " +
                                         handleText(graphics.brandDll()) + L")"),
                      productRecord(L"LoadBitmap", L"Bitmap ID 5000 not found in DLL hb_res.dll") }),
              newLogLines());

    // For an icon the base class writes no record, so one line is expected instead of two.
    EXPECT_FALSE(graphics.LoadIcon(id(9000), hIcon, 32));
    EXPECT_EQ(hHeldIcon, hIcon);
    EXPECT_EQ((Lines{ productRecord(L"LoadIcon", L"Icon ID 9000 not found in DLL hb_res.dll") }), newLogLines());

    // 999 goes to the common DLL, as the handle in the first record shows, while the second still
    // names hb_res.dll.
    EXPECT_FALSE(graphics.LoadBitmap(id(999), hBitmap));
    EXPECT_EQ(hHeldBitmap, hBitmap);
    EXPECT_EQ((Lines{ graphicsRecord(L"LoadBitmap (protected version)",
                                     L"Unable to load bitmap ID 999 from graphics DLL (handle = " +
                                         handleText(graphics.commonDll()) + L")"),
                      productRecord(L"LoadBitmap", L"Bitmap ID 999 not found in DLL hb_res.dll") }),
              newLogLines());
}

TEST_F(ProductGraphicsTest, TheCodeOfTheBrandAndProductDllsNeverRuns)
{
    // The fixture's DllMain leaves its mark when the DLL is loaded as a program module.
    {
        // Proves that the mark works, as its absence later would otherwise mean nothing. The inner
        // block lets go of the module again, or GetModuleHandleW would find it by name at the end
        // of the test.
        const qmx::CQMXModuleHandle marked(LoadLibraryW(fixturePath(L"brand", L"zpk_brill_res.dll").c_str()));
        ASSERT_TRUE(marked.valid());
        EXPECT_EQ(fixturePath(L"brand", L"zpk_brill_res.dll"), environmentValue(L"QMXTestDllMainRan"));
    }
    // A null value deletes the variable. This comes after the unload, because unloading calls
    // DllMain once more.
    SetEnvironmentVariableW(L"QMXTestDllMainRan", nullptr);

    brandFromFixtures();
    CTestZPKGraphics graphics;
    ASSERT_TRUE(graphics.isLoaded());
    EXPECT_EQ(solid(kBrill1001, 39), bitmapFrom(graphics, 1001));
    EXPECT_EQ(L"<absent>", environmentValue(L"QMXTestDllMainRan"));
    // Neither is a program module of the process; the common DLL is, its functions run.
    EXPECT_EQ(nullptr, GetModuleHandleW(L"zpk_brill_res.dll"));
    // GetModuleHandleW knows only modules loaded as program code. A null result while the pictures
    // can be read shows that the DLL is mapped as data.
    EXPECT_EQ(nullptr, GetModuleHandleW(L"hb_res.dll"));
    EXPECT_EQ(graphics.commonDll(), GetModuleHandleW(L"qmx_brill_res.dll"));
}

TEST_F(ProductGraphicsTest, TheSampleDllsHoldThePicturesTheIdentifiersName)
{
    const std::wstring programFolder = samplePath(L"");
    // HB points at the program's own folder, so that the brand DLL too is a sample and not a
    // fixture.
    SetEnvironmentVariableW(L"HB", programFolder.substr(0, programFolder.size() - 1).c_str());
    struct Case
    {
        const char* name;
        DWORD dwSystemType;
        const wchar_t* szCommon;
        const wchar_t* szBrand;
    };
    const Case cases[] = {
        { "brill", 0, L"qmx_brill_res.dll", L"zpk_brill_res.dll" },
        { "brisko", 1, L"qmx_brisko_res2.dll", L"zpk_brisko_res.dll" },
    };
    std::vector<COLORREF> brandColours;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        setSystemType(c.dwSystemType);
        CTestZPKGraphics graphics;
        ASSERT_TRUE(graphics.isLoaded());
        // One bitmap and one icon from each DLL, with the file they must come from; the product
        // DLL is the same for both brands.
        const struct
        {
            Ids nBitmap;
            Ids nIcon;
            std::wstring file;
        } pictures[] = {
            { CZPKGraphics::ZPK_IDB_COMMON_MASTHEAD, CZPKGraphics::ZPK_IDI_COMMON, c.szCommon },
            { CZPKGraphics::ZPK_IDB_BRAND_MASTHEAD, CZPKGraphics::ZPK_IDI_BRAND, c.szBrand },
            { CZPKGraphics::ZPK_IDB_PRODUCT_MASTHEAD, CZPKGraphics::ZPK_IDI_PRODUCT, L"hb_res.dll" },
        };
        for (const auto& picture : pictures)
        {
            SCOPED_TRACE(picture.nBitmap);
            const Picture bitmap = bitmapFrom(graphics, picture.nBitmap);
            EXPECT_EQ(bitmapOfFile(samplePath(picture.file), picture.nBitmap), bitmap);
            EXPECT_EQ(39, bitmap.lWidth);
            EXPECT_EQ(39, bitmap.lHeight);
            // Ties the icon to its bitmap: it must be filled with the bitmap's colour at the size
            // asked for.
            EXPECT_EQ(solid(bitmap.crPixel, 32), iconFrom(graphics, picture.nIcon, 32));
        }
        brandColours.push_back(bitmapFrom(graphics, CZPKGraphics::ZPK_IDB_BRAND_MASTHEAD).crPixel);
    }
    // Both entries exist here, since a failed ASSERT_TRUE in the loop leaves the test at once.
    EXPECT_NE(brandColours[0], brandColours[1]);
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(ProductGraphicsTest, TheProductLoaderIsTracedWheneverLoggingIsOn)
{
    // Tracing is not switched on for the process ("DynamicLogging" is absent): the common
    // loader writes no trace lines, the product loader does.
    enableDetail(0x0300);
    brandFromFixtures();
    {
        CTestZPKGraphics graphics;
        // Throws away what the constructor traced, so that only the calls below are compared.
        newLogLines();
        EXPECT_TRUE(graphics.isLoaded());
        // The qualified name calls the base class's version, which must add nothing: two calls,
        // but one ENTRY and EXIT pair.
        EXPECT_TRUE(graphics.CQMXGraphics::isLoaded());
        const auto trace = [](const wchar_t* szType, const wchar_t* szResult) {
            return traceLine(szType, L"CZPKGraphics::isLoaded", szResult, L"zpk_graphics.cpp");
        };
        EXPECT_EQ((Lines{ trace(L"ENTRY", L""), trace(L"EXIT", L"<Passed> ") }), newLogLines());
    }
    // The block above has ended, so the loader is destroyed by now. Its base class's destructor
    // must leave no lines either.
    EXPECT_EQ((Lines{ traceLine(L"ENTRY", L"CZPKGraphics::Destructor", L"", L"zpk_graphics.cpp"),
                      traceLine(L"EXIT", L"CZPKGraphics::Destructor", L"<Passed> ", L"zpk_graphics.cpp") }),
              newLogLines());
}

TEST_F(ProductGraphicsTest, AReloadKeepsTheSystemTypeOfALoadedBrandDll)
{
    brandFromFixtures();
    setSystemType(1);
    CTestZPKGraphics graphics;
    ASSERT_TRUE(graphics.isLoaded());
    EXPECT_EQ(1u, graphics.systemType());
    // Reloads although everything is loaded. A type falling back to 0 would silently switch the
    // loader from Brisko to Brill.
    EXPECT_TRUE(graphics.ReloadDll());
    EXPECT_EQ(1u, graphics.systemType());
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(ProductGraphicsTest, LoadersOfOneFileShareItsMappingUntilTheLastOneGoes)
{
    const std::wstring file = brandInAFolderOfItsOwn();
    const std::wstring moved = file + L".moved";
    // Held by pointer so that the test can choose the moment at which the last loader goes.
    auto pFirst = std::make_unique<CTestZPKGraphics>();
    ASSERT_TRUE(pFirst->isLoaded());
    {
        const CTestZPKGraphics second;
        // Equal handles show one shared mapping rather than a second one of the same file.
        EXPECT_EQ(pFirst->brandDll(), second.brandDll());
        EXPECT_EQ(pFirst->productDll(), second.productDll());
    }
    // The first loader's share still serves it.
    EXPECT_EQ(solid(kBrill1001, 39), bitmapFrom(*pFirst, 1001));
    // A mapped file can be renamed but not deleted, as on Windows; once the last loader is
    // gone it is no longer mapped.
    ASSERT_TRUE(MoveFileW(file.c_str(), moved.c_str()));
    // The failure is expected: the first loader still maps the file under its new name, though the
    // second one is gone.
    EXPECT_FALSE(DeleteFileW(moved.c_str()));
    pFirst.reset();
    EXPECT_TRUE(DeleteFileW(moved.c_str()));
    EXPECT_EQ(Lines(), newLogLines());
}

// Sharing must go by the file and not by its path. Here two files have the same path one after the
// other, and a loader made later must not be given the old mapping.
TEST_F(ProductGraphicsTest, ABannerMadeAfterItsDllWasReplacedOnDiskShowsTheNewPicture)
{
    const std::wstring file = brandInAFolderOfItsOwn();
    // The picture's square within the banner: 559 - 520 = 39 pixels wide and 39 high, so all 1521
    // pixels must have the picture's colour.
    const RECT cell = { 520, 0, 559, 39 };
    // Each banner is looked at over a parent of its own, which is then gone; the banner
    // objects, and the loaders in them, stay.
    const auto created = [&](CZPKBanner& banner, COLORREF crPicture) {
        const CTestParentWindow parent;
        ASSERT_TRUE(banner.createBanner(L"Product Title", id(1001), parent.get()));
        // Paints at once instead of waiting for the message loop, so the pixels are there to be
        // counted.
        UpdateWindow(banner.m_hWnd);
        EXPECT_EQ(39 * 39, testCountPixels(banner.m_hWnd, cell, crPicture));
    };
    CZPKBanner before;
    created(before, kBrill1001);
    // Replaced while the first banner holds it: a mapped file cannot be overwritten, so the
    // old one is moved aside and the new one put in its place.
    ASSERT_TRUE(MoveFileW(file.c_str(), (file + L".old").c_str()));
    // TRUE makes the copy fail if the name is still taken, so success also confirms the move. The
    // Brisko file takes the Brill name, and its colour tells old from new.
    ASSERT_TRUE(CopyFileW(fixturePath(L"brand", L"zpk_brisko_res.dll").c_str(), file.c_str(), TRUE));
    CZPKBanner after;
    created(after, kBrisko1001);
    // The first banner keeps the picture it was made with.
    created(before, kBrill1001);
    EXPECT_EQ(Lines(), newLogLines());
}
}
