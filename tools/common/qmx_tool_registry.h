#pragma once

#include <windows.h>

#include <string>

// The names the command-line tools give registry roots and value types.
namespace qmx_tool
{
struct CRegistryRoot
{
    const wchar_t* szName;       // "HKEY_LOCAL_MACHINE"
    const wchar_t* szShortName;  // "HKLM"
    HKEY hKey;
};

// The root with the full or short name, in any case; null for none.
const CRegistryRoot* findRoot(const std::wstring& name);
// The full name of a predefined root; "(unknown root)" for any other key.
const wchar_t* rootName(HKEY hKey);

// "REG_SZ", "REG_DWORD" and the other type names; "type <number>" for a type without one.
std::wstring registryTypeName(DWORD dwType);
}
