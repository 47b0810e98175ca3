#pragma once

#include "qmx_call_frame.h"
#include "qmx_handles.h"
#include "qmx_trusted_modules.h"
#include "qmx_wchar_string.h"

#include <windows.h>

namespace qmx
{
// A colour function of a common resource DLL.
using PfnGetColour = COLORREF (*)();

// The addresses of the colour functions last mapped by any loader of this module.
struct CQMXColourFunctions
{
    PfnGetColour pfnGetMastheadBkColor = nullptr;
    PfnGetColour pfnGetMastheadTextColor = nullptr;
    PfnGetColour pfnGetDialogBkColor = nullptr;
    PfnGetColour pfnGetDialogTextColor = nullptr;
};
inline CQMXColourFunctions colourFunctions;
}

// Finds, loads and holds the product family's common resource DLL: its bitmaps, its
// icons and the four colours its functions give. Which DLL depends on the system type:
// 0 and 2 "qmx_brill_res.dll", 1 "qmx_brisko_res2.dll", any other none. In the pre-boot
// environment (the variable "QMXDrive" is set) it is looked for in
// "<RAMD>\preboot\utils" and, when not there, in "<QMXDrive>\preboot\utils"; elsewhere
// in the trusted folders of qmx::loadTrustedModule (this module's folder, the program's,
// the system folder), never in the current directory or along PATH. The trace record of
// each load (its EXIT line) names the file loaded.
//
// Every operation is traced under the class name "CQMXGraphics"; failures are written as
// records and give false, none lets an exception out. A loader that is not loaded tries
// again on every ReloadDll and every public LoadBitmap and LoadIcon.
//
// The methods are declared by the names LoadBitmapW and LoadIconW, which is what
// <windows.h> makes of LoadBitmap and LoadIcon where UNICODE is defined: the DLL exports
// these names whatever its includer defines. Under UNICODE either spelling calls them;
// without it, only the W one. The loader calls the platform's functions by their W names.
class CQMXGraphics
{
public:
    // The highest resource identifier that belongs to the common resource DLL.
    static const UINT MAX_COMMON_RESOURCE_ID = 1000;

    // An empty strResourceDll: the DLL of the configured system type is loaded and its
    // colours read (ReloadDll). A name: that DLL is loaded, a full path as it is and any
    // other name from the trusted folders, and its colours are not read (they stay 0).
    explicit CQMXGraphics(const CQMXWCharString& strResourceDll);
    // Frees the DLL.
    virtual ~CQMXGraphics();
    CQMXGraphics(const CQMXGraphics&) = delete;
    CQMXGraphics& operator=(const CQMXGraphics&) = delete;

    // True when the common resource DLL is loaded.
    virtual bool isLoaded();
    // A bitmap from the common DLL, loaded first when it is not; hBitmap is set only on
    // success and the caller owns it.
    virtual bool LoadBitmapW(UINT nBitmapId, HBITMAP& hBitmap);
    // A 32 x 32 icon from the common DLL, as LoadBitmap; the caller owns it.
    virtual bool LoadIconW(UINT nIconId, HICON& hIcon);
    // Loads the common DLL of the system type and reads its colours, unless it is loaded
    // already: then true at once, whether or not its colours could be read before.
    virtual bool ReloadDll();
    // Loads strDllName for its code into *phDll, which the caller then owns (as a
    // qmx::CQMXModuleHandle): in the pre-boot environment from the pre-boot utilities
    // folder, elsewhere a full path as it is and any other name from the trusted folders.
    // True at once when *phDll is set already. *phDll is set only on success; a failure
    // writes "Unable to load" with the name asked for.
    virtual bool LoadDll(CQMXWCharString strDllName, HINSTANCE* phDll);

    // Resolves the four colour functions of the loaded DLL in the order GetMastheadBkColor,
    // GetMastheadTextColor, GetDialogBkColor, GetDialogTextColor, storing each address in
    // qmx::colourFunctions at once, and then fills the four colour members. The first
    // function missing stops the mapping: its address is stored as null, the later ones
    // and the colour members keep their values, and the result is false.
    bool MapDllFunctions();
    // True in the pre-boot environment; false, after an unhandled-exception record, when
    // the OS information cannot be gathered.
    bool IsPE();

protected:
    // A bitmap (an icon of nSize x nSize pixels) from the module hInstance; only the low 16
    // bits of the identifier name the resource. The handle is set only on success.
    virtual bool LoadBitmapW(HINSTANCE hInstance, UINT nBitmapId, HBITMAP& hBitmap);
    virtual bool LoadIconW(HINSTANCE hInstance, UINT nIconId, HICON& hIcon, int nSize);

    // As LoadDll, for a DLL that holds only pictures: *phDll gets a share of its mapping as
    // an image resource (qmx::ModuleUse::Pictures; none of its code runs), which the
    // caller lets go with qmx::releaseModule (qmx::CQMXModuleHandle).
    bool LoadPictureDll(CQMXWCharString strDllName, HINSTANCE* phDll);

    qmx::CQMXModuleHandle m_hDll;
    DWORD m_dwSystemType = 0;

public:
    // The colours the DLL's functions gave when it was loaded by system type; 0 otherwise.
    // Users of the loader read them; only MapDllFunctions writes them.
    COLORREF m_crMastheadBk = 0;
    COLORREF m_crMastheadText = 0;
    COLORREF m_crDialogBk = 0;
    COLORREF m_crDialogText = 0;

protected:
    CQMXWCharString m_strDllName;

private:
    // LoadDll's work for either use of the DLL.
    bool loadModule(const CQMXWCharString& strDllName, HINSTANCE* phDll, qmx::ModuleUse use);
    // "<folder>\preboot\utils" where the pre-boot environment keeps strDllName.
    CQMXWCharString preBootUtilities(const CQMXWCharString& strDllName);
};

// "Base (Common resource) DLL not loaded"
class CQMXGraphicsCommonDLLNotLoadedException : public CQMXLogException1
{
public:
    explicit CQMXGraphicsCommonDLLNotLoadedException(const CQMXCallSite& site);
};

// "Unable to map functions in resource DLL"
class CQMXGraphicsUnabletoMapDllFunctionsException : public CQMXLogException1
{
public:
    explicit CQMXGraphicsUnabletoMapDllFunctionsException(const CQMXCallSite& site);
};

// "Unable to load: [<full name>] Error = 0x<error>", the error also as the record's code.
class CQMXGraphicsResourceDLLNotLoadedException : public CQMXLogException1
{
public:
    CQMXGraphicsResourceDLLNotLoadedException(const wchar_t* szDllName, DWORD dwError, const CQMXCallSite& site);
};

// "Function <function> cannot be found in DLL <DLL name>"
class CQMXGraphicsResourceFunctionNotInDllException : public CQMXLogException1
{
public:
    CQMXGraphicsResourceFunctionNotInDllException(const wchar_t* szFunction, const wchar_t* szDllName,
                                                  const CQMXCallSite& site);
};

// "Product DLL not loaded"
class CQMXGraphicsProductDLLNotLoadedException : public CQMXLogException1
{
public:
    explicit CQMXGraphicsProductDLLNotLoadedException(const CQMXCallSite& site);
};

// "Unable to load bitmap ID <id> from graphics DLL (handle = 0x<handle>)"; the handle's
// low 32 bits, as the template's "%x" shows them.
class CQMXGraphicsLoadBitmapException : public CQMXLogException1
{
public:
    CQMXGraphicsLoadBitmapException(UINT nBitmapId, HINSTANCE hInstance, const CQMXCallSite& site);
};

// "Unable to load Icon ID <id> from graphics DLL (handle = 0x<handle>)"
class CQMXGraphicsLoadIconException : public CQMXLogException1
{
public:
    CQMXGraphicsLoadIconException(UINT nIconId, HINSTANCE hInstance, const CQMXCallSite& site);
};
