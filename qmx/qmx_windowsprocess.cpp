/*
 * Switches one named privilege on or off in an access token, either the caller's or the one of the
 * current process opened for the call. Both public overloads run adjust() inside a trace; the one
 * with bChanged also asks Windows for the previous state, to tell a real change from a request
 * that altered nothing. A Windows call that fails is turned into an exception that carries its
 * error code. A token opened here is held by a local guard, so it is closed on the exception paths
 * too.
 */
#include "qmx_windowsprocess.h"

#include "qmx_call_frame.h"
#include "qmx_handles.h"

#define QMX_PROCESS_SITE(szMethodName) QMX_SITE(L"CQMXWindowsProcess", szMethodName)

namespace
{
// The process token opened for one call. Closed when the call ends, however it ends; a
// failed close is logged as a warning about "hLocalToken".
class COwnToken
{
public:
    COwnToken() = default;
    // Not copyable, because two guards with the same handle would close it twice.
    COwnToken(const COwnToken&) = delete;
    COwnToken& operator=(const COwnToken&) = delete;
    ~COwnToken()
    {
        const DWORD dwError = m_token.close();
        if (dwError != ERROR_SUCCESS)
        {
            // The warning is constructed but not thrown. This destructor may run while another
            // exception is unwinding, and an exception that left it would end the program.
            CCloseHandleWarning(L"hLocalToken", dwError, QMX_HERE, OutputText, true);
        }
    }

    // Filled through put() in adjust(). It stays empty when the caller brings a token.
    qmx::CQMXKernelHandle m_token;
};
}

CQMXWindowsProcess::CQMXWindowsProcess()
{
    qmx::traced(QMX_PROCESS_SITE(L"Constructor"), [] {});
}

CQMXWindowsProcess::~CQMXWindowsProcess()
{
    qmx::traced(QMX_PROCESS_SITE(L"Destructor ~CQMXWindowsProcess"), [] {});
}

// phToken may be null or point to a null handle; both select the token of the current process.
// This overload does not ask for the previous state.
bool CQMXWindowsProcess::setPrivilege(const CQMXWCharString& szPrivilege, bool bEnable, HANDLE* phToken)
{
    return qmx::traced(QMX_PROCESS_SITE(L"setPrivilege"), false,
                       [&] { return adjust(szPrivilege, bEnable, phToken, nullptr); });
}

bool CQMXWindowsProcess::setPrivilege(const CQMXWCharString& szPrivilege, bool bEnable, HANDLE* phToken,
                                      bool& bChanged)
{
    // Cleared before the work starts, so a failure on the way leaves it false.
    bChanged = false;
    return qmx::traced(QMX_PROCESS_SITE(L"setPrivilege"), false,
                       [&] { return adjust(szPrivilege, bEnable, phToken, &bChanged); });
}

// Finds the token, looks up the privilege's LUID and applies the new state, in that order.
// pbChanged may be null; it decides both the access asked for and whether the previous state is
// fetched.
bool CQMXWindowsProcess::adjust(const CQMXWCharString& szPrivilege, bool bEnable, HANDLE* phToken,
                                bool* pbChanged)
{
    COwnToken ownToken;
    // The caller's handle is used but not stored in ownToken, so it stays open and remains the
    // caller's to close.
    HANDLE hToken = phToken != nullptr ? *phToken : nullptr;
    if (hToken == nullptr)
    {
        // Windows needs TOKEN_QUERY to return the previous state. A caller that passes its own
        // token together with bChanged must have opened it with both rights.
        const DWORD dwAccess = TOKEN_ADJUST_PRIVILEGES | (pbChanged != nullptr ? TOKEN_QUERY : 0);
        if (!OpenProcessToken(GetCurrentProcess(), dwAccess, ownToken.m_token.put()))
        {
            throw CQMXOpenProcessTokenException(GetLastError(), QMX_HERE);
        }
        hToken = ownToken.m_token.get();
    }

    TOKEN_PRIVILEGES request = {};
    // TOKEN_PRIVILEGES has room for one entry as declared, so sizeof(request) covers the whole
    // list.
    request.PrivilegeCount = 1;
    // Attributes of 0 disable the privilege but leave it in the token, so a later call can enable
    // it again.
    request.Privileges[0].Attributes = bEnable ? SE_PRIVILEGE_ENABLED : 0;
    // An empty name is looked up as the empty text, which names no privilege.
    if (!LookupPrivilegeValueW(nullptr, szPrivilege.isValid() ? szPrivilege.getText() : L"",
                               &request.Privileges[0].Luid))
    {
        throw CQMXLookupPrivilegeValueException(szPrivilege.getText(), GetLastError(), QMX_HERE);
    }

    // The previous state lists the privilege when the token holds it; some platforms list
    // it even when its state did not change, so the attributes decide.
    TOKEN_PRIVILEGES previous = {};
    // Room for one entry is enough, because the request names a single privilege and the previous
    // state lists no others.
    DWORD cbPrevious = sizeof(previous);
    if (!AdjustTokenPrivileges(hToken, FALSE, &request, sizeof(request),
                               pbChanged != nullptr ? &previous : nullptr,
                               pbChanged != nullptr ? &cbPrevious : nullptr))
    {
        throw CQMXAdjustTokenPrivilegesException(GetLastError(), QMX_HERE);
    }
    if (pbChanged != nullptr)
    {
        // Enabling a privilege that was off finds attributes 0, so false != true reports a change;
        // if it was already on, true != true reports none. When the token does not hold it,
        // PrivilegeCount is 0 and the zeroed entry is read harmlessly, with no change reported.
        const bool bWasEnabled = (previous.Privileges[0].Attributes & SE_PRIVILEGE_ENABLED) != 0;
        *pbChanged = previous.PrivilegeCount == 1 && bWasEnabled != bEnable;
    }
    return true;
}

CQMXOpenProcessTokenException::CQMXOpenProcessTokenException(unsigned long ulErrorCode,
                                                             const wchar_t* szSourceFile, unsigned long ulLine)
    : CQMXLogException1(L"OpenProcessToken call failed for handle:%s", ulErrorCode, ErrorCode, nullptr, nullptr,
                        szSourceFile, ulLine, OutputText, false)
{
    // The record shows this text in place of a handle value, as no token was obtained.
    formatMessage(L"GetCurrentProcess()");
    honourWriteNow(true);
}

CQMXLookupPrivilegeValueException::CQMXLookupPrivilegeValueException(const wchar_t* szPrivilege,
                                                                     unsigned long ulErrorCode,
                                                                     const wchar_t* szSourceFile,
                                                                     unsigned long ulLine)
    : CQMXLogException1(L"LookupPrivilegeValue call failed for privilege:%s", ulErrorCode, ErrorCode, nullptr,
                        nullptr, szSourceFile, ulLine, OutputText, false)
{
    formatMessage(orUnknown(szPrivilege));
    honourWriteNow(true);
}

// The message names the variable, not its value, so the record does not tell a caller's token from
// one opened by adjust().
CQMXAdjustTokenPrivilegesException::CQMXAdjustTokenPrivilegesException(unsigned long ulErrorCode,
                                                                       const wchar_t* szSourceFile,
                                                                       unsigned long ulLine)
    : CQMXLogException1(L"AdjustTokenPrivileges call failed for handle:%s", ulErrorCode, ErrorCode, nullptr,
                        nullptr, szSourceFile, ulLine, OutputText, false)
{
    formatMessage(L"hToken");
    honourWriteNow(true);
}
