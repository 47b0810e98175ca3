// Listing a key's subkeys and values against one handle and one plain loop of the
// platform's calls, at sizes growing by 8x and more, and the directory check of a name
// ending in "\" in a large folder against the attribute query that decides it.
#include "qmx_bench.h"

#include "qmx_test_registry_sandbox.h"
#include "qmx_test_temp_dir.h"

#include "qmx.h"

#include <string>

namespace
{
const wchar_t kParent[] = L"Software\\QmxBenchEnum";

// The plain loop a caller would write: one handle, a name buffer of the longest name.
DWORD rawCount(bool bSubKeys)
{
    qmx::CQMXRegKeyHandle key;
    RegOpenKeyExW(HKEY_CURRENT_USER, kParent, 0, KEY_READ, key.put());
    wchar_t szName[256];
    DWORD dwIndex = 0;
    // The call overwrites cchName with the length of the name it returned, so it is set back to
    // the full buffer size before each call; otherwise a longer name after a short one would end
    // the loop early with ERROR_MORE_DATA.
    for (DWORD cchName = 256;
         (bSubKeys ? RegEnumKeyExW(key.get(), dwIndex, szName, &cchName, nullptr, nullptr, nullptr, nullptr)
                   : RegEnumValueW(key.get(), dwIndex, szName, &cchName, nullptr, nullptr, nullptr, nullptr)) ==
         ERROR_SUCCESS;
         cchName = 256)
    {
        ++dwIndex;
    }
    return dwIndex;
}

// Adds subkeys or values up to iCount.
void grow(bool bSubKeys, int iFrom, int iCount)
{
    qmx::CQMXRegKeyHandle parent;
    RegCreateKeyExW(HKEY_CURRENT_USER, kParent, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, parent.put(), nullptr);
    // Entries below iFrom are already there: going from 1,000 to 8,000 adds only entry1000 to
    // entry7999.
    for (int i = iFrom; i < iCount; ++i)
    {
        const std::wstring name = L"entry" + std::to_wstring(i);
        if (bSubKeys)
        {
            qmx::CQMXRegKeyHandle child;
            RegCreateKeyExW(parent.get(), name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, child.put(), nullptr);
        }
        else
        {
            const DWORD dwValue = static_cast<DWORD>(i);
            RegSetValueExW(parent.get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue),
                           sizeof(dwValue));
        }
    }
}

// Each size is 8 times the last, so a listing that takes linear time keeps a steady ratio to the
// plain loop, while a quadratic one would take about 64 times as long per step.
void benchSubKeysAndValues()
{
    CQMXRegistryKey parent(HKEY_CURRENT_USER, CQMXWCharString(kParent), KEY_READ, false, 0);
    for (const bool bSubKeys : { true, false })
    {
        // Each pass starts from an empty key, which is what iCount = 0 relies on, and the values
        // are listed without the 64,000 subkeys of the first pass beside them.
        RegDeleteTreeW(HKEY_CURRENT_USER, kParent);
        int iCount = 0;
        for (const int iSize : { 1000, 8000, 64000 })
        {
            grow(bSubKeys, iCount, iSize);
            iCount = iSize;
            unsigned long ulListed = 0;
            const Measured measured = [&] {
                Measured best{ 1e9, 1e9 };
                for (int iRound = 0; iRound < 3; ++iRound)
                {
                    best.dFigure = std::min(best.dFigure, secondsPerCall(1, [&] {
                        // The list is built and destroyed inside the timed call, so its memory
                        // counts towards the figure. The count kept is that of the last round and
                        // should equal iSize.
                        CQMXRegistryNameList names;
                        bSubKeys ? parent.enumSubKeyNames(names) : parent.enumValueNames(names);
                        ulListed = names.getCount();
                    }));
                    best.dFloor = std::min(best.dFloor,
                                           secondsPerCall(1, [&] { rawCount(bSubKeys); }));
                }
                return best;
            }();
            std::printf("%s of %d: %.1f ms (one handle, one plain loop: %.1f ms; %.2fx; %lu listed)\n",
                        bSubKeys ? "enumSubKeyNames" : "enumValueNames", iSize, measured.dFigure * 1e3,
                        measured.dFloor * 1e3, measured.ratio(), ulListed);
        }
    }
    RegDeleteTreeW(HKEY_CURRENT_USER, kParent);
}

// The folder grows 16-fold between the two sizes, so a check that walked its files would show a
// rising ratio, while the attribute query does not list them.
void benchDirectoryCheck()
{
    CTestTempDir temp;
    const std::wstring folder = temp.file(L"many\\");
    CreateDirectoryW(folder.c_str(), nullptr);
    const CQMXWCharString name(folder.c_str());
    int iFiles = 0;
    for (const int iSize : { 1000, 16000 })
    {
        // iFiles carries over between sizes, so the second pass creates only f1000 to f15999;
        // CREATE_NEW would fail on a name that exists.
        for (; iFiles < iSize; ++iFiles)
        {
            const qmx::CQMXFileHandle file(CreateFileW((folder + L"f" + std::to_wstring(iFiles)).c_str(),
                                                       GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
        }
        const int kCalls = 200;
        // Volatile, so that the compiler cannot drop the results and the work behind them.
        volatile bool bSink = false;
        CQMXDirectory directory(name);
        const Measured measured = measure(kCalls, [&] { bSink = directory.isValidWindowsDirectory(name); }, [&] {
            const DWORD dwAttributes = GetFileAttributesW(folder.c_str());
            bSink = dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        });
        std::printf("isValidWindowsDirectory of a folder of %d files, its name ending in \"\\\": %.3f ms "
                    "(GetFileAttributesW: %.3f ms; %.2fx)\n",
                    iSize, measured.dFigure * 1e3, measured.dFloor * 1e3, measured.ratio());
    }
    // RemoveDirectoryW succeeds only on an empty folder, so all 16,000 files go first.
    for (int i = 0; i < iFiles; ++i)
    {
        DeleteFileW((folder + L"f" + std::to_wstring(i)).c_str());
    }
    RemoveDirectoryW(folder.c_str());
}
}

void benchEnumeration()
{
    // Must stand before the first registry call: it redirects this process's HKEY_CURRENT_USER
    // until the function returns, keeping the bulk creation and RegDeleteTreeW off the user's real
    // keys.
    CTestRegistrySandbox sandbox;
    benchSubKeysAndValues();
    benchDirectoryCheck();
}
