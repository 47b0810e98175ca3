// The common policy's effective value against the registry reads it stands for, and traced
// policy reads on several threads with and without another thread writing policy values.
#include "qmx_bench.h"

#include "qmx_test_log_file.h"
#include "qmx_test_registry_sandbox.h"

#include "qmx.h"

#include <atomic>
#include <thread>
#include <vector>

namespace
{
// The six keys of "SystemType" in search order; the value sits only in the last one.
const wchar_t* const kPaths[] = {
    L"Software\\Policies\\Brisko\\QMX Common",
    L"Software\\Policies\\Brisko\\QMX Common",
    L"Software\\Policies\\Brisko\\QMX Common\\User Defaults",
    L"Software\\Brisko\\QMX Common",
    L"Software\\Brisko\\QMX Common",
    L"Software\\Brisko\\QMX Common\\User Defaults",
};
const HKEY kRoots[] = { HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE,
                        HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE };

volatile unsigned long g_ulSink = 0;

// What a caller would write by hand: open, query and close each key until one has it.
DWORD rawSystemType()
{
    for (size_t i = 0; i < 6; ++i)
    {
        qmx::CQMXRegKeyHandle key;
        if (RegOpenKeyExW(kRoots[i], kPaths[i], 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        {
            continue;
        }
        DWORD dwValue = 0;
        DWORD cbValue = sizeof(dwValue);
        if (RegQueryValueExW(key.get(), L"SystemType", nullptr, nullptr, reinterpret_cast<BYTE*>(&dwValue),
                             &cbValue) == ERROR_SUCCESS)
        {
            return dwValue;
        }
    }
    return 0;
}

void setDword(HKEY hKey, const wchar_t* szName, DWORD dwValue)
{
    RegSetValueExW(hKey, szName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue), sizeof(dwValue));
}

// Seconds per read of "SystemType" through the common policy, iReads on each of cThreads
// threads at once (each with a policy of its own), while a further thread writes another
// policy value of the machine beside the Logs key as fast as it can, if bWriter.
double concurrentReads(int cThreads, int iReads, bool bWriter)
{
    qmx::CQMXRegKeyHandle written;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Brisko\\QMX Common\\Harbor Backup Suite", 0, nullptr, 0,
                    KEY_SET_VALUE, nullptr, written.put(), nullptr);
    std::atomic<int> cReady{ 0 };
    std::atomic<bool> bGo{ false };
    std::atomic<int> cRunning{ cThreads };
    std::vector<std::thread> threads;
    for (int i = 0; i < cThreads; ++i)
    {
        threads.emplace_back([&] {
            CQMXCommonPolicy policy;
            ++cReady;
            while (!bGo)
            {
                Sleep(0);
            }
            for (int n = 0; n < iReads; ++n)
            {
                unsigned long ulValue = 0;
                policy.getPolicy(8, ulValue, false, CQMXWCharString());
                g_ulSink = ulValue;
            }
            --cRunning;
        });
    }
    if (bWriter)
    {
        threads.emplace_back([&] {
            for (DWORD dwValue = 0; cRunning > 0; ++dwValue)
            {
                setDword(written.get(), L"PDALogonGUIOption", dwValue);
            }
        });
    }
    while (cReady < cThreads)
    {
        Sleep(1);
    }
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    bGo = true;
    while (cRunning > 0)
    {
        Sleep(1);
    }
    QueryPerformanceCounter(&end);
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    return double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart) / (double(cThreads) * iReads);
}
}

void benchPolicy()
{
    CTestRegistrySandbox sandbox;
    qmx::CQMXRegKeyHandle key;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, kPaths[5], 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr);
    setDword(key.get(), L"SystemType", 2);

    CQMXCommonPolicy policy;
    const Measured common = measure(
        300,
        [&] {
            unsigned long ulValue = 0;
            policy.getPolicy(8, ulValue, false, CQMXWCharString());
            g_ulSink = ulValue;
        },
        [] { g_ulSink = rawSystemType(); });
    const Measured systemType = measure(
        300,
        [] {
            DWORD dwValue = 0;
            CQMXSystemInfo(0).getSystemType(dwValue, false);
            g_ulSink = dwValue;
        },
        [] { g_ulSink = rawSystemType(); });
    std::printf("\"SystemType\" from the last of six locations: common policy %.1f us (six raw open/query/close "
                "%.1f us, %.2fx), getSystemType with a new policy each call %.1f us (raw %.1f us, %.2fx); goal 0.2x\n",
                common.dFigure * 1e6, common.dFloor * 1e6, common.ratio(), systemType.dFigure * 1e6,
                systemType.dFloor * 1e6, systemType.ratio());

    // Traced, with every record filtered out by the default detail: each record tests the
    // log switches, which a policy write beside the Logs key must not make stale.
    CTestTempDir temp;
    setLogValue(L"Logging", 1);
    setLogValue(L"TextOutput", temp.file(L"bench.log"));
    CQMXLogSettings::s_dynamicLoggingState = CQMXLogSettings::On;
    const int kThreads = 8;
    const int kReads = 10;
    Measured traced{ 1e9, 1e9 };
    unsigned long ulSwitchReads = 0;
    for (int iRound = 0; iRound < 3; ++iRound)
    {
        traced.dFloor = std::min(traced.dFloor, concurrentReads(kThreads, kReads, false));
        const unsigned long ulReadsBefore = CQMXLogSettings::snapshotReads();
        traced.dFigure = std::min(traced.dFigure, concurrentReads(kThreads, kReads, true));
        ulSwitchReads += CQMXLogSettings::snapshotReads() - ulReadsBefore;
    }
    CQMXLogSettings::s_dynamicLoggingState = CQMXLogSettings::Off;
    std::printf("traced common policy reads on %d threads while a ninth writes policy values: %.0f us per read "
                "(without the writer %.0f us, %.2fx; goal 1.2x); the log switches read %lu times meanwhile\n",
                kThreads, traced.dFigure * 1e6, traced.dFloor * 1e6, traced.ratio(), ulSwitchReads);
}
