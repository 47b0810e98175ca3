#pragma once

#include "qmx_call_frame.h"

#include <windows.h>

namespace qmx
{
// Where CQMXWindowsOSInfo reads the Windows version from. Tests replace it to make the
// read fail, and put the saved function back afterwards.
inline BOOL(WINAPI* getVersionEx)(LPOSVERSIONINFOW pInfo) = GetVersionExW;
}

// What the system needs to know about the running Windows, gathered once by the
// constructor. Every operation is traced under the class name "CQMXWindowsOSInfo"; the
// accessors are plain reads of what the constructor found.
class CQMXWindowsOSInfo
{
public:
    // Performs every query. A query that fails leaves its answer false or 0. Throws
    // CQMXWindowsOSInfoInitNeededException, after writing it, when the version cannot be
    // read with either size of the version structure.
    CQMXWindowsOSInfo();
    ~CQMXWindowsOSInfo();

    // Asks the shell's IsOS (ordinal 437 of "shlwapi.dll", loaded from the system folder
    // and nowhere else). True, with the answer in *pbResult, when the function could be
    // called; false when the library or the function is missing, *pbResult untouched.
    bool performOSQueryFunction(DWORD dwQuery, bool* pbResult);
    // True in the pre-boot environment: the variable "QMXDrive" has a non-empty value.
    bool performPECheck();

    bool isPE() const { return m_bIsPE; }
    // IsOS(OS_XPORGREATER), and IsOS(37), asked only when the first could be asked.
    bool isXPOrGreater() const { return m_bXPOrGreater; }
    bool getOSQuery37() const { return m_bOSQuery37; }
    // The service pack major number, from "CSDVersion" under
    // HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Windows.
    DWORD getServicePack() const { return m_dwServicePack; }
    // major + minor / 10: 6.1 for version 6.1.
    double getVersion() const { return m_dVersion; }

private:
    // Reads the version into m_dVersion; false when neither structure size is accepted.
    bool readVersion();

    bool m_bXPOrGreater = false;
    bool m_bOSQuery37 = false;
    bool m_bIsPE = false;
    DWORD m_dwServicePack = 0;
    double m_dVersion = 0.0;
};

// "CQMXWindowsOSInfo construction failed. Cannot call member functions."
class CQMXWindowsOSInfoInitNeededException : public CQMXLogException1
{
public:
    explicit CQMXWindowsOSInfoInitNeededException(const CQMXCallSite& site);
};
