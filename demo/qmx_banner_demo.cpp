// The demo host of the banner DLL: a resizable dialog with the product banner across its
// top, the way a product uses it, and a preview of a team's own banner.
//
//   qmx_banner_demo.exe [options]     shows the dialog until it is closed
//
//   --out FOLDER         headless: writes the dialog as FOLDER\<name>.png, resizes it
//                        narrower and wider and writes FOLDER\<name>-resized.png, then ends;
//                        <name> is "banner" and, in this order, "-dpi<N>", "-high-contrast",
//                        "-rtl" and "-template" for the options given
//   --title TEXT         the banner's title (default "Brisko Product Suite", or a Hebrew
//                        one with --rtl; the fallback font under Wine draws Hebrew letters
//                        as boxes)
//   --picture ID         the picture's identifier (default 8001)
//   --resources FOLDER   a folder of the team's own resource DLLs: the demo runs from a
//                        copy of its own folder in which they replace the samples
//   --dpi N              adaptive layout, in a session whose display runs at N DPI
//   --high-contrast      the banner's high-contrast look (the system's colours); where the
//                        system cannot switch high contrast on (Wine), the banner DLL is
//                        told it is on
//   --rtl                a right-to-left dialog
//   --template           the dialog from a template holding the ZPKBanner control
//
// Exit code 0 on success, 1 when the dialog or its pictures could not be made, 2 for bad
// arguments.
#include "qmx_banner_demo.h"

#include "qmx_test_import_patch.h"
#include "qmx_test_window.h"

#include "zpk_banner.h"
#include "zpk_banner_c.h"

#include <wincodec.h>
#include <wrl/client.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace
{
const wchar_t* const kBannerText = L"Brisko Product Suite";
// "Welcome to Brisko": read from the right, the product's name comes last, at the left.
const wchar_t* const kHebrewBannerText =
    L"\x05D1\x05E8\x05D5\x05DB\x05D9\x05DD \x05D4\x05D1\x05D0\x05D9\x05DD \x05DC-Brisko";
const int kButtonMargin = 12;

struct Options
{
    std::wstring out;        // empty: show the dialog
    std::wstring title;      // empty: the default title
    std::wstring resources;  // empty: the samples beside the program
    UINT nPicture = CZPKGraphics::ZPK_IDB_PRODUCT_MASTHEAD;
    UINT nDpi = 0;           // 0: the fixed layout
    bool bHighContrast = false;
    bool bRightToLeft = false;
    bool bTemplate = false;
};

// A positive decimal number of at most 65535; nullopt otherwise.
std::optional<UINT> numberOf(const wchar_t* szText)
{
    wchar_t* pEnd = nullptr;
    const unsigned long ulValue = std::wcstoul(szText, &pEnd, 10);
    if (*szText < L'0' || *szText > L'9' || *pEnd != L'\0' || ulValue == 0 || ulValue > 0xFFFF)
    {
        return std::nullopt;
    }
    return static_cast<UINT>(ulValue);
}

// The options of the command line; nullopt, with the reason on standard error, when they
// are not understood.
std::optional<Options> parseOptions(int argc, wchar_t** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const std::wstring option = argv[i];
        const bool bHasValue = i + 1 < argc;
        if (option == L"--high-contrast")
        {
            options.bHighContrast = true;
        }
        else if (option == L"--rtl")
        {
            options.bRightToLeft = true;
        }
        else if (option == L"--template")
        {
            options.bTemplate = true;
        }
        else if ((option == L"--out" || option == L"--title" || option == L"--resources") && bHasValue)
        {
            (option == L"--out" ? options.out : option == L"--title" ? options.title : options.resources) = argv[++i];
        }
        else if ((option == L"--picture" || option == L"--dpi") && bHasValue)
        {
            const std::optional<UINT> number = numberOf(argv[++i]);
            if (!number)
            {
                std::fwprintf(stderr, L"qmx_banner_demo: %ls wants a number from 1 to 65535, not \"%ls\"\n",
                              option.c_str(), argv[i]);
                return std::nullopt;
            }
            (option == L"--picture" ? options.nPicture : options.nDpi) = *number;
        }
        else
        {
            std::fwprintf(stderr, L"qmx_banner_demo: unknown option or missing value: %ls\n", option.c_str());
            return std::nullopt;
        }
    }
    return options;
}

// The folder of this program, where the product installs its DLLs; without a trailing
// backslash.
std::wstring programFolder()
{
    wchar_t szPath[MAX_PATH] = L"";
    const DWORD dwLength = GetModuleFileNameW(nullptr, szPath, MAX_PATH);
    std::wstring path(szPath, dwLength);
    return path.substr(0, path.rfind(L'\\'));
}

// The DLL files of a folder.
std::vector<std::wstring> dllsIn(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    qmx::CQMXFindHandle find(FindFirstFileW((folder + L"\\*.dll").c_str(), &found));
    for (bool bMore = find.valid(); bMore; bMore = FindNextFileW(find.get(), &found) != FALSE)
    {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        {
            names.push_back(found.cFileName);
        }
    }
    return names;
}

// An argument as the C runtime's command-line parser reads it back: in quotes, with the
// backslashes before a quote (or the closing one) doubled.
std::wstring quoted(const std::wstring& argument)
{
    std::wstring text = L"\"";
    size_t nBackslashes = 0;
    for (const wchar_t wc : argument)
    {
        if (wc == L'\\')
        {
            ++nBackslashes;
            continue;
        }
        text.append(wc == L'"' ? nBackslashes * 2 + 1 : nBackslashes, L'\\');
        text += wc;
        nBackslashes = 0;
    }
    text.append(nBackslashes * 2, L'\\');
    return text + L"\"";
}

// The command line without the option --resources and its value, for the staged copy.
std::wstring commandLineWithoutResources(int argc, wchar_t** argv)
{
    std::wstring line;
    for (int i = 1; i < argc; ++i)
    {
        if (std::wstring(argv[i]) == L"--resources")
        {
            ++i;
            continue;
        }
        line += L" " + quoted(argv[i]);
    }
    return line;
}

// --resources: the demo runs as a product installed with the team's DLLs would, from a
// copy of this program's folder (the program and the DLLs beside it) in which the DLLs
// of the team's folder replace those of the same name. The copy is removed afterwards.
int runWithResources(const std::wstring& resources, const std::wstring& commandLine)
{
    if (dllsIn(resources).empty())
    {
        std::fwprintf(stderr, L"qmx_banner_demo: no DLL in %ls\n", resources.c_str());
        return 1;
    }
    wchar_t szTemp[MAX_PATH] = L"";
    GetTempPathW(MAX_PATH, szTemp);
    const std::wstring stage = std::wstring(szTemp) + L"qmx_banner_demo." + std::to_wstring(GetCurrentProcessId());
    if (!CreateDirectoryW(stage.c_str(), nullptr))
    {
        std::fwprintf(stderr, L"qmx_banner_demo: cannot make the folder %ls\n", stage.c_str());
        return 1;
    }
    std::vector<std::wstring> staged;
    bool bCopied = true;
    const auto copy = [&](const std::wstring& from, const std::wstring& name) {
        const std::wstring to = stage + L"\\" + name;
        if (!CopyFileW((from + L"\\" + name).c_str(), to.c_str(), FALSE))
        {
            std::fwprintf(stderr, L"qmx_banner_demo: cannot copy %ls\\%ls\n", from.c_str(), name.c_str());
            bCopied = false;
        }
        staged.push_back(to);
    };
    const std::wstring program = programFolder();
    copy(program, L"qmx_banner_demo.exe");
    for (const std::wstring& name : dllsIn(program))
    {
        copy(program, name);
    }
    for (const std::wstring& name : dllsIn(resources))
    {
        copy(resources, name);
    }
    DWORD dwExitCode = 1;
    if (bCopied)
    {
        std::wstring command = quoted(stage + L"\\qmx_banner_demo.exe") + commandLine;
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;  // the copy's reasons reach this program's standard error
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        PROCESS_INFORMATION process{};
        if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        {
            const qmx::CQMXKernelHandle hProcess(process.hProcess);
            const qmx::CQMXKernelHandle hThread(process.hThread);
            WaitForSingleObject(hProcess.get(), INFINITE);
            GetExitCodeProcess(hProcess.get(), &dwExitCode);
        }
        else
        {
            std::fputs("qmx_banner_demo: the copy of the demo could not be started\n", stderr);
        }
    }
    for (const std::wstring& file : staged)
    {
        DeleteFileW(file.c_str());
    }
    RemoveDirectoryW(stage.c_str());
    return static_cast<int>(dwExitCode);
}

// The DPI of this session's display.
UINT displayDpi()
{
    const HDC hScreen = GetDC(nullptr);
    const int nDpi = GetDeviceCaps(hScreen, LOGPIXELSY);
    ReleaseDC(nullptr, hScreen);
    return static_cast<UINT>(nDpi);
}

// The demo's banner: the product banner object made at run time, or the template's
// control.
struct Banner
{
    CZPKBanner* pObject = nullptr;
    HWND hControl = nullptr;

    HWND window() const { return pObject ? pObject->GetSafeHwnd() : hControl; }
    int minimumWidth() const
    {
        return pObject ? pObject->GetMinimumBannerWidth()
                       : static_cast<int>(SendMessageW(hControl, ZBM_GETMINWIDTH, 0, 0));
    }
};

struct DialogState
{
    const Options* pOptions;
    Banner banner;
};

// Keeps the OK and Cancel buttons at the bottom right corner.
void placeButtons(HWND hDialog, int cx, int cy)
{
    int nRight = cx - kButtonMargin;
    for (const int nId : { IDCANCEL, IDOK })
    {
        const HWND hButton = GetDlgItem(hDialog, nId);
        RECT rect{};
        GetWindowRect(hButton, &rect);
        const int nWidth = rect.right - rect.left;
        const int nHeight = rect.bottom - rect.top;
        SetWindowPos(hButton, nullptr, nRight - nWidth, cy - kButtonMargin - nHeight, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        nRight -= nWidth + kButtonMargin / 2;
    }
}

// Makes the banner of the dialog: creates the product banner over it, or gives the
// template's control the options' style, title and picture.
bool makeBanner(HWND hDialog, DialogState& state)
{
    const Options& options = *state.pOptions;
    const std::wstring title = !options.title.empty() ? options.title
                               : options.bRightToLeft ? kHebrewBannerText
                                                      : kBannerText;
    if (state.banner.pObject)
    {
        state.banner.pObject->EnableAdaptiveLayout(options.nDpi != 0);
        const auto nPicture = static_cast<CZPKGraphics::ZPK_RESOURCE_IDS>(options.nPicture);
        return state.banner.pObject->createBanner(title.c_str(), nPicture, hDialog);
    }
    state.banner.hControl = GetDlgItem(hDialog, IDC_DEMO_BANNER);
    if (options.nDpi != 0)
    {
        SetWindowLongW(state.banner.hControl, GWL_STYLE,
                       GetWindowLongW(state.banner.hControl, GWL_STYLE) | ZBS_ADAPTIVELAYOUT);
    }
    return SetWindowTextW(state.banner.hControl, title.c_str()) &&
           SendMessageW(state.banner.hControl, ZBM_SETPICTURE, options.nPicture, 0);
}

// The dialog's procedure; its state comes with WM_INITDIALOG.
INT_PTR CALLBACK dialogProcedure(HWND hDialog, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    auto* pState = reinterpret_cast<DialogState*>(GetWindowLongPtrW(hDialog, DWLP_USER));
    switch (nMessage)
    {
    case WM_INITDIALOG:
        SetWindowLongPtrW(hDialog, DWLP_USER, lParam);
        pState = reinterpret_cast<DialogState*>(lParam);
        if (!makeBanner(hDialog, *pState))
        {
            std::fputs("qmx_banner_demo: the banner could not be created (see the log)\n", stderr);
        }
        return TRUE;
    case WM_SIZE:
        // The banner then fits itself to the dialog's width.
        if (pState && pState->banner.window())
        {
            SetWindowPos(pState->banner.window(), nullptr, 0, 0, LOWORD(lParam), 39, SWP_NOMOVE | SWP_NOZORDER);
        }
        placeButtons(hDialog, LOWORD(lParam), HIWORD(lParam));
        return TRUE;
    case WM_GETMINMAXINFO:
        // Never narrower than the banner's text and bitmap.
        if (pState && pState->banner.minimumWidth() > 0)
        {
            RECT frame = { 0, 0, pState->banner.minimumWidth(), 200 };
            AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(hDialog, GWL_STYLE)), FALSE,
                               static_cast<DWORD>(GetWindowLongW(hDialog, GWL_EXSTYLE)));
            reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize.x = frame.right - frame.left;
        }
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)
        {
            DestroyWindow(hDialog);
        }
        return TRUE;
    case WM_DESTROY:
        PostQuitMessage(0);
        return FALSE;
    default:
        return FALSE;
    }
}

// The dialog of the template, right to left when asked: the template's extended style
// (DLGTEMPLATEEX, after its version, signature and help identifier) gets WS_EX_LAYOUTRTL.
HWND createDialog(int nTemplate, bool bRightToLeft, DialogState& state)
{
    const HINSTANCE hInstance = GetModuleHandleW(nullptr);
    const HRSRC hResource = FindResourceW(hInstance, MAKEINTRESOURCEW(nTemplate), MAKEINTRESOURCEW(5));  // RT_DIALOG
    const HGLOBAL hLoaded = hResource ? LoadResource(hInstance, hResource) : nullptr;
    const auto* pBytes = static_cast<const BYTE*>(hLoaded ? LockResource(hLoaded) : nullptr);
    if (!pBytes)
    {
        return nullptr;
    }
    std::vector<BYTE> copy(pBytes, pBytes + SizeofResource(hInstance, hResource));
    if (bRightToLeft)
    {
        DWORD dwExStyle = 0;
        std::memcpy(&dwExStyle, copy.data() + 8, sizeof(dwExStyle));
        dwExStyle |= WS_EX_LAYOUTRTL;
        std::memcpy(copy.data() + 8, &dwExStyle, sizeof(dwExStyle));
    }
    return CreateDialogIndirectParamW(hInstance, reinterpret_cast<LPCDLGTEMPLATEW>(copy.data()), nullptr,
                                      &dialogProcedure, reinterpret_cast<LPARAM>(&state));
}

void pumpMessages(HWND hDialog)
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
    {
        if (!IsDialogMessageW(hDialog, &message))
        {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

// Writes 32-bit top-down BGR pixels as a PNG file with the Windows Imaging Component.
bool writePng(const std::wstring& path, UINT nWidth, UINT nHeight, BYTE* pPixels)
{
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapEncoder> encoder;
    ComPtr<IWICBitmapFrameEncode> frame;
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGR;
    const UINT cbStride = nWidth * 4;
    return SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_PPV_ARGS(&factory))) &&
           SUCCEEDED(factory->CreateStream(&stream)) &&
           SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) &&
           SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
           SUCCEEDED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)) &&
           SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
           SUCCEEDED(frame->SetSize(nWidth, nHeight)) && SUCCEEDED(frame->SetPixelFormat(&format)) &&
           IsEqualGUID(format, GUID_WICPixelFormat32bppBGR) &&
           SUCCEEDED(frame->WritePixels(nHeight, cbStride, cbStride * nHeight, pPixels)) &&
           SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
}

// Writes the whole dialog, frame and children, as the screen shows it, to a PNG file.
bool writePicture(HWND hDialog, const std::wstring& path)
{
    RedrawWindow(hDialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    pumpMessages(hDialog);
    RECT rect{};
    GetWindowRect(hDialog, &rect);
    const int nWidth = rect.right - rect.left;
    const int nHeight = rect.bottom - rect.top;

    void* pBits = nullptr;
    const qmx::CQMXGdiHandle pixels = testTopDownPicture(nWidth, nHeight, &pBits);
    const qmx::CQMXMemoryDCHandle memory(CreateCompatibleDC(nullptr));
    const auto releaseWindowDC = [hDialog](HDC hDC) { ReleaseDC(hDialog, hDC); };
    const std::unique_ptr<HDC__, decltype(releaseWindowDC)> window(GetWindowDC(hDialog), releaseWindowDC);
    if (!pixels || !memory || !window)
    {
        return false;
    }
    SetLayout(window.get(), 0);  // a right-to-left dialog as the screen shows it, not flipped again
    const HGDIOBJ hPrevious = SelectObject(memory.get(), pixels.get());
    const bool bCopied = BitBlt(memory.get(), 0, 0, nWidth, nHeight, window.get(), 0, 0, SRCCOPY) != FALSE;
    SelectObject(memory.get(), hPrevious);
    GdiFlush();
    return bCopied && writePng(path, static_cast<UINT>(nWidth), static_cast<UINT>(nHeight), static_cast<BYTE*>(pBits));
}

void resize(HWND hDialog, int cx, int cy)
{
    SetWindowPos(hDialog, nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER);
    pumpMessages(hDialog);
}

// The name of the options' pictures.
std::wstring pictureName(const Options& options)
{
    std::wstring name = L"banner";
    if (options.nDpi != 0)
    {
        name += L"-dpi" + std::to_wstring(options.nDpi);
    }
    name += options.bHighContrast ? L"-high-contrast" : L"";
    name += options.bRightToLeft ? L"-rtl" : L"";
    name += options.bTemplate ? L"-template" : L"";
    return name;
}

// Where the system cannot switch high contrast on, the banner DLL's import of
// SystemParametersInfoW reports it on; the rest of the process sees the system as it is.
class CHighContrastPreview
{
public:
    CHighContrastPreview()
        : m_patch(GetModuleHandleW(L"zpk_banner.dll"), "user32.dll", "SystemParametersInfoW",
                  reinterpret_cast<const void*>(&parametersInfo))
    {
        s_pfnOriginal = m_patch.original<decltype(&SystemParametersInfoW)>();
    }

    bool active() const { return m_patch.active(); }

private:
    static BOOL WINAPI parametersInfo(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni)
    {
        const BOOL bDone = s_pfnOriginal(uiAction, uiParam, pvParam, fWinIni);
        if (uiAction == SPI_GETHIGHCONTRAST && bDone)
        {
            static_cast<HIGHCONTRASTW*>(pvParam)->dwFlags |= HCF_HIGHCONTRASTON;
        }
        return bDone;
    }

    static inline decltype(&SystemParametersInfoW) s_pfnOriginal = nullptr;
    CTestImportPatch m_patch;
};

int runDemo(const Options& options)
{
    if (options.nDpi != 0 && displayDpi() != options.nDpi)
    {
        std::fwprintf(stderr, L"qmx_banner_demo: the display runs at %u DPI, not %u: start the demo where it does\n",
                      displayDpi(), options.nDpi);
        return 1;
    }
    // The product's installation folder holds the brand DLL.
    SetEnvironmentVariableW(L"HB", programFolder().c_str());
    std::optional<CHighContrastPreview> highContrast;
    if (options.bHighContrast)
    {
        highContrast.emplace();
        if (!highContrast->active())
        {
            std::fputs("qmx_banner_demo: the high-contrast preview could not be set up\n", stderr);
            return 1;
        }
    }

    std::unique_ptr<CZPKBanner> pBanner;
    DialogState state{ &options, {} };
    if (options.bTemplate)
    {
        if (!ZpkRegisterBannerClass())
        {
            std::fputs("qmx_banner_demo: the banner's window class could not be registered\n", stderr);
            return 1;
        }
    }
    else
    {
        try
        {
            pBanner = std::make_unique<CZPKBanner>();
        }
        catch (const CQMXLogging&)
        {
            std::fputs("qmx_banner_demo: the banner could not be constructed (see the log)\n", stderr);
            return 1;
        }
        state.banner.pObject = pBanner.get();
    }
    const HWND hDialog = createDialog(options.bTemplate ? IDD_DEMO_TEMPLATE : IDD_DEMO, options.bRightToLeft, state);
    if (!hDialog || !state.banner.window())
    {
        std::fputs("qmx_banner_demo: the dialog could not be created\n", stderr);
        return 1;
    }
    int nResult = 0;
    if (!options.out.empty())
    {
        const int nDpi = static_cast<int>(options.nDpi != 0 ? options.nDpi : USER_DEFAULT_SCREEN_DPI);
        const auto scaled = [nDpi](int nPixels) { return MulDiv(nPixels, nDpi, USER_DEFAULT_SCREEN_DPI); };
        const std::wstring first = options.out + L"\\" + pictureName(options);
        resize(hDialog, scaled(600), scaled(260));
        const bool bFirst = writePicture(hDialog, first + L".png");
        resize(hDialog, scaled(380), scaled(260));
        resize(hDialog, scaled(760), scaled(260));
        const bool bSecond = writePicture(hDialog, first + L"-resized.png");
        nResult = bFirst && bSecond ? 0 : 1;
        if (nResult != 0)
        {
            std::fputs("qmx_banner_demo: the pictures could not be written\n", stderr);
        }
        DestroyWindow(hDialog);
    }
    else
    {
        ShowWindow(hDialog, SW_SHOW);
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0)
        {
            if (!IsDialogMessageW(hDialog, &message))
            {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
    }
    pBanner.reset();
    return nResult;
}
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    const std::optional<Options> options = parseOptions(__argc, __wargv);
    if (!options)
    {
        std::fputs("usage: qmx_banner_demo [--out FOLDER] [--title TEXT] [--picture ID] [--resources FOLDER]\n"
                   "                       [--dpi N] [--high-contrast] [--rtl] [--template]\n",
                   stderr);
        return 2;
    }
    if (!options->resources.empty())
    {
        return runWithResources(options->resources, commandLineWithoutResources(__argc, __wargv));
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
    {
        return 1;
    }
    const int nResult = runDemo(*options);
    CoUninitialize();
    return nResult;
}
