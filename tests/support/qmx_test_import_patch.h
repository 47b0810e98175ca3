#pragma once

#include <windows.h>

#include <cstring>

// While it lives, a module's import of one function calls another instead: the module's
// import address table entry for the function is pointed at the replacement, and put back
// on destruction. This is how a test makes a DLL see what the platform will not report
// (high contrast, which Wine cannot switch on) or fail where the platform would not (an
// allocation), without touching the rest of the process.
class CTestImportPatch
{
public:
    CTestImportPatch(HMODULE hModule, const char* szDll, const char* szFunction, const void* pReplacement)
        : m_pSlot(importSlot(hModule, szDll, szFunction))
    {
        if (m_pSlot)
        {
            m_original = *m_pSlot;
            write(reinterpret_cast<ULONG_PTR>(pReplacement));
        }
    }
    CTestImportPatch(const CTestImportPatch&) = delete;
    CTestImportPatch& operator=(const CTestImportPatch&) = delete;
    ~CTestImportPatch()
    {
        if (m_pSlot)
        {
            write(m_original);
        }
    }

    // False when the module does not import the function.
    bool active() const { return m_pSlot != nullptr; }
    // The function the module imported before.
    template <typename Function>
    Function original() const
    {
        return reinterpret_cast<Function>(m_original);
    }

private:
    // The import address table entry of szDll's szFunction (imported by name) in the module.
    static ULONG_PTR* importSlot(HMODULE hModule, const char* szDll, const char* szFunction)
    {
        BYTE* pBase = reinterpret_cast<BYTE*>(hModule);
        if (pBase == nullptr)
        {
            return nullptr;
        }
        const auto* pDos = reinterpret_cast<const IMAGE_DOS_HEADER*>(pBase);
        const auto* pNt = reinterpret_cast<const IMAGE_NT_HEADERS*>(pBase + pDos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& imports = pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (auto* pImport = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(pBase + imports.VirtualAddress);
             pImport->Name != 0; ++pImport)
        {
            if (_stricmp(reinterpret_cast<const char*>(pBase + pImport->Name), szDll) != 0)
            {
                continue;
            }
            auto* pNames = reinterpret_cast<const IMAGE_THUNK_DATA*>(pBase + pImport->OriginalFirstThunk);
            auto* pSlots = reinterpret_cast<IMAGE_THUNK_DATA*>(pBase + pImport->FirstThunk);
            for (; pNames->u1.AddressOfData != 0; ++pNames, ++pSlots)
            {
                if (IMAGE_SNAP_BY_ORDINAL(pNames->u1.Ordinal))
                {
                    continue;
                }
                const auto* pName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(pBase + pNames->u1.AddressOfData);
                if (strcmp(reinterpret_cast<const char*>(pName->Name), szFunction) == 0)
                {
                    return reinterpret_cast<ULONG_PTR*>(&pSlots->u1.Function);
                }
            }
        }
        return nullptr;
    }

    void write(ULONG_PTR value)
    {
        DWORD dwProtect = 0;
        VirtualProtect(m_pSlot, sizeof(*m_pSlot), PAGE_READWRITE, &dwProtect);
        *m_pSlot = value;
        VirtualProtect(m_pSlot, sizeof(*m_pSlot), dwProtect, &dwProtect);
    }

    ULONG_PTR* m_pSlot;
    ULONG_PTR m_original = 0;
};
