#pragma once

#include <windows.h>

#include <string>

// Redirects HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT and HKEY_USERS of
// this process into a fresh scratch key below the real
// HKEY_CURRENT_USER\Software\QmxTestSandbox, and deletes that key again on destruction,
// so tests never touch the real registry and can run in parallel.
class CTestRegistrySandbox
{
public:
    CTestRegistrySandbox();
    CTestRegistrySandbox(const CTestRegistrySandbox&) = delete;
    CTestRegistrySandbox& operator=(const CTestRegistrySandbox&) = delete;
    ~CTestRegistrySandbox();

    bool active() const { return m_bActive; }
    // The scratch key's path below the real HKEY_CURRENT_USER, for child processes.
    const std::wstring& path() const { return m_path; }

    // Redirects this process into an existing sandbox made by another process.
    static bool adopt(const std::wstring& path);

private:
    std::wstring m_path;
    bool m_bActive = false;
};
