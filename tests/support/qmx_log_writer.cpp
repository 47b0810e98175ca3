// Writes log records, or changes the log switches, from a process of its own:
//   qmx_log_writer <sandbox path> <count> <message>     writes <count> exception records,
//                                                       after reading the tracing switch and
//                                                       the rotation limits as a product's
//                                                       first traced call does
//   qmx_log_writer <sandbox path> set <name> <number>   sets a DWORD value of the Logs key
//   qmx_log_writer <sandbox path> settext <name> <text> sets a text value of the Logs key
//   qmx_log_writer <sandbox path> delete <name>         deletes a value of the Logs key
//   qmx_log_writer <sandbox path> deletekey             deletes the Logs key
// after adopting the test's registry sandbox. Exits with 0 when done, 2 on bad arguments
// and 3 when the registry refused the change.
#include "qmx_test_crash_filter.h"
#include "qmx_test_registry_sandbox.h"

#include "qmx_handles.h"
#include "qmx_log_exception.h"
#include "qmx_log_settings.h"

#include <cwchar>
#include <cstdlib>

namespace
{
const wchar_t kLogsKey[] = L"SOFTWARE\\Brisko\\Logs";

LONG setValue(const wchar_t* szName, DWORD dwType, const void* pData, DWORD cbData)
{
    qmx::CQMXRegKeyHandle key;
    LONG lStatus = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kLogsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                   key.put(), nullptr);
    if (lStatus == ERROR_SUCCESS)
    {
        lStatus = RegSetValueExW(key.get(), szName, 0, dwType, static_cast<const BYTE*>(pData), cbData);
    }
    return lStatus;
}

LONG change(int argc, wchar_t** argv)
{
    const std::wstring command = argv[2];
    if (command == L"set" && argc == 5)
    {
        const DWORD dwValue = wcstoul(argv[4], nullptr, 0);
        return setValue(argv[3], REG_DWORD, &dwValue, sizeof(dwValue));
    }
    if (command == L"settext" && argc == 5)
    {
        return setValue(argv[3], REG_SZ, argv[4], static_cast<DWORD>((wcslen(argv[4]) + 1) * sizeof(wchar_t)));
    }
    if (command == L"delete" && argc == 4)
    {
        return RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kLogsKey, argv[3]);
    }
    if (command == L"deletekey" && argc == 3)
    {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kLogsKey);
        qmx::CQMXRegKeyHandle key;
        return RegOpenKeyExW(HKEY_LOCAL_MACHINE, kLogsKey, 0, KEY_READ, key.put()) == ERROR_FILE_NOT_FOUND
                   ? ERROR_SUCCESS
                   : ERROR_ACCESS_DENIED;
    }
    return ERROR_BAD_ARGUMENTS;
}
}

int wmain(int argc, wchar_t** argv)
{
    installCrashFilter();
    if (argc < 3 || !CTestRegistrySandbox::adopt(argv[1]))
    {
        return 2;
    }
    if (argc == 4 && iswdigit(argv[2][0]))
    {
        const long lCount = wcstol(argv[2], nullptr, 10);
        CQMXLogSettings().initLogging();
        for (long i = 0; i < lCount; ++i)
        {
            CQMXLogException1(argv[3], L"qmx_log_writer.cpp", static_cast<unsigned long>(i + 1));
        }
        return 0;
    }
    const LONG lStatus = change(argc, argv);
    return lStatus == ERROR_SUCCESS ? 0 : (lStatus == ERROR_BAD_ARGUMENTS ? 2 : 3);
}
