#pragma once

#include "zpk_banner_api.h"

#include "qmx_graphics.h"

// The product's graphics: the common resource DLL of CQMXGraphics and the product's two
// picture DLLs, chosen by a picture's identifier:
//   up to 1000      the common resource DLL
//   1001 to 8000    the brand DLL of the system type: 0 and 2 "zpk_brill_res.dll",
//                   1 "zpk_brisko_res.dll"; in the folder the variable "HB" names (in
//                   the trusted folders of qmx::loadTrustedModule when "HB" is absent),
//                   or in the pre-boot utilities folder in the pre-boot environment
//   8001 and above  the product DLL "hb_res.dll", from the trusted folders
// The brand and product DLLs are mapped as image resources: none of their code runs, and
// loaders of the same file share one mapping. The trace record of each load (its EXIT
// line) names the file loaded.
//
// Every operation is traced under the class name "CZPKGraphics" whenever "Logging" is on;
// failures are written as records and give false, none lets an exception out. A request
// for a picture whose DLL is not loaded loads it again first.
class ZPK_BANNER_API CZPKGraphics : public CQMXGraphics
{
public:
    // The pictures of the product family's sample resource DLLs. Any other resource
    // identifier is a value of the type as well.
    enum ZPK_RESOURCE_IDS : UINT
    {
        ZPK_IDB_COMMON_MASTHEAD = 100,  // the common resource DLL's 39 x 39 masthead bitmap
        ZPK_IDI_COMMON = 200,           // the common resource DLL's icon
        ZPK_IDB_BRAND_MASTHEAD = 1001,  // the brand's 39 x 39 masthead bitmap
        ZPK_IDI_BRAND = 1002,           // the brand's icon
        ZPK_IDB_PRODUCT_MASTHEAD = 8001,  // the product's 39 x 39 masthead bitmap
        ZPK_IDI_PRODUCT = 8002,           // the product's icon
    };

    // The highest identifier that belongs to the brand DLL.
    static const UINT MAX_BRAND_RESOURCE_ID = 8000;

    // Loads the common DLL by system type, then the brand and product DLLs; whatever
    // fails is written and left to be loaded on demand.
    CZPKGraphics();
    // Frees the brand and the product DLL, then the common one.
    ~CZPKGraphics() override;

    // True when the common, the brand and the product DLL are all loaded.
    bool isLoaded() override;
    // Loads the common DLL when it is missing (its result does not count), then whichever
    // of the brand and product DLLs is missing, the brand first; the product DLL is not
    // tried when the brand DLL fails. True when both are loaded afterwards.
    bool ReloadDll() override;

    // A bitmap (an icon of nSize x nSize pixels) from the DLL of nId's range; an identifier
    // without an enumerator is passed as static_cast<ZPK_RESOURCE_IDS>(id). The handle is
    // set only on success and the caller owns it. Declared by their W names as
    // CQMXGraphics's are.
    virtual bool LoadBitmapW(ZPK_RESOURCE_IDS nId, HBITMAP& hBitmap);
    virtual bool LoadIconW(ZPK_RESOURCE_IDS nId, HICON& hIcon, int nSize);

    // The module of the DLL of nId's range, which holds its pictures; null when that DLL
    // is not loaded. The loader keeps owning it.
    HINSTANCE pictureModule(ZPK_RESOURCE_IDS nId) const;

protected:
    qmx::CQMXModuleHandle m_hBrandDll;
    qmx::CQMXModuleHandle m_hProductDll;
    // The DLL that ReloadDll is loading or loaded last; the not-found records name it.
    CQMXWCharString m_strProductDllName;

private:
    // The module that serves nId, loaded first when it is missing; throws a record naming
    // site when it cannot be.
    HINSTANCE moduleFor(UINT nId, const CQMXCallSite& site);
};
