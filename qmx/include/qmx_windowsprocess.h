#pragma once

#include "qmx_log_exception.h"
#include "qmx_wchar_string.h"

#include <windows.h>

// Enables or disables one named privilege in an access token, by default the token of
// the running process. Every operation is traced under the class name "CQMXWindowsProcess".
class CQMXWindowsProcess
{
public:
    CQMXWindowsProcess();
    ~CQMXWindowsProcess();

    // Enables (bEnable) or disables the privilege named szPrivilege ("SeBackupPrivilege").
    // A non-null *phToken is the token to adjust: it needs TOKEN_ADJUST_PRIVILEGES and is
    // left open whatever the outcome. A null phToken or *phToken means the process token,
    // opened for this call and closed again before it returns (a failed close is logged,
    // not reported). True when the platform calls succeed: a privilege that the token does
    // not hold also gives true, unchanged. Each failing call writes one record.
    bool setPrivilege(const CQMXWCharString& szPrivilege, bool bEnable, HANDLE* phToken);

    // The same, also telling whether the call changed the privilege's state, so that
    // setPrivilege(szPrivilege, !bEnable, phToken) returns it to the state it had. A
    // caller-supplied token then also needs TOKEN_QUERY. bChanged is false on failure.
    bool setPrivilege(const CQMXWCharString& szPrivilege, bool bEnable, HANDLE* phToken, bool& bChanged);

private:
    // Both setPrivilege forms; pbChanged is null when the caller does not ask.
    bool adjust(const CQMXWCharString& szPrivilege, bool bEnable, HANDLE* phToken, bool* pbChanged);
};

// The records of the privilege calls: value the last error at the failure, ErrorCode, no
// class or method name, outputs 1, written at construction.

// "OpenProcessToken call failed for handle:GetCurrentProcess()"
class CQMXOpenProcessTokenException : public CQMXLogException1
{
public:
    CQMXOpenProcessTokenException(unsigned long ulErrorCode, const wchar_t* szSourceFile, unsigned long ulLine);
};

// "LookupPrivilegeValue call failed for privilege:<name>"
class CQMXLookupPrivilegeValueException : public CQMXLogException1
{
public:
    CQMXLookupPrivilegeValueException(const wchar_t* szPrivilege, unsigned long ulErrorCode,
                                      const wchar_t* szSourceFile, unsigned long ulLine);
};

// "AdjustTokenPrivileges call failed for handle:hToken"
class CQMXAdjustTokenPrivilegesException : public CQMXLogException1
{
public:
    CQMXAdjustTokenPrivilegesException(unsigned long ulErrorCode, const wchar_t* szSourceFile, unsigned long ulLine);
};
