/*
 * Points four predefined registry roots of the process at subkeys of one scratch key and later
 * undoes it. The constructor picks a unique path and redirects, restoring the roots if any step
 * fails. The destructor restores and then deletes, while adopt only redirects, so the scratch key
 * stays with the process that made it.
 */
#include "qmx_test_registry_sandbox.h"

#include "qmx_handles.h"

namespace
{
const wchar_t kSandboxRoot[] = L"Software\\QmxTestSandbox";

struct Redirect
{
    HKEY hPredefined;
    const wchar_t* szSubkey;
};

const Redirect kRedirects[] = {
    { HKEY_LOCAL_MACHINE, L"HKLM" },
    { HKEY_CURRENT_USER, L"HKCU" },
    { HKEY_CLASSES_ROOT, L"HKCR" },
    { HKEY_USERS, L"HKU" },
};

// Opens (creating) every redirect target first, then overrides, so the real
// HKEY_CURRENT_USER is still reachable while the targets are opened.
bool redirectInto(const std::wstring& path)
{
    qmx::CQMXRegKeyHandle targets[4];
    bool bOk = true;
    for (size_t i = 0; i < 4; ++i)
    {
        const std::wstring target = path + L"\\" + kRedirects[i].szSubkey;
        bOk = bOk && RegCreateKeyExW(HKEY_CURRENT_USER, target.c_str(), 0, nullptr, 0,
                                     KEY_ALL_ACCESS, nullptr, targets[i].put(), nullptr) == ERROR_SUCCESS;
    }
    for (size_t i = 0; i < 4 && bOk; ++i)
    {
        // The system keeps its own reference to the target key, so the handles in targets may
        // close on return.
        bOk = RegOverridePredefKey(kRedirects[i].hPredefined, targets[i].get()) == ERROR_SUCCESS;
    }
    return bOk;
}

void restorePredefinedKeys()
{
    for (const Redirect& redirect : kRedirects)
    {
        RegOverridePredefKey(redirect.hPredefined, nullptr);
    }
}
}

CTestRegistrySandbox::CTestRegistrySandbox()
{
    static unsigned s_uCount = 0;
    // The process id separates parallel runs, the tick count a reused id, and the counter several
    // sandboxes in one process.
    m_path = std::wstring(kSandboxRoot) + L"\\" + std::to_wstring(GetCurrentProcessId()) + L"-" +
             std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(++s_uCount);
    m_bActive = redirectInto(m_path);
    if (!m_bActive)
    {
        restorePredefinedKeys();
    }
}

CTestRegistrySandbox::~CTestRegistrySandbox()
{
    // The roots come first: m_path is relative to the real HKEY_CURRENT_USER.
    restorePredefinedKeys();
    RegDeleteTreeW(HKEY_CURRENT_USER, m_path.c_str());
}

bool CTestRegistrySandbox::adopt(const std::wstring& path)
{
    return redirectInto(path);
}
