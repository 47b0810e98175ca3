#pragma once

/* The product banner for any host: the window class "ZPKBanner" and two functions, in C.
   zpk_banner.dll exports the functions under their plain names (no decoration on x86
   either), so a host of any language or compiler links them or finds them with
   GetProcAddress, and any dialog template can hold the control:

       CONTROL "Title", id, "ZPKBanner", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0

   gives a banner across the dialog's top, as CZPKBanner::createBanner makes one: the
   dialog's client width wide, 39 pixels high, with the title and the product picture 8001.
   The control's window text is its title: WM_SETTEXT changes what is painted and the
   minimum width, WM_GETTEXT returns it. On WM_SIZE it fits itself to its parent's outer
   width. Everything the banner holds goes with its window.

   Register the class before the first dialog or window that uses it, from any thread,
   and not from DllMain (as InitCommonControlsEx). */
#include <windows.h>

/* The window class name. */
#define ZPK_BANNER_CLASS L"ZPKBanner"

/* The picture a banner shows unless it is given another. */
#define ZPK_BANNER_DEFAULT_PICTURE 8001

/* A picture's larger variant: picture N at twice its size (78 x 78) is picture
   N + ZPK_BANNER_LARGE_PICTURE_OFFSET of the same resource DLL. */
#define ZPK_BANNER_LARGE_PICTURE_OFFSET 10000

/* Style: adaptive layout. The height, text margin, picture cell and bold font follow the
   window's DPI (and WM_DPICHANGED); without it the banner keeps its 39-pixel look at every
   DPI. May be changed with SetWindowLongW(GWL_STYLE). */
#define ZBS_ADAPTIVELAYOUT 0x0001

/* wParam: a picture identifier. Shows that picture: TRUE when it loaded, FALSE (with the
   records written, the picture shown kept) otherwise. */
#define ZBM_SETPICTURE (WM_USER + 100)
/* The banner's minimum width: the title's width + 100 pixels (scaled with adaptive layout). */
#define ZBM_GETMINWIDTH (WM_USER + 101)

/* A resource script may include this header too, for the values above. */
#ifndef RC_INVOKED
#include "zpk_banner_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Registers the window class. TRUE when it is registered afterwards (also when it was
   already); FALSE with GetLastError set when the system refuses it. */
ZPK_BANNER_API BOOL WINAPI ZpkRegisterBannerClass(void);

/* A product banner over hParent, as CZPKBanner::createBanner makes it: the window of the
   class (registered first if needed), style WS_CHILD | WS_VISIBLE, identifier 12345, the
   title (null: none) and the picture nPictureId (0: ZPK_BANNER_DEFAULT_PICTURE). Null on
   failure, with GetLastError set and the records written. */
ZPK_BANNER_API HWND WINAPI ZpkCreateBanner(HWND hParent, const wchar_t* szTitle, UINT nPictureId);

#ifdef __cplusplus
}
#endif
#endif
