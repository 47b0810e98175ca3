/*
 * Checks which DLL the graphics loader maps, which colours and pictures it takes from it, and
 * which records it leaves on failure. A test sets the system type, the drive variables and the
 * folders' contents first, because construction already loads the DLL; it then compares the mapped
 * module's file name, the four colours and the new log lines. The colour functions' addresses are
 * kept in one table for the whole process, whereas each loader holds the colours it has read. A
 * separate host process serves to test the folder search, and the last test repeats loading while
 * allocations fail.
 */
#include "qmx_test_allocation_sweep.h"
#include "qmx_test_graphics.h"

#include <optional>

namespace
{
// The loader with its protected parts in view.
class CTestGraphics : public CQMXGraphics
{
public:
    // Without a name the base gets a default string and chooses the DLL by the system type; with
    // one it loads that file, and neither dllName() nor the colours are filled in.
    explicit CTestGraphics(const wchar_t* szResourceDll = nullptr)
        : CQMXGraphics(szResourceDll ? CQMXWCharString(szResourceDll) : CQMXWCharString())
    {
    }

    HINSTANCE dll() const { return m_hDll.get(); }
    DWORD systemType() const { return m_dwSystemType; }
    std::wstring dllName() const { return m_strDllName.isValid() ? m_strDllName.getText() : L""; }
    // The order is masthead background, masthead text, dialog background, dialog text. coloursOf
    // and the constants below follow it too, since the vectors are compared element by element.
    std::vector<COLORREF> colours() const { return { m_crMastheadBk, m_crMastheadText, m_crDialogBk, m_crDialogText }; }

    using CQMXGraphics::LoadBitmap;
    using CQMXGraphics::LoadIcon;
};

const std::vector<COLORREF> kNoColours = { 0, 0, 0, 0 };
// The colours of the fixtures' common DLLs.
const std::vector<COLORREF> kBrillColours = { 0x00100101, 0x00100102, 0x00100103, 0x00100104 };
const std::vector<COLORREF> kBriskoColours = { 0x00200201, 0x00200202, 0x00200203, 0x00200204 };

// The colours a loaded module's own functions give.
std::vector<COLORREF> coloursOf(HMODULE hModule)
{
    std::vector<COLORREF> colours;
    for (const char* szName : { "GetMastheadBkColor", "GetMastheadTextColor", "GetDialogBkColor", "GetDialogTextColor" })
    {
        const FARPROC pfnExport = GetProcAddress(hModule, szName);
        // A missing export gives CLR_INVALID, which differs from the zeros of colours that were
        // never read, so the two cases cannot be mistaken for each other.
        colours.push_back(pfnExport ? reinterpret_cast<qmx::PfnGetColour>(reinterpret_cast<void*>(pfnExport))()
                                    : CLR_INVALID);
    }
    return colours;
}

// Used for its address: a slot of the process-wide table that still holds it has not been written
// by the mapping.
COLORREF sentinelColour()
{
    return 0x00ABCDEF;
}

using GraphicsLoaderTest = GraphicsTest;

TEST_F(GraphicsLoaderTest, TheSystemTypeChoosesTheCommonDllFromTheSearchOrder)
{
    const std::wstring kInvalidType = L"<WARNING> <" + testModuleName() + L"> \"Invalid system type specified in registry.\" ";
    struct Case
    {
        const char* name;
        bool bConfigured;
        DWORD dwConfigured;
        DWORD dwSystemType;
        const wchar_t* szDllName;
        Lines records;
    };
    // The row without a configured type has to come first, since the type set by one row is still
    // there for the next. Types 0 and 2 both choose qmx_brill_res.dll; 7 is out of range, so it
    // warns once and goes on as 0.
    const Case cases[] = {
        { "nothing configured", false, 0, 0, L"qmx_brill_res.dll", {} },
        { "0", true, 0, 0, L"qmx_brill_res.dll", {} },
        { "1", true, 1, 1, L"qmx_brisko_res2.dll", {} },
        { "2", true, 2, 2, L"qmx_brill_res.dll", {} },
        { "7 counts as 0", true, 7, 0, L"qmx_brill_res.dll", { kInvalidType } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.bConfigured)
        {
            setSystemType(c.dwConfigured);
        }
        CTestGraphics graphics;
        EXPECT_EQ(c.dwSystemType, graphics.systemType());
        EXPECT_EQ(c.szDllName, graphics.dllName());
        EXPECT_TRUE(graphics.isLoaded());
        // Outside the pre-boot environment the sample beside the program is found.
        EXPECT_EQ(samplePath(c.szDllName), moduleFileName(graphics.dll()));
        EXPECT_EQ(coloursOf(graphics.dll()), graphics.colours());
        // Without this the comparison above would also pass if the DLL's functions and the loader
        // both gave zeros.
        EXPECT_NE(kNoColours, graphics.colours());
        EXPECT_EQ(c.records, newLogLines());
    }
}

TEST_F(GraphicsLoaderTest, TheSampleCommonDllsHaveDistinctMastheadColours)
{
    setSystemType(0);
    const CTestGraphics brill;
    setSystemType(1);
    const CTestGraphics brisko;
    EXPECT_NE(brill.m_crMastheadBk, brisko.m_crMastheadBk);
    EXPECT_NE(brill.m_crMastheadText, brisko.m_crMastheadText);
    EXPECT_NE(brill.m_crMastheadBk, brill.m_crMastheadText);
}

TEST_F(GraphicsLoaderTest, InThePreBootEnvironmentTheDllComesFromRamdOrElseFromQMXDrive)
{
    struct Case
    {
        const char* name;
        bool bRamDrive;
        bool bUnderRamDrive;
        bool bUnderQmxDrive;
        DWORD dwSystemType;
        const wchar_t* szFolder;  // "R" or "Q": where the DLL is loaded from; null: not loaded
        std::vector<COLORREF> colours;
    };
    // In the row "only under QMXDrive" RAMD is set but its folder holds no DLL, so the loader goes
    // on to the Q tree. With the DLL in both trees, as in the first row, R wins. In the last row
    // the folders exist but are empty, and the colours stay zero.
    const Case cases[] = {
        { "under RAMD", true, true, true, 0, L"R", kBrillColours },
        { "system type 1 under RAMD", true, true, false, 1, L"R", kBriskoColours },
        { "only under QMXDrive", true, false, true, 0, L"Q", kBrillColours },
        { "RAMD absent", false, false, true, 2, L"Q", kBrillColours },
        { "nowhere", true, false, false, 0, nullptr, kNoColours },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTestTempDir temp;
        // Variables outlast a loop pass, so they are cleared first; otherwise the row "RAMD
        // absent" would still see the RAMD of the row before it.
        clearVariables();
        SetEnvironmentVariableW(L"QMXDrive", (temp.path() + L"Q").c_str());
        if (c.bRamDrive)
        {
            SetEnvironmentVariableW(L"RAMD", (temp.path() + L"R").c_str());
        }
        const std::wstring name = c.dwSystemType == 1 ? L"qmx_brisko_res2.dll" : L"qmx_brill_res.dll";
        for (const wchar_t* szFolder : { L"R", L"Q" })
        {
            const std::wstring utilities = temp.path() + szFolder + L"\\preboot\\utils";
            // CreateDirectoryW makes a single level, so the parents come first. Both trees are
            // made in every case, so a missing DLL and not a missing folder is what the loader
            // meets.
            CreateDirectoryW((temp.path() + szFolder).c_str(), nullptr);
            CreateDirectoryW((temp.path() + szFolder + L"\\preboot").c_str(), nullptr);
            CreateDirectoryW(utilities.c_str(), nullptr);
            if (std::wstring(szFolder) == L"R" ? c.bUnderRamDrive : c.bUnderQmxDrive)
            {
                copyFixture(L"common", name, utilities);
            }
        }
        setSystemType(c.dwSystemType);
        {
            // The loader ends with this block, before temp does; Windows does not let a DLL file
            // be deleted while it is mapped.
            CTestGraphics graphics;
            EXPECT_EQ(c.szFolder != nullptr, graphics.isLoaded());
            EXPECT_EQ(c.colours, graphics.colours());
            if (c.szFolder != nullptr)
            {
                EXPECT_EQ(temp.path() + c.szFolder + L"\\preboot\\utils\\" + name, moduleFileName(graphics.dll()));
                EXPECT_EQ(Lines(), newLogLines());
            }
            else
            {
                // Not found under RAMD: the QMXDrive folder is tried without a further check.
                EXPECT_EQ((Lines{ graphicsRecord(L"LoadDll", notLoadable(temp.path() + L"Q\\preboot\\utils\\" + name),
                                                 ERROR_MOD_NOT_FOUND),
                                  graphicsRecord(L"ReloadDll", L"Base (Common resource) DLL not loaded") }),
                          newLogLines());
            }
        }
    }
}

TEST_F(GraphicsLoaderTest, ANamedDllIsLoadedWithoutItsColours)
{
    setSystemType(1);
    // System type 1 would choose the other DLL, but a name given by the caller goes first.
    CTestGraphics graphics(fixturePath(L"common", L"qmx_brill_res.dll").c_str());
    EXPECT_TRUE(graphics.isLoaded());
    EXPECT_EQ(fixturePath(L"common", L"qmx_brill_res.dll"), moduleFileName(graphics.dll()));
    EXPECT_EQ(kNoColours, graphics.colours());
    EXPECT_EQ(L"", graphics.dllName());
    // Loaded already: nothing is mapped later either.
    EXPECT_TRUE(graphics.ReloadDll());
    EXPECT_EQ(kNoColours, graphics.colours());
    HBITMAP hBitmap = nullptr;
    ASSERT_TRUE(graphics.LoadBitmap(1000, hBitmap));
    EXPECT_EQ(solid(0x000000FF, 39), bitmapPicture(hBitmap));
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(GraphicsLoaderTest, ADllWithoutAColourFunctionStaysLoadedWithItsColoursUnread)
{
    enterPreBoot();
    copyFixture(L"lacking", L"qmx_brill_res.dll", ramDriveUtilities());
    // With all four slots marked, the table afterwards shows how far the mapping came: the
    // masthead pair is replaced, the missing GetDialogBkColor leaves null, and the fourth slot
    // keeps its mark because the mapping stops at the first missing function. The colours are read
    // after a complete mapping, so even the two functions found give none.
    qmx::colourFunctions = { sentinelColour, sentinelColour, sentinelColour, sentinelColour };

    CTestGraphics graphics;
    EXPECT_TRUE(graphics.isLoaded());
    EXPECT_EQ(kNoColours, graphics.colours());
    const auto exported = [&](const char* szName) {
        return reinterpret_cast<qmx::PfnGetColour>(reinterpret_cast<void*>(GetProcAddress(graphics.dll(), szName)));
    };
    EXPECT_EQ(exported("GetMastheadBkColor"), qmx::colourFunctions.pfnGetMastheadBkColor);
    EXPECT_EQ(exported("GetMastheadTextColor"), qmx::colourFunctions.pfnGetMastheadTextColor);
    EXPECT_NE(nullptr, qmx::colourFunctions.pfnGetMastheadBkColor);
    EXPECT_EQ(nullptr, qmx::colourFunctions.pfnGetDialogBkColor);
    // Not tried after the missing one.
    EXPECT_EQ(&sentinelColour, qmx::colourFunctions.pfnGetDialogTextColor);
    EXPECT_EQ((Lines{ graphicsRecord(L"MapDllFunctions", L"Function GetDialogBkColor cannot be found in DLL qmx_brill_res.dll"),
                      graphicsRecord(L"ReloadDll", L"Unable to map functions in resource DLL") }),
              newLogLines());

    // The DLL is loaded, so a reload is done at once.
    EXPECT_TRUE(graphics.ReloadDll());
    EXPECT_EQ(kNoColours, graphics.colours());
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(GraphicsLoaderTest, EveryMappingOverwritesTheProcessWideAddresses)
{
    enterPreBoot();
    copyFixture(L"common", L"qmx_brill_res.dll", ramDriveUtilities());
    copyFixture(L"common", L"qmx_brisko_res2.dll", ramDriveUtilities());
    const CTestGraphics brill;
    setSystemType(1);
    const CTestGraphics brisko;
    EXPECT_EQ(kBrillColours, brill.colours());
    EXPECT_EQ(kBriskoColours, brisko.colours());
    // The second loader mapped last, so the shared table now leads into its DLL. These calls need
    // brisko alive: the addresses point into the module it holds.
    EXPECT_EQ(kBriskoColours[0], qmx::colourFunctions.pfnGetMastheadBkColor());
    EXPECT_EQ(kBriskoColours[3], qmx::colourFunctions.pfnGetDialogTextColor());
}

TEST_F(GraphicsLoaderTest, BitmapsAndIconsComeFromTheCommonDll)
{
    enterPreBoot();
    copyFixture(L"common", L"qmx_brill_res.dll", ramDriveUtilities());
    CTestGraphics graphics;
    HBITMAP hBitmap = nullptr;
    ASSERT_TRUE(graphics.LoadBitmap(1000, hBitmap));
    EXPECT_EQ(solid(0x000000FF, 39), bitmapPicture(hBitmap));
    HICON hIcon = nullptr;
    ASSERT_TRUE(graphics.LoadIcon(1000, hIcon));
    EXPECT_EQ(solid(0x000000FF, 32), iconPicture(hIcon));
    ASSERT_TRUE(graphics.LoadIcon(graphics.dll(), 1000, hIcon, 48));
    EXPECT_EQ(solid(0x000000FF, 48), iconPicture(hIcon));
    // Only the low 16 bits name the resource.
    ASSERT_TRUE(graphics.LoadBitmap(graphics.dll(), 0x10000 + 1000, hBitmap));
    EXPECT_EQ(solid(0x000000FF, 39), bitmapPicture(hBitmap));
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(GraphicsLoaderTest, AMissingPictureLeavesTheHandleAndARecordOfEachLevel)
{
    enterPreBoot();
    copyFixture(L"common", L"qmx_brill_res.dll", ramDriveUtilities());
    CTestGraphics graphics;
    const std::wstring handle = handleText(graphics.dll());
    // Invented values that are compared but never handed to GDI. A failed load must leave the
    // caller's variable as it was, so both have to survive all the calls below.
    const HBITMAP hHeldBitmap = reinterpret_cast<HBITMAP>(0x1234);
    const HICON hHeldIcon = reinterpret_cast<HICON>(0x5678);
    HBITMAP hBitmap = hHeldBitmap;
    HICON hIcon = hHeldIcon;

    EXPECT_FALSE(graphics.LoadBitmap(999, hBitmap));
    EXPECT_EQ(hHeldBitmap, hBitmap);
    const std::wstring bitmapMessage = L"Unable to load bitmap ID 999 from graphics DLL (handle = " + handle + L")";
    // The public overload calls the protected one, and each writes its record as the failure
    // passes upwards, the inner one first.
    EXPECT_EQ((Lines{ graphicsRecord(L"LoadBitmap (protected version)", bitmapMessage),
                      graphicsRecord(L"LoadBitmap", bitmapMessage) }),
              newLogLines());

    EXPECT_FALSE(graphics.LoadIcon(999, hIcon));
    EXPECT_EQ(hHeldIcon, hIcon);
    const std::wstring iconMessage = L"Unable to load Icon ID 999 from graphics DLL (handle = " + handle + L")";
    EXPECT_EQ((Lines{ graphicsRecord(L"LoadIcon (protected version)", iconMessage),
                      graphicsRecord(L"LoadIcon", iconMessage) }),
              newLogLines());

    // Called directly with no module, the inner overload refuses before it looks for the ID, so
    // only its own record appears, although 1000 exists in the DLL.
    EXPECT_FALSE(graphics.LoadBitmap(nullptr, 1000, hBitmap));
    EXPECT_FALSE(graphics.LoadIcon(nullptr, 1000, hIcon, 32));
    EXPECT_EQ(hHeldBitmap, hBitmap);
    EXPECT_EQ(hHeldIcon, hIcon);
    EXPECT_EQ((Lines{ graphicsRecord(L"LoadBitmap (protected version)", L"Product DLL not loaded"),
                      graphicsRecord(L"LoadIcon (protected version)", L"Product DLL not loaded") }),
              newLogLines());
}

TEST_F(GraphicsLoaderTest, ALoaderWithoutItsDllTriesAgainUntilTheDllAppears)
{
    enterPreBoot();
    // The record names the QMXDrive folder because that path is the last resort when RAMD holds no
    // DLL.
    const std::wstring missing = notLoadable(qmxDriveUtilities() + L"\\qmx_brill_res.dll");
    const std::wstring loadFailed = graphicsRecord(L"LoadDll", missing, ERROR_MOD_NOT_FOUND);
    const std::wstring notLoaded = L"Base (Common resource) DLL not loaded";
    CTestGraphics graphics;
    EXPECT_FALSE(graphics.isLoaded());
    EXPECT_EQ((Lines{ loadFailed, graphicsRecord(L"ReloadDll", notLoaded) }), newLogLines());

    HBITMAP hBitmap = nullptr;
    HICON hIcon = nullptr;
    EXPECT_FALSE(graphics.LoadBitmap(1000, hBitmap));
    // Each request on an unloaded loader tries the whole load again, so LoadDll and ReloadDll
    // write their records anew and the caller adds a third.
    EXPECT_EQ((Lines{ loadFailed, graphicsRecord(L"ReloadDll", notLoaded), graphicsRecord(L"LoadBitmap", notLoaded) }),
              newLogLines());
    EXPECT_FALSE(graphics.LoadIcon(1000, hIcon));
    EXPECT_EQ((Lines{ loadFailed, graphicsRecord(L"ReloadDll", notLoaded), graphicsRecord(L"LoadIcon", notLoaded) }),
              newLogLines());
    EXPECT_FALSE(graphics.ReloadDll());
    EXPECT_EQ((Lines{ loadFailed, graphicsRecord(L"ReloadDll", notLoaded) }), newLogLines());
    EXPECT_EQ(nullptr, hBitmap);
    EXPECT_EQ(nullptr, hIcon);

    // The DLL appears under RAMD, not where the records said it was missing: the retry searches
    // from the start, and it maps the colours as well as loading the file.
    copyFixture(L"common", L"qmx_brill_res.dll", ramDriveUtilities());
    ASSERT_TRUE(graphics.LoadBitmap(1000, hBitmap));
    EXPECT_EQ(solid(0x000000FF, 39), bitmapPicture(hBitmap));
    EXPECT_TRUE(graphics.isLoaded());
    EXPECT_EQ(kBrillColours, graphics.colours());
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(GraphicsLoaderTest, LoadDllLeavesAHandleThatIsSetAlone)
{
    CTestGraphics graphics;
    // The variable starts with a live handle, so LoadDll reports success without looking for
    // missing.dll. Once it is null further down, the same method really loads.
    HINSTANCE hDll = graphics.dll();
    EXPECT_TRUE(graphics.LoadDll(CQMXWCharString(L"missing.dll"), &hDll));
    EXPECT_EQ(graphics.dll(), hDll);
    EXPECT_FALSE(graphics.LoadDll(CQMXWCharString(L"missing.dll"), nullptr));
    EXPECT_EQ((Lines{ badArgumentLine(L"phDll", L"value is NULL", L"qmx_graphics.cpp") }), newLogLines());

    hDll = nullptr;
    ASSERT_TRUE(graphics.LoadDll(CQMXWCharString(fixturePath(L"common", L"qmx_brisko_res2.dll").c_str()), &hDll));
    // LoadDll hands the module to the caller here, not to the loader, so the test needs an owner
    // of its own to free it.
    const qmx::CQMXModuleHandle loaded(hDll);
    EXPECT_EQ(fixturePath(L"common", L"qmx_brisko_res2.dll"), moduleFileName(hDll));
    EXPECT_EQ(Lines(), newLogLines());
}

// A host whose own folders lack the common DLL never loads one planted where it works:
// only the loaders' folder, the program's folder and the system folder are looked in.
TEST_F(GraphicsLoaderTest, TheCommonDllComesOnlyFromTrustedFoldersOrAFullPathTheHostGives)
{
    // Each folder is one bit, so a case can mark several: Loaders | Program is 3, and the loop
    // below tests each bit in turn.
    enum Folder : unsigned
    {
        Loaders = 1,
        Program = 2,
        Current = 4,
        Path = 8,
    };
    struct Case
    {
        const char* name;
        unsigned uMarkedIn;       // the folders that hold the marked qmx_brill_res.dll
        const wchar_t* szName;    // what the host names: "" the DLL of the system type,
                                  // "current" the full path of the one in the current directory
        unsigned uLoadedFrom;     // 0: none is loaded
    };
    const Case cases[] = {
        { "beside the loaders' DLL", Loaders, L"", Loaders },
        { "beside the program", Program, L"", Program },
        { "the loaders' folder first", Loaders | Program, L"", Loaders },
        { "in the current directory", Current, L"", 0 },
        { "in a folder on PATH", Path, L"", 0 },
        { "a full path the host gives", Current, L"current", Current },
        { "a plain name the host gives", Current | Path, L"qmx_brill_res.dll", 0 },
    };
    const std::wstring kDll = L"qmx_brill_res.dll";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CTestHost host;
        const auto folder = [&](unsigned uFolder) {
            return uFolder == Loaders   ? host.loaders()
                   : uFolder == Program ? host.program()
                   : uFolder == Current ? host.current()
                                        : host.path();
        };
        for (unsigned uFolder : { Loaders, Program, Current, Path })
        {
            if (c.uMarkedIn & uFolder)
            {
                CTestHost::copy(fixturePath(L"marked", kDll), folder(uFolder));
            }
        }
        const std::wstring name = std::wstring(c.szName) == L"current" ? host.current() + kDll : c.szName;
        // The search runs in a separate host, since it depends on that process's program folder,
        // current directory and PATH. The host is told the loaders' DLL and the name to load, and
        // its "loaded" and "mark" lines must agree, either on the marked file or on "none".
        const std::string output = host.run(m_sandbox, L"common \"" + host.loadersDll() + L"\" " + name);
        const std::string loaded = c.uLoadedFrom ? narrow(folder(c.uLoadedFrom) + kDll) : "none";
        EXPECT_EQ("loaded: " + loaded + "\nmark: " + loaded + "\n", output);
        // These records are expected just for an empty name with nothing loaded: "in the current
        // directory" expects both, "a plain name the host gives" none.
        const Lines notFound = {
            CTestHost::hostLine(graphicsRecord(L"LoadDll", notLoadable(kDll), ERROR_MOD_NOT_FOUND)),
            CTestHost::hostLine(graphicsRecord(L"ReloadDll", L"Base (Common resource) DLL not loaded")),
        };
        // A loader given a name writes no record when it cannot load it.
        EXPECT_EQ(c.uLoadedFrom || !name.empty() ? Lines() : notFound, newLogLines());
    }
}

// The common DLL's own imports are looked for only beside it and in the system folder.
TEST_F(GraphicsLoaderTest, ACommonDllsImportsComeOnlyFromItsFolderAndTheSystemFolder)
{
    const std::wstring dependentFolder = folder(L"dependent");
    const std::wstring currentFolder = folder(L"current");
    copyFixture(L"dependent", L"qmx_brill_res.dll", dependentFolder);
    copyFixture(L"dependent", L"qmx_test_dependency.dll", currentFolder);
    const std::wstring dll = dependentFolder + L"\\qmx_brill_res.dll";
    // A loader whose own DLL is missing, so that no module of the common DLL's name is loaded.
    CTestGraphics graphics(L"qmx_test_absent.dll");
    {
        wchar_t szSaved[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, szSaved);
        // The current directory belongs to the whole process, so it is changed for this one call
        // and put back before the checks that follow. The load itself is checked with EXPECT,
        // since an ASSERT would return and leave the change in place.
        SetCurrentDirectoryW(currentFolder.c_str());
        HINSTANCE hDll = nullptr;
        EXPECT_FALSE(graphics.LoadDll(CQMXWCharString(dll.c_str()), &hDll));
        SetCurrentDirectoryW(szSaved);
        EXPECT_EQ(nullptr, hDll);
        // The variable is still absent, so the dependency's entry point never ran; a failed load
        // alone would not show that.
        EXPECT_EQ(L"<absent>", environmentValue(L"QMXTestDllMainRan"));
        EXPECT_EQ((Lines{ graphicsRecord(L"LoadDll", notLoadable(dll), ERROR_MOD_NOT_FOUND) }), newLogLines());
    }
    // The control, after the case above: a loaded dependency would be found by its name.
    copyFixture(L"dependent", L"qmx_test_dependency.dll", dependentFolder);
    HINSTANCE hDll = nullptr;
    ASSERT_TRUE(graphics.LoadDll(CQMXWCharString(dll.c_str()), &hDll));
    const qmx::CQMXModuleHandle loaded(hDll);
    EXPECT_EQ(dependentFolder + L"\\qmx_test_dependency.dll", environmentValue(L"QMXTestDllMainRan"));
    EXPECT_EQ(Lines(), newLogLines());
}

// Support sees in the trace which file each load used.
TEST_F(GraphicsLoaderTest, TheTraceOfALoadNamesTheFileLoaded)
{
    enableDetail(0x0300, true);
    const std::wstring named = fixturePath(L"common", L"qmx_brisko_res2.dll");
    {
        const CTestGraphics bySystemType;
        const CTestGraphics byName(named.c_str());
    }
    // A loader without a name maps through LoadDll, whose EXIT line names the file; a loader with
    // a name loads in its constructor, whose own EXIT line does. Hence three lines for two
    // loaders.
    Lines exits;
    for (const std::wstring& line : newLogLines())
    {
        if (line.find(L"<EXIT>") == 0 &&
            (line.find(L"CQMXGraphics::LoadDll>") != std::wstring::npos ||
             line.find(L"CQMXGraphics::Constructor>") != std::wstring::npos))
        {
            exits.push_back(line);
        }
    }
    const auto exit = [](const wchar_t* szMethod, const std::wstring& file) {
        return traceLine(L"EXIT", std::wstring(L"CQMXGraphics::") + szMethod,
                         (L"\"Loaded " + file + L"\" <Passed> ").c_str(), L"qmx_graphics.cpp");
    };
    EXPECT_EQ((Lines{ exit(L"LoadDll", samplePath(L"qmx_brill_res.dll")),
                      traceLine(L"EXIT", L"CQMXGraphics::Constructor", L"<Passed> ", L"qmx_graphics.cpp"),
                      exit(L"Constructor", named) }),
              exits);
}

TEST_F(GraphicsLoaderTest, ThePreBootCheckFollowsQMXDrive)
{
    CTestGraphics graphics(samplePath(L"qmx_brill_res.dll").c_str());
    EXPECT_FALSE(graphics.IsPE());
    // The variable is set after the loader was made and the answer still changes, so IsPE looks at
    // the environment on each call.
    SetEnvironmentVariableW(L"QMXDrive", L"X:");
    EXPECT_TRUE(graphics.IsPE());
    EXPECT_EQ(Lines(), newLogLines());
}
}

// A loader made, and a bitmap loaded, while any one allocation fails: the loader holds the
// DLL of the configured system type with its colours and gives the bitmap; or, after a
// record, it holds no DLL and gives none; or it holds the DLL of the default system type,
// since a lookup of the system type that fails falls through to the configured value.
TEST_F(GraphicsLoaderTest, TheLoaderMeetsEveryAllocationFailure)
{
    // Type 1 differs from the default, so a loader that fell back to the default shows by its
    // DLL's name.
    setSystemType(1);
    CAllocationSweep sweep(m_logPath);
    sweep.run([&] {
        // The optional lets the loader be constructed inside the counted part, where allocations
        // may fail, and be examined afterwards outside it.
        std::optional<CTestGraphics> graphics;
        HBITMAP hBitmap = nullptr;
        const bool bBitmap = sweep.counted([&] {
            graphics.emplace();
            return graphics->LoadBitmap(100, hBitmap);
        });
        // Each pass of the sweep may produce a bitmap; the owner deletes it, and with null there
        // is nothing to delete.
        const qmx::CQMXGdiHandle bitmap(hBitmap);
        EXPECT_EQ(bBitmap, hBitmap != nullptr);
        // The sample DLL of that name beside the program, with the colours its functions give.
        auto holds = [&](const wchar_t* szDllName) {
            return graphics->dllName() == szDllName && moduleFileName(graphics->dll()) == samplePath(szDllName) &&
                   graphics->colours() == coloursOf(graphics->dll());
        };
        if (bBitmap && holds(L"qmx_brisko_res2.dll") && bitmapPicture(hBitmap) == solid(0x0040A040, 39))
        {
            return SweepOutcome::Correct;
        }
        const std::wstring name = graphics->dllName();
        // The fallback DLL is accepted whether or not the bitmap came from it; a loader without a
        // DLL must give no bitmap.
        EXPECT_TRUE((!bBitmap && !graphics->isLoaded() && graphics->dll() == nullptr) || holds(L"qmx_brill_res.dll"))
            << std::string(name.begin(), name.end()) << (bBitmap ? " gave the bitmap" : " gave no bitmap")
            << (graphics->isLoaded() ? ", loaded" : ", not loaded");
        return SweepOutcome::Failed;
    });
}
