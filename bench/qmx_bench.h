#pragma once

#include <windows.h>

#include <algorithm>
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

// A figure and its floor, each the best of several rounds taken in turn, so that other
// work on the machine disturbs both alike and neither is favoured.
struct Measured
{
    double dFigure;
    double dFloor;
    double ratio() const { return dFigure / dFloor; }
};

template <typename Figure, typename Floor>
Measured measure(int iCalls, Figure&& figure, Floor&& floor)
{
    const int kRounds = 7;
    Measured best{ 1e9, 1e9 };
    for (int iRound = 0; iRound < kRounds; ++iRound)
    {
        best.dFigure = std::min(best.dFigure, secondsPerCall(iCalls, figure));
        best.dFloor = std::min(best.dFloor, secondsPerCall(iCalls, floor));
    }
    return best;
}

// Each group of figures; every one prints its own lines.
void benchDiagnostics();
void benchStrings();
void benchBanner();
void benchPolicy();
void benchRegistryFile();
void benchEnumeration();
