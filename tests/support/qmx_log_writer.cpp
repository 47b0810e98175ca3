// Writes log records, or changes the log switches, from a process of its own:
//   qmx_log_writer <sandbox path> <count> <message> [<threads>]
//                                                       writes <count> exception records,
//                                                       after reading the tracing switch and
//                                                       the rotation limits as a product's
//                                                       first traced call does; with
//                                                       <threads>, from that many threads at
//                                                       once, thread k's message the number
//                                                       ending <message> plus k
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

#include <cstdlib>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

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

void writeRecords(const std::wstring& message, long lCount)
{
    for (long i = 0; i < lCount; ++i)
    {
        CQMXLogException1(message.c_str(), L"qmx_log_writer.cpp", static_cast<unsigned long>(i + 1));
    }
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
    if ((argc == 4 || argc == 5) && iswdigit(argv[2][0]))
    {
        const long lCount = wcstol(argv[2], nullptr, 10);
        CQMXLogSettings().initLogging();
        if (argc == 4)
        {
            writeRecords(argv[3], lCount);
            return 0;
        }
        const int iThreads = _wtoi(argv[4]);
        const std::wstring message = argv[3];
        const size_t cchName = message.find_last_not_of(L"0123456789") + 1;
        const int iFirst = _wtoi(message.c_str() + cchName);
        if (iThreads < 1 || cchName == message.size())
        {
            return 2;
        }
        std::vector<std::thread> threads;
        for (int i = 0; i < iThreads; ++i)
        {
            threads.emplace_back(writeRecords, message.substr(0, cchName) + std::to_wstring(iFirst + i), lCount);
        }
        for (std::thread& thread : threads)
        {
            thread.join();
        }
        return 0;
    }
    const LONG lStatus = change(argc, argv);
    return lStatus == ERROR_SUCCESS ? 0 : (lStatus == ERROR_BAD_ARGUMENTS ? 2 : 3);
}
