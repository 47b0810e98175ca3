#pragma once

// What the DLL zpk_banner exports: dllexport while it is built, dllimport for its users.
#ifdef ZPK_BANNER_BUILD
#define ZPK_BANNER_API __declspec(dllexport)
#else
#define ZPK_BANNER_API __declspec(dllimport)
#endif
