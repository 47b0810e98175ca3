// The registry text file's export and import against reg.exe's export and import of the
// same tree, started as a program as a user would: 5,000 values in 10 keys, and 80,000
// values in 160 and in 640 keys, where an export that rewrote the file per key would grow
// with the keys times the file.
#include "qmx_bench.h"

#include "qmx_test_registry_sandbox.h"
#include "qmx_test_temp_dir.h"

#include "qmx.h"

#include <string>

namespace
{
const wchar_t kTree[] = L"Software\\QmxBench";

void setValue(HKEY hKey, const std::wstring& name, DWORD dwType, const void* pData, size_t cbData)
{
    RegSetValueExW(hKey, name.c_str(), 0, dwType, static_cast<const BYTE*>(pData), static_cast<DWORD>(cbData));
}

// Each key gets DWORD, text, expandable text, multi-string and binary values in turn.
void buildTree(int iKeys, int iValues)
{
    for (int iKey = 0; iKey < iKeys; ++iKey)
    {
        qmx::CQMXRegKeyHandle key;
        const std::wstring path = std::wstring(kTree) + L"\\Key" + std::to_wstring(iKey);
        RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr);
        for (int i = 0; i < iValues; ++i)
        {
            const std::wstring name = L"Value" + std::to_wstring(i);
            const DWORD dwValue = static_cast<DWORD>(i * 7919);
            const std::wstring text = L"text of value " + std::to_wstring(i);
            const std::wstring expand = L"%TEMP%\\file" + std::to_wstring(i);
            const wchar_t multi[] = L"first\0second\0";
            const unsigned char binary[] = { 1, 2, 3, 4, 5, 6, 7, static_cast<unsigned char>(i) };
            switch (i % 5)
            {
            case 0:
                setValue(key.get(), name, REG_DWORD, &dwValue, sizeof(dwValue));
                break;
            case 1:
                setValue(key.get(), name, REG_SZ, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
                break;
            case 2:
                setValue(key.get(), name, REG_EXPAND_SZ, expand.c_str(), (expand.size() + 1) * sizeof(wchar_t));
                break;
            case 3:
                setValue(key.get(), name, REG_MULTI_SZ, multi, sizeof(multi));
                break;
            default:
                setValue(key.get(), name, REG_BINARY, binary, sizeof(binary));
                break;
            }
        }
    }
}

// Seconds that reg.exe takes for the command line, start and end of the program included.
double secondsOfReg(const std::wstring& arguments)
{
    std::wstring commandLine = L"reg.exe " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    qmx::CQMXFileHandle nul(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    startup.hStdOutput = nul.get();
    startup.hStdError = nul.get();
    PROCESS_INFORMATION process = {};
    return secondsPerCall(1, [&] {
        if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                           &process))
        {
            const qmx::CQMXKernelHandle hProcess(process.hProcess);
            const qmx::CQMXKernelHandle hThread(process.hThread);
            WaitForSingleObject(hProcess.get(), INFINITE);
        }
    });
}

double secondsOf(bool (*fn)(const std::wstring&), const std::wstring& file)
{
    return secondsPerCall(1, [&] { fn(file); });
}

// The number of values in the tree's keys, to show that an import restored all of them.
DWORD valueCount(int iKeys)
{
    DWORD dwTotal = 0;
    for (int iKey = 0; iKey < iKeys; ++iKey)
    {
        qmx::CQMXRegKeyHandle key;
        DWORD dwValues = 0;
        const std::wstring path = std::wstring(kTree) + L"\\Key" + std::to_wstring(iKey);
        if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS &&
            RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &dwValues, nullptr,
                             nullptr, nullptr, nullptr) == ERROR_SUCCESS)
        {
            dwTotal += dwValues;
        }
    }
    return dwTotal;
}

void deleteTree()
{
    RegDeleteTreeW(HKEY_CURRENT_USER, kTree);
}
}

void benchRegistryFile()
{
    CTestRegistrySandbox sandbox;
    CTestTempDir temp;
    const std::wstring qmxFile = temp.file(L"tree.ini");
    const std::wstring regFile = temp.file(L"tree.reg");
    // reg.exe runs in a process of its own, outside the sandbox: it names the same tree by
    // its real path.
    const std::wstring realTree = L"\"HKCU\\" + sandbox.path() + L"\\HKCU\\" + kTree + L"\"";

    const auto exportQmx = [](const std::wstring& file) {
        return CQMXRegistryFile(CQMXWCharString(file.c_str())).exportKey(HKEY_CURRENT_USER, CQMXWCharString(kTree), true);
    };
    const auto importQmx = [](const std::wstring& file) {
        return CQMXRegistryFile(CQMXWCharString(file.c_str())).importFile();
    };
    const struct
    {
        int iKeys;
        int iValues;  // per key
        int iRounds;
    } sizes[] = { { 10, 500, 3 }, { 160, 500, 2 }, { 640, 125, 2 } };
    for (const auto& size : sizes)
    {
        deleteTree();
        buildTree(size.iKeys, size.iValues);
        Measured exported{ 1e9, 1e9 };
        Measured imported{ 1e9, 1e9 };
        DWORD dwImported = 0;
        for (int iRound = 0; iRound < size.iRounds; ++iRound)
        {
            exported.dFigure = std::min(exported.dFigure, secondsOf(exportQmx, qmxFile));
            exported.dFloor =
                std::min(exported.dFloor, secondsOfReg(L"export " + realTree + L" \"" + regFile + L"\" /y"));
            deleteTree();
            imported.dFigure = std::min(imported.dFigure, secondsOf(importQmx, qmxFile));
            dwImported = valueCount(size.iKeys);
            deleteTree();
            imported.dFloor = std::min(imported.dFloor, secondsOfReg(L"import \"" + regFile + L"\""));
        }
        std::printf("Registry text file, %d values in %d keys: export %.0f ms (reg export %.0f ms; %.2fx), "
                    "import %.0f ms (reg import %.0f ms; %.2fx; %lu values restored)\n",
                    size.iKeys * size.iValues, size.iKeys, exported.dFigure * 1e3, exported.dFloor * 1e3,
                    exported.ratio(), imported.dFigure * 1e3, imported.dFloor * 1e3, imported.ratio(),
                    static_cast<unsigned long>(dwImported));
    }
    deleteTree();
}
