/* A host written in C (see zpk_banner_c_host.h). */
#include "zpk_banner_c_host.h"

#include "zpk_banner_c.h"

/* TRUE for WM_INITDIALOG lets the dialog manager set the default focus; FALSE for the rest leaves
   them to its default handling. Nothing here closes the dialog: whoever opened it destroys it. */
static INT_PTR CALLBACK dialogProcedure(HWND hDialog, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    (void)hDialog;
    (void)wParam;
    (void)lParam;
    return nMessage == WM_INITDIALOG;
}

HWND cHostOpenDialog(int nDialogId)
{
    /* The class must exist before the dialog is made, since a template control of an unregistered
       class makes the creation fail. The second call runs only once the first has succeeded. */
    if (!ZpkRegisterBannerClass() || !ZpkRegisterBannerClass())
    {
        return NULL;
    }
    return CreateDialogParamW(GetModuleHandleW(NULL), MAKEINTRESOURCEW(nDialogId), NULL, dialogProcedure, 0);
}

HWND cHostBanner(HWND hDialog)
{
    return GetDlgItem(hDialog, ZPK_C_HOST_BANNER);
}

BOOL cHostSetTitle(HWND hBanner, const wchar_t* szTitle)
{
    return (BOOL)SendMessageW(hBanner, WM_SETTEXT, 0, (LPARAM)szTitle);
}

BOOL cHostSetPicture(HWND hBanner, UINT nPictureId)
{
    return (BOOL)SendMessageW(hBanner, ZBM_SETPICTURE, (WPARAM)nPictureId, 0);
}

int cHostMinimumWidth(HWND hBanner)
{
    return (int)SendMessageW(hBanner, ZBM_GETMINWIDTH, 0, 0);
}

HWND cHostCreateBanner(HWND hParent, const wchar_t* szTitle, UINT nPictureId)
{
    return ZpkCreateBanner(hParent, szTitle, nPictureId);
}

BOOL cHostFindsPlainNames(void)
{
    /* Takes no reference on the DLL, so there is nothing to release. */
    HMODULE hBanner = GetModuleHandleW(L"zpk_banner.dll");
    FARPROC pfnRegister = GetProcAddress(hBanner, "ZpkRegisterBannerClass");
    FARPROC pfnCreate = GetProcAddress(hBanner, "ZpkCreateBanner");
    return (const void*)pfnRegister == (const void*)&ZpkRegisterBannerClass &&
           (const void*)pfnCreate == (const void*)&ZpkCreateBanner;
}
