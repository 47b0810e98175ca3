// Changes registry keys and values from a process of its own, after adopting the test's
// registry sandbox (<root> is HKLM or HKCU, <path> a key below it):
//   qmx_registry_writer <sandbox path> set <root> <path> <name> <number>   sets a DWORD value,
//                                                                          creating the key
//   qmx_registry_writer <sandbox path> delete <root> <path> <name>         deletes a value
//   qmx_registry_writer <sandbox path> deletekey <root> <path>             deletes a key and
//                                                                          everything below it
//   qmx_registry_writer <sandbox path> count <root> <path> <name> <first> <last>
//                                      sets the DWORD value to first, first + 1, ..., last in turn
// Exits with 0 when done, 2 on bad arguments and 3 when the registry refused a change.
#include "qmx_test_crash_filter.h"
#include "qmx_test_registry_sandbox.h"

#include "qmx_handles.h"

#include <cstdlib>
#include <string>

namespace
{
LONG setDword(HKEY hRoot, const wchar_t* szPath, const wchar_t* szName, DWORD dwValue)
{
    qmx::CQMXRegKeyHandle key;
    LONG lStatus = RegCreateKeyExW(hRoot, szPath, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(), nullptr);
    if (lStatus == ERROR_SUCCESS)
    {
        lStatus = RegSetValueExW(key.get(), szName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue),
                                 sizeof(dwValue));
    }
    return lStatus;
}

LONG change(int argc, wchar_t** argv)
{
    const std::wstring command = argv[2];
    const std::wstring root = argv[3];
    if (root != L"HKLM" && root != L"HKCU")
    {
        return ERROR_BAD_ARGUMENTS;
    }
    const HKEY hRoot = root == L"HKLM" ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    const wchar_t* const szPath = argv[4];
    if (command == L"set" && argc == 7)
    {
        return setDword(hRoot, szPath, argv[5], wcstoul(argv[6], nullptr, 0));
    }
    if (command == L"delete" && argc == 6)
    {
        return RegDeleteKeyValueW(hRoot, szPath, argv[5]);
    }
    if (command == L"deletekey" && argc == 5)
    {
        return RegDeleteTreeW(hRoot, szPath);
    }
    if (command == L"count" && argc == 8)
    {
        const DWORD dwLast = wcstoul(argv[7], nullptr, 0);
        for (DWORD dwValue = wcstoul(argv[6], nullptr, 0);; ++dwValue)
        {
            const LONG lStatus = setDword(hRoot, szPath, argv[5], dwValue);
            if (lStatus != ERROR_SUCCESS || dwValue >= dwLast)
            {
                return lStatus;
            }
        }
    }
    return ERROR_BAD_ARGUMENTS;
}
}

int wmain(int argc, wchar_t** argv)
{
    installCrashFilter();
    if (argc < 5 || !CTestRegistrySandbox::adopt(argv[1]))
    {
        return 2;
    }
    const LONG lStatus = change(argc, argv);
    return lStatus == ERROR_SUCCESS ? 0 : (lStatus == ERROR_BAD_ARGUMENTS ? 2 : 3);
}
