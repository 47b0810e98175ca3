#include "qmxreg_command.h"

#include "qmx_tool_arguments.h"
#include "qmx_tool_output.h"
#include "qmx_tool_registry.h"

#include "qmx_handles.h"
#include "qmx_registry_file.h"
#include "qmx_registry_key.h"
#include "qmx_version.h"

#include <windows.h>

#include <string>
#include <vector>

namespace
{
const wchar_t* const kUsage[] = {
    L"Usage:",
    L"  qmxreg export <ROOT\\path> <file>  write the key and all keys below it to the file,",
    L"                                    replacing the file",
    L"  qmxreg import <file>              write every key and value of the file into the registry",
    L"  qmxreg diff <file>                list what an import would add or change; writes nothing",
    L"  qmxreg /? | --help | --version    show this text or the version",
    L"ROOT: HKEY_LOCAL_MACHINE (HKLM), HKEY_CURRENT_USER (HKCU), HKEY_CLASSES_ROOT (HKCR),",
    L"      HKEY_USERS (HKU), HKEY_CURRENT_CONFIG (HKCC).",
    L"Exit code 0 on success, 1 on failure.",
};
const wchar_t kDone[] = L"The operation completed successfully.";

using qmx_tool::findRoot;
using qmx_tool::rootName;
using qmx_tool::systemMessage;
using qmx_tool::textOf;
using qmx_tool::writeLine;

int fail(const std::wstring& reason)
{
    return qmx_tool::fail(L"qmxreg", reason, qmx_tool::kExitFailed);
}

const wchar_t* typeName(DWORD dwType)
{
    switch (dwType)
    {
    case REG_DWORD:
        return L"REG_DWORD";
    case REG_SZ:
        return L"REG_SZ";
    case REG_EXPAND_SZ:
        return L"REG_EXPAND_SZ";
    case REG_MULTI_SZ:
        return L"REG_MULTI_SZ";
    default:
        return L"REG_BINARY";
    }
}

// A file the command reads must be an existing file it may open.
bool canRead(const std::wstring& file, std::wstring& reason)
{
    const DWORD dwAttributes = GetFileAttributesW(file.c_str());
    if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    {
        reason = L"cannot read " + file + L": it is a folder";
        return false;
    }
    qmx::CQMXFileHandle handle(
        CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle)
    {
        reason = L"cannot read " + file + L": " + systemMessage(GetLastError());
        return false;
    }
    return true;
}

bool readEntries(const std::wstring& file, CQMXRegistryFileEntryList& entries, std::wstring& reason)
{
    if (!canRead(file, reason))
    {
        return false;
    }
    if (!CQMXRegistryFile(CQMXWCharString(file.c_str())).readFile(entries) || entries.getCount() == 0)
    {
        reason = file + L" holds no registry sections";
        return false;
    }
    return true;
}

int exportKey(const std::wstring& key, const std::wstring& file)
{
    const size_t ulBackslash = key.find(L'\\');
    const qmx_tool::CRegistryRoot* pRoot = findRoot(key.substr(0, ulBackslash));
    if (pRoot == nullptr)
    {
        return fail(L"unknown root in \"" + key + L"\"; use HKLM, HKCU, HKCR, HKU or HKCC");
    }
    std::wstring path = ulBackslash != std::wstring::npos ? key.substr(ulBackslash + 1) : std::wstring();
    if (!path.empty() && path.back() == L'\\')
    {
        path.pop_back();
    }
    const CQMXWCharString szPath(path.c_str());
    if (!CQMXRegistryKey(pRoot->hKey, szPath, KEY_READ, false, 0).canOpen())
    {
        return fail(L"cannot open the key " + key);
    }
    // The export itself reports no failed write, so the file is tried first.
    {
        qmx::CQMXFileHandle handle(
            CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!handle)
        {
            return fail(L"cannot write " + file + L": " + systemMessage(GetLastError()));
        }
    }
    if (!CQMXRegistryFile(CQMXWCharString(file.c_str())).exportKey(pRoot->hKey, szPath, true))
    {
        return fail(L"the export of " + key + L" failed");
    }
    if (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES)
    {
        writeLine(STD_OUTPUT_HANDLE, L"The key holds no values to export; no file was written.");
        return 0;
    }
    writeLine(STD_OUTPUT_HANDLE, kDone);
    return 0;
}

int importFile(const std::wstring& file)
{
    CQMXRegistryFileEntryList entries;
    std::wstring reason;
    if (!readEntries(file, entries, reason))
    {
        return fail(reason);
    }
    if (!CQMXRegistryFile(CQMXWCharString(file.c_str())).importFile())
    {
        return fail(L"the import of " + file + L" failed");
    }
    writeLine(STD_OUTPUT_HANDLE, kDone);
    return 0;
}

// Lists each key the import would create and each value it would add or change, compared
// with the registry as it is now.
int diffFile(const std::wstring& file)
{
    CQMXRegistryFileEntryList entries;
    std::wstring reason;
    if (!readEntries(file, entries, reason))
    {
        return fail(reason);
    }
    qmx::forEachElement(entries, [&](const CQMXRegistryFileEntry& entry) {
        const std::wstring key = std::wstring(rootName(entry.m_hRootKey)) + L"\\" + textOf(entry.m_szSubKey);
        qmx::CQMXRegKeyHandle handle;
        const bool bKeyExists = RegOpenKeyExW(entry.m_hRootKey, entry.m_szSubKey.getText(), 0, KEY_QUERY_VALUE,
                                              handle.put()) == ERROR_SUCCESS;
        if (!entry.m_bValue)
        {
            if (!bKeyExists)
            {
                writeLine(STD_OUTPUT_HANDLE, L"add key " + key);
            }
            return true;
        }
        const std::wstring value = key + L"\\" +
                                   (entry.m_szValueName.isValid() ? textOf(entry.m_szValueName) : L"(Default)") +
                                   L" " + typeName(entry.m_dwType);
        DWORD dwType = REG_NONE;
        DWORD cbData = 0;
        if (!bKeyExists ||
            RegQueryValueExW(handle.get(), entry.m_szValueName.getText(), nullptr, &dwType, nullptr, &cbData) !=
                ERROR_SUCCESS)
        {
            writeLine(STD_OUTPUT_HANDLE, L"add value " + value);
            return true;
        }
        std::vector<unsigned char> data(cbData);
        RegQueryValueExW(handle.get(), entry.m_szValueName.getText(), nullptr, &dwType, data.data(), &cbData);
        data.resize(cbData);
        const std::vector<unsigned char> wanted(entry.m_data.getBuffer(),
                                                entry.m_data.getBuffer() + entry.m_data.getSize());
        if (dwType != entry.m_dwType || data != wanted)
        {
            writeLine(STD_OUTPUT_HANDLE, L"change value " + value);
        }
        return true;
    });
    return 0;
}
}

int runQmxReg(int argc, const wchar_t* const* argv)
{
    const std::vector<std::wstring> args(argv + 1, argv + argc);
    if (args.empty())
    {
        return fail(L"no operation given; qmxreg /? shows the usage");
    }
    int nExitCode = 0;
    if (qmx_tool::answerHelpOrVersion(L"qmxreg", args, kUsage, ARRAYSIZE(kUsage), nExitCode))
    {
        return nExitCode;
    }
    const std::wstring& operation = args[0];
    const size_t ulExpected = _wcsicmp(operation.c_str(), L"export") == 0 ? 3 : 2;
    const bool bKnown = _wcsicmp(operation.c_str(), L"export") == 0 || _wcsicmp(operation.c_str(), L"import") == 0 ||
                        _wcsicmp(operation.c_str(), L"diff") == 0;
    if (!bKnown)
    {
        return fail(L"unknown operation \"" + operation + L"\"; qmxreg /? shows the usage");
    }
    if (args.size() != ulExpected)
    {
        return fail(L"wrong number of arguments for " + operation + L"; qmxreg /? shows the usage");
    }
    if (ulExpected == 3)
    {
        return exportKey(args[1], args[2]);
    }
    return _wcsicmp(operation.c_str(), L"import") == 0 ? importFile(args[1]) : diffFile(args[1]);
}
