/*
 * Translates between registry handles or type numbers and the names the tools print for them.
 * findRoot and rootName search the same constant table, so a root added there is known in both
 * directions.
 */
#include "qmx_tool_registry.h"

namespace
{
const qmx_tool::CRegistryRoot kRoots[] = {
    { L"HKEY_LOCAL_MACHINE", L"HKLM", HKEY_LOCAL_MACHINE }, { L"HKEY_CURRENT_USER", L"HKCU", HKEY_CURRENT_USER },
    { L"HKEY_CLASSES_ROOT", L"HKCR", HKEY_CLASSES_ROOT },   { L"HKEY_USERS", L"HKU", HKEY_USERS },
    { L"HKEY_CURRENT_CONFIG", L"HKCC", HKEY_CURRENT_CONFIG },
};
}

namespace qmx_tool
{
const CRegistryRoot* findRoot(const std::wstring& name)
{
    for (const CRegistryRoot& root : kRoots)
    {
        if (_wcsicmp(name.c_str(), root.szName) == 0 || _wcsicmp(name.c_str(), root.szShortName) == 0)
        {
            // Points into the static table, so the caller must not free it and it stays valid
            // while the program runs.
            return &root;
        }
    }
    return nullptr;
}

const wchar_t* rootName(HKEY hKey)
{
    for (const CRegistryRoot& root : kRoots)
    {
        if (root.hKey == hKey)
        {
            return root.szName;
        }
    }
    return L"(unknown root)";
}

std::wstring registryTypeName(DWORD dwType)
{
    switch (dwType)
    {
    case REG_NONE: return L"REG_NONE";
    case REG_SZ: return L"REG_SZ";
    case REG_EXPAND_SZ: return L"REG_EXPAND_SZ";
    case REG_BINARY: return L"REG_BINARY";
    case REG_DWORD: return L"REG_DWORD";
    case REG_DWORD_BIG_ENDIAN: return L"REG_DWORD_BIG_ENDIAN";
    case REG_LINK: return L"REG_LINK";
    case REG_MULTI_SZ: return L"REG_MULTI_SZ";
    case REG_RESOURCE_LIST: return L"REG_RESOURCE_LIST";
    case REG_FULL_RESOURCE_DESCRIPTOR: return L"REG_FULL_RESOURCE_DESCRIPTOR";
    case REG_RESOURCE_REQUIREMENTS_LIST: return L"REG_RESOURCE_REQUIREMENTS_LIST";
    case REG_QWORD: return L"REG_QWORD";
    // The number is kept in the text, so an unlisted type 99 gives "type 99".
    default: return L"type " + std::to_wstring(dwType);
    }
}
}
