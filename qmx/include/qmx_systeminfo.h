#pragma once

#include "qmx_log_exception.h"
#include "qmx_wchar_string.h"

#include <windows.h>

namespace qmx
{
// The shell's folder query; tests replace it to see how failures are reported.
using PfnGetFolderPath = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
inline PfnGetFolderPath getFolderPath = nullptr;  // null: SHGetFolderPathW
}

// The machine's configured system type (0, 1 or 2; it selects the brand of the resource
// DLLs) and the product family's data directory under the common application-data
// folder. Traced under "CQMXSystemInfo".
class CQMXSystemInfo
{
public:
    // 0 names the directory "Brisko", 1 "Orchardpoint".
    explicit CQMXSystemInfo(int nStorageLocation);
    ~CQMXSystemInfo();

    // "<common application data>\<directory>\" with its trailing backslash; the last
    // level is created when it does not exist (whether that succeeds is not checked).
    // A failing folder query writes a CQMXSIgetStoragePathException; strPath is then
    // untouched. Any other location than 0 and 1 is refused as a bad argument.
    virtual bool getStoragePath(CQMXWCharString& strPath);

    // "SystemType" of the common policy, 0 when nothing is configured. A value other
    // than 0, 1 or 2 gives 0 and a warning. With bNoLookup: false at once.
    bool getSystemType(DWORD& dwSystemType, bool bNoLookup);

private:
    int m_nStorageLocation;
};

// "Unable to obtain Windows shell folder path for folder ( "<folder>" ).  <reason>" with
// the query's result code; written at construction.
class CQMXSIgetStoragePathException : public CQMXLogException1
{
public:
    CQMXSIgetStoragePathException(const wchar_t* szFolder, HRESULT hrResult, const wchar_t* szSourceFile,
                                  unsigned long ulLine, unsigned short usOutputs, bool bWriteNow,
                                  bool bWriteOnDestroy);
};
