// Crashes on purpose, after installing the test programs' crash filter:
//   qmx_crash_helper access-violation | stack-overflow | illegal-instruction
#include "qmx_test_crash_filter.h"

#include <cstdint>
#include <cwchar>

namespace
{
// Recurses until the stack is exhausted, on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
__attribute__((noinline)) int recurse(int iDepth)
{
    volatile char frame[4096];
    frame[0] = static_cast<char>(iDepth);
    return recurse(iDepth + 1) + frame[0];
}
#pragma GCC diagnostic pop
}

int wmain(int argc, wchar_t** argv)
{
    installCrashFilter();
    if (argc != 2)
    {
        return 2;
    }
    if (wcscmp(argv[1], L"access-violation") == 0)
    {
        // Not null: the checked build traps a null access itself.
        volatile int* volatile pInvalid = reinterpret_cast<int*>(static_cast<uintptr_t>(16));
        *pInvalid = 1;
    }
    else if (wcscmp(argv[1], L"stack-overflow") == 0)
    {
        return recurse(0);
    }
    else if (wcscmp(argv[1], L"illegal-instruction") == 0)
    {
        __builtin_trap();
    }
    return 2;
}
