#pragma once

#include <windows.h>

#include <cstdio>

// Seconds per call of fn over iCalls calls.
template <typename Fn>
double secondsPerCall(int iCalls, Fn&& fn)
{
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    for (int i = 0; i < iCalls; ++i)
    {
        fn();
    }
    QueryPerformanceCounter(&end);
    return double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart) / iCalls;
}

// Each group of figures; every one prints its own lines.
void benchDiagnostics();
void benchStrings();
void benchPolicy();
