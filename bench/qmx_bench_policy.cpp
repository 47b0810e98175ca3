// The common policy's effective value against the registry reads it stands for.
#include "qmx_bench.h"

#include "qmx_test_registry_sandbox.h"

#include "qmx.h"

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
}

void benchPolicy()
{
    CTestRegistrySandbox sandbox;
    qmx::CQMXRegKeyHandle key;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, kPaths[5], 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr);
    const DWORD dwType = 2;
    RegSetValueExW(key.get(), L"SystemType", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwType), sizeof(dwType));

    const int kCalls = 300;
    volatile DWORD dwSink = 0;
    const double dRaw = secondsPerCall(kCalls, [&] { dwSink = rawSystemType(); });
    CQMXCommonPolicy policy;
    const double dPolicy = secondsPerCall(kCalls, [&] {
        unsigned long ulValue = 0;
        policy.getPolicy(8, ulValue, false, CQMXWCharString());
        dwSink = ulValue;
    });
    const double dSystemType = secondsPerCall(kCalls, [&] {
        DWORD dwValue = 0;
        CQMXSystemInfo(0).getSystemType(dwValue, false);
        dwSink = dwValue;
    });
    std::printf("\"SystemType\" from the last of six locations: common policy %.1f us, getSystemType (a new "
                "policy each call) %.1f us (six raw open/query/close: %.1f us; %.2fx and %.2fx)\n",
                dPolicy * 1e6, dSystemType * 1e6, dRaw * 1e6, dPolicy / dRaw, dSystemType / dRaw);
}
