#include "qmx_trusted_modules.h"

#include <cwctype>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace
{
// A code DLL's own imports come from its folder and the system folder only.
const DWORD kCodeFlags = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;
const DWORD kPictureFlags = LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE;

bool isFullPath(const wchar_t* szName)
{
    const bool bDrive = iswalpha(szName[0]) && szName[1] == L':' && (szName[2] == L'\\' || szName[2] == L'/');
    const bool bNetwork = szName[0] == L'\\' && szName[1] == L'\\';
    return bDrive || bNetwork;
}

// The file the platform says a module is; empty when it cannot be read.
std::wstring fileOf(HMODULE hModule)
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;)
    {
        const DWORD dwLength = GetModuleFileNameW(hModule, path.data(), static_cast<DWORD>(path.size()));
        if (dwLength < path.size())
        {
            path.resize(dwLength);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// The folder of a module's file, with a trailing backslash; empty when it cannot be read.
std::wstring folderOf(HMODULE hModule)
{
    const std::wstring file = fileOf(hModule);
    return file.substr(0, file.rfind(L'\\') + 1);
}

// A code DLL loaded from a full path, with the file the platform says it is.
HMODULE loadCode(const std::wstring& path, CQMXWCharString& strLoadedFrom)
{
    qmx::CQMXModuleHandle module(LoadLibraryExW(path.c_str(), nullptr, kCodeFlags));
    if (module)
    {
        strLoadedFrom = fileOf(module.get()).c_str();
    }
    return module.release();
}

// The module whose code this is: the program, or the DLL the library is built into.
HMODULE libraryModule()
{
    HMODULE hModule = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&libraryModule), &hModule);
    return hModule;
}

// The system folder with a trailing backslash; empty when it cannot be read.
std::wstring systemFolder()
{
    std::wstring folder(MAX_PATH, L'\0');
    const UINT uLength = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    if (uLength == 0 || uLength >= folder.size())
    {
        return std::wstring();
    }
    folder.resize(uLength);
    return folder + L'\\';
}

// The files that may hold strName, in the order they are tried.
std::vector<std::wstring> candidates(const wchar_t* szName)
{
    if (isFullPath(szName))
    {
        return { szName };
    }
    std::vector<std::wstring> files;
    for (const std::wstring& folder : { folderOf(libraryModule()), folderOf(nullptr), systemFolder() })
    {
        if (!folder.empty())
        {
            const std::wstring file = folder + szName;
            if (files.empty() || CompareStringOrdinal(file.c_str(), -1, files.back().c_str(), -1, TRUE) != CSTR_EQUAL)
            {
                files.push_back(file);
            }
        }
    }
    return files;
}

bool sameFile(const WIN32_FILE_ATTRIBUTE_DATA& a, const WIN32_FILE_ATTRIBUTE_DATA& b)
{
    return CompareFileTime(&a.ftLastWriteTime, &b.ftLastWriteTime) == 0 &&
           CompareFileTime(&a.ftCreationTime, &b.ftCreationTime) == 0 && a.nFileSizeHigh == b.nFileSizeHigh &&
           a.nFileSizeLow == b.nFileSizeLow;
}

// The picture DLLs mapped in this module, each shared by its holders. Mapping a file as
// an image resource is the costly part of loading a product picture (about a
// millisecond under Wine), so a file is mapped once while anyone holds it.
class CPictureModules
{
public:
    // The mapping of the file at path, whose attributes were just read: a share of the
    // mapping held already when the file is the same, a new mapping otherwise. Null, with
    // the platform's last error, when it cannot be mapped.
    HMODULE acquire(const std::wstring& path, const WIN32_FILE_ATTRIBUTE_DATA& file)
    {
        {
            const CExclusive lock(m_lock);
            if (CEntry* pEntry = find(path, file))
            {
                ++pEntry->cHolders;
                return pEntry->hModule;
            }
        }
        // Mapped outside the lock: the platform's loader lock is never taken inside ours.
        qmx::CQMXModuleHandle mapped(LoadLibraryExW(path.c_str(), nullptr, kPictureFlags));
        if (!mapped)
        {
            return nullptr;
        }
        const CExclusive lock(m_lock);
        // Another thread may have mapped the same file meanwhile; ours is then unmapped.
        if (CEntry* pEntry = find(path, file))
        {
            ++pEntry->cHolders;
            return pEntry->hModule;
        }
        m_entries.push_back({ path, file, mapped.get(), 1 });
        return mapped.release();
    }

    // Whether the module is a shared mapping; if so, one holder's share is given back.
    // True with bLast when that was the last share: the caller then unmaps it.
    bool release(HMODULE hModule, bool& bLast) noexcept
    {
        const CExclusive lock(m_lock);
        auto entry = m_entries.begin();
        while (entry != m_entries.end() && entry->hModule != hModule)
        {
            ++entry;
        }
        if (entry == m_entries.end())
        {
            return false;
        }
        bLast = --entry->cHolders == 0;
        if (bLast)
        {
            m_entries.erase(entry);
        }
        return true;
    }

private:
    struct CEntry
    {
        std::wstring path;
        WIN32_FILE_ATTRIBUTE_DATA file;
        HMODULE hModule;
        unsigned long cHolders;
    };

    class CExclusive
    {
    public:
        explicit CExclusive(SRWLOCK& lock) : m_lock(lock) { AcquireSRWLockExclusive(&m_lock); }
        ~CExclusive() { ReleaseSRWLockExclusive(&m_lock); }
        CExclusive(const CExclusive&) = delete;
        CExclusive& operator=(const CExclusive&) = delete;

    private:
        SRWLOCK& m_lock;
    };

    CEntry* find(const std::wstring& path, const WIN32_FILE_ATTRIBUTE_DATA& file)
    {
        for (CEntry& entry : m_entries)
        {
            if (sameFile(entry.file, file) &&
                CompareStringOrdinal(entry.path.c_str(), -1, path.c_str(), -1, TRUE) == CSTR_EQUAL)
            {
                return &entry;
            }
        }
        return nullptr;
    }

    SRWLOCK m_lock = SRWLOCK_INIT;
    std::vector<CEntry> m_entries;
};

// Built in place and never destroyed, so that a loader destroyed while the module ends
// still finds it.
CPictureModules& pictureModules()
{
    alignas(CPictureModules) static unsigned char s_storage[sizeof(CPictureModules)];
    static CPictureModules* const s_pModules = new (s_storage) CPictureModules;
    return *s_pModules;
}
}

HMODULE qmx::loadTrustedModule(const CQMXWCharString& strName, ModuleUse use, CQMXWCharString& strLoadedFrom)
{
    const wchar_t* const szName = strName.isValid() ? strName.getText() : L"";
    for (const std::wstring& path : candidates(szName))
    {
        WIN32_FILE_ATTRIBUTE_DATA file{};
        if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &file) ||
            (file.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        {
            continue;
        }
        if (use == ModuleUse::Code)
        {
            return loadCode(path, strLoadedFrom);
        }
        // Copied first, so that nothing can fail once the module is mapped.
        CQMXWCharString strPath(path.c_str());
        const HMODULE hModule = pictureModules().acquire(path, file);
        if (hModule != nullptr)
        {
            strLoadedFrom = std::move(strPath);
        }
        return hModule;
    }
    SetLastError(use == ModuleUse::Code ? ERROR_MOD_NOT_FOUND : ERROR_FILE_NOT_FOUND);
    return nullptr;
}

HMODULE qmx::loadSystemModule(const wchar_t* szName, CQMXWCharString& strLoadedFrom)
{
    const std::wstring folder = systemFolder();
    if (folder.empty())
    {
        return nullptr;
    }
    return loadCode(folder + szName, strLoadedFrom);
}

void qmx::noteLoaded(const CQMXTraceNote& note, const CQMXWCharString& strFile) noexcept
{
    // The note only tells the trace which file was used: without memory for its text (the
    // failure is written as its record) the load stands and the note is left out.
    try
    {
        const CQMXWCharString strNote = CQMXWCharString(L"Loaded ") + strFile;
        if (strNote.isValid())
        {
            note.set(strNote.getText());
        }
    }
    catch (...)
    {
    }
}

DWORD qmx::releaseModule(HMODULE hModule) noexcept
{
    bool bLast = true;
    if (pictureModules().release(hModule, bLast) && !bLast)
    {
        return ERROR_SUCCESS;
    }
    // Unmapped outside the lock, as it was mapped.
    return handle_traits::lastErrorUnless(FreeLibrary(hModule));
}
