/*
 * Finds the product's storage directory under the common application data folder and reads the
 * system type from policy. The location given to the constructor is checked only when
 * getStoragePath uses it to pick a directory name. That method then asks the shell for the parent
 * folder, appends the name and creates the directory if needed. Shell failures are thrown as
 * CQMXSIgetStoragePathException, which turns the result code into a readable reason.
 */
#include "qmx_systeminfo.h"

#include "qmx_call_frame.h"
#include "qmx_common_policy.h"
#include "qmx_directory.h"
#include "qmx_vendor.h"

#include <shlobj.h>
#include <strsafe.h>

#include <utility>

namespace
{
// The policy id under which getSystemType looks up the type.
const unsigned long kSystemTypeId = 8;
}

CQMXSIgetStoragePathException::CQMXSIgetStoragePathException(const wchar_t* szFolder, HRESULT hrResult,
                                                             const wchar_t* szSourceFile, unsigned long ulLine,
                                                             unsigned short usOutputs, bool bWriteNow,
                                                             bool bWriteOnDestroy)
    : CQMXLogException1(L"Unable to obtain Windows shell folder path for folder ( \"%s\" ).  %s",
                        static_cast<unsigned long>(hrResult), ErrorCode, L"CQMXSystemInfo", L"getStoragePath",
                        szSourceFile, ulLine, usOutputs, bWriteOnDestroy)
{
    // Large enough for the longest reason: "Shell folder error -2147483648." is 31 characters and
    // a terminator.
    wchar_t szReason[48];
    if (hrResult == 1 || hrResult == E_FAIL)
    {
        StringCchCopyW(szReason, ARRAYSIZE(szReason), L"Path does not exist.");
    }
    else if (hrResult == E_INVALIDARG)
    {
        StringCchCopyW(szReason, ARRAYSIZE(szReason), L"Shell folder does not exist.");
    }
    else
    {
        // Printed as a signed number, so failures show as negative: E_ACCESSDENIED, 0x80070005,
        // appears as -2147024891.
        StringCchPrintfW(szReason, ARRAYSIZE(szReason), L"Shell folder error %d.", static_cast<int>(hrResult));
    }
    formatMessage(orUnknown(szFolder), szReason);
    honourWriteNow(bWriteNow);
}

CQMXSystemInfo::CQMXSystemInfo(int nStorageLocation)
    : m_nStorageLocation(nStorageLocation)
{
    qmx::traced(QMX_SITE(L"CQMXSystemInfo", L"CQMXSystemInfo"), [] {});
}

CQMXSystemInfo::~CQMXSystemInfo()
{
    qmx::traced(QMX_SITE(L"CQMXSystemInfo", L"~CQMXSystemInfo"), [] {});
}

bool CQMXSystemInfo::getStoragePath(CQMXWCharString& strPath)
{
    return qmx::traced(QMX_SITE(L"CQMXSystemInfo", L"getStoragePath"), false, [&] {
        const wchar_t* const kDirectories[] = { qmx::kVendorName, qmx::kFamilyName };
        // Must come before the array is indexed: 0 picks the vendor name and 1 the family name,
        // and another value would read outside the two entries.
        if (m_nStorageLocation < 0 || m_nStorageLocation > 1)
        {
            throw CQMXBadArgException(L"m_nStorageLocation", L"names no storage directory", QMX_HERE, OutputText,
                                      true, false);
        }
        CQMXBuffer<unsigned short> folder(MAX_PATH + 1);
        // A function set in qmx::getFolderPath takes the place of the shell's own, so it must
        // honour the same contract, including a buffer of MAX_PATH characters.
        const qmx::PfnGetFolderPath pfnGetFolderPath = qmx::getFolderPath ? qmx::getFolderPath : SHGetFolderPathW;
        const HRESULT hrResult = pfnGetFolderPath(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT,
                                                  reinterpret_cast<wchar_t*>(folder.getBuffer()));
        if (hrResult < 0)
        {
            throw CQMXSIgetStoragePathException(L"SHGetFolderPath( CSIDL_COMMON_APPDATA ) failed", hrResult,
                                                QMX_HERE, OutputText, true, false);
        }
        // Checked appends: a path cut short would name the parent folder or another one.
        CQMXWCharString path(folder);
        if (!path.append(L"\\") || !path.append(kDirectories[m_nStorageLocation]) || !path.append(L"\\"))
        {
            return false;
        }
        // The result of the creation is not examined, so true from this method means that the path
        // was built, not that the directory exists.
        if (!CQMXDirectory(path).isValidDirectory())
        {
            CreateDirectoryW(path.getText(), nullptr);
        }
        // Assigned last, so strPath is untouched on the earlier returns. The path ends in a
        // backslash, and callers can append a file name directly.
        strPath = std::move(path);
        return true;
    });
}

// False means that no type was obtained, either because bNoLookup forbids the lookup or because
// the policy gave none; dwSystemType then keeps the caller's value.
bool CQMXSystemInfo::getSystemType(DWORD& dwSystemType, bool bNoLookup)
{
    return qmx::traced(QMX_SITE(L"CQMXSystemInfo", L"getSystemType"), false, [&] {
        if (bNoLookup)
        {
            return false;
        }
        unsigned long ulValue = 0;
        if (!CQMXCommonPolicy().getPolicy(kSystemTypeId, ulValue, false, CQMXWCharString()))
        {
            return false;
        }
        // Types 0 to 2 are accepted. A stored 3 is logged and reported as 0, still with true, so
        // callers never receive a type out of range.
        if (ulValue > 2)
        {
            CQMXLogWarning(L"Invalid system type specified in registry.");
            ulValue = 0;
        }
        dwSystemType = ulValue;
        return true;
    });
}
