#pragma once

#include <windows.h>

// The number of handles this process holds: the handle values that the platform knows
// (GetProcessHandleCount reports 0 under Wine, and the system-wide handle table is too
// costly to read while many test programs run). Handle values are reused from the
// lowest free one, so the handles of a test program lie far below the bound.
inline long testProcessHandleCount()
{
    const ULONG_PTR kBound = 0x1000;
    long lCount = 0;
    for (ULONG_PTR value = 4; value < kBound; value += 4)
    {
        DWORD dwFlags = 0;
        lCount += GetHandleInformation(reinterpret_cast<HANDLE>(value), &dwFlags) ? 1 : 0;
    }
    return lCount;
}
