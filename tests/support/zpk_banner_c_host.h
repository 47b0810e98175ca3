#pragma once

/* A host written in C: it knows the banner only by zpk_banner_c.h and links nothing else
   of zpk_banner.dll. The banner tests drive it and look at what it made. */
#include <windows.h>

/* Resources of the host's dialogs: a dialog holding a banner control, and one holding a
   banner control with adaptive layout. */
#define ZPK_C_HOST_DIALOG 200
#define ZPK_C_HOST_ADAPTIVE_DIALOG 201
#define ZPK_C_HOST_BANNER 210

#ifndef RC_INVOKED
#ifdef __cplusplus
extern "C" {
#endif

/* Registers the banner class (twice: the second registration must succeed too) and
   makes the dialog of the template nDialogId; null when either fails. */
HWND cHostOpenDialog(int nDialogId);
/* The banner control of a dialog. */
HWND cHostBanner(HWND hDialog);
/* WM_SETTEXT, ZBM_SETPICTURE and ZBM_GETMINWIDTH to the banner. */
BOOL cHostSetTitle(HWND hBanner, const wchar_t* szTitle);
BOOL cHostSetPicture(HWND hBanner, UINT nPictureId);
int cHostMinimumWidth(HWND hBanner);
/* ZpkCreateBanner. */
HWND cHostCreateBanner(HWND hParent, const wchar_t* szTitle, UINT nPictureId);
/* TRUE when GetProcAddress finds both functions of the C interface under their plain
   names, at the addresses the host linked. */
BOOL cHostFindsPlainNames(void);

#ifdef __cplusplus
}
#endif
#endif
