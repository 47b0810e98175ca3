// A file of the host that never includes the banner's headers: linking the banner changes
// nothing of how it builds. It is an ANSI file with all of <windows.h>. (NOMINMAX is not
// tested: the toolchain's C++ library defines it for every C++ file.)
#include "host.h"

#include <windows.h>

#if defined(UNICODE) || defined(_UNICODE) || defined(WIN32_LEAN_AND_MEAN)
#error "a definition of the banner's reached a file that does not include its headers"
#endif
static_assert(sizeof(TCHAR) == sizeof(char), "the host is built without UNICODE");

const char* hostCaption()
{
    static const TCHAR szCaption[] = TEXT("Host product");
    return szCaption;
}
