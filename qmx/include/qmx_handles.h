#pragma once

#include <windows.h>

#include <utility>

// One small move-only owner per kind of platform handle. Each closes its handle in its
// destructor; close() closes it earlier and reports the platform's error code, keeping
// the handle when the close fails so that a later close (at the latest the destructor's)
// tries again. Code that must report a failed close calls close() itself.
namespace qmx
{
template <typename Traits>
class CQMXHandle
{
public:
    using Type = typename Traits::Type;

    CQMXHandle() noexcept = default;
    explicit CQMXHandle(Type handle) noexcept : m_handle(handle) {}
    CQMXHandle(CQMXHandle&& other) noexcept : m_handle(other.release()) {}
    CQMXHandle& operator=(CQMXHandle&& other) noexcept
    {
        if (this != &other)
        {
            reset(other.release());
        }
        return *this;
    }
    CQMXHandle(const CQMXHandle&) = delete;
    CQMXHandle& operator=(const CQMXHandle&) = delete;
    ~CQMXHandle() { close(); }

    bool valid() const noexcept { return m_handle != Traits::invalid(); }
    explicit operator bool() const noexcept { return valid(); }
    Type get() const noexcept { return m_handle; }

    // Closes any handle held and gives the address of the empty slot, for the platform
    // calls that return a handle through a pointer.
    Type* put() noexcept
    {
        reset();
        return &m_handle;
    }

    // Gives up ownership without closing.
    Type release() noexcept { return std::exchange(m_handle, Traits::invalid()); }

    // Closes any handle held, then owns the new one.
    void reset(Type handle = Traits::invalid()) noexcept
    {
        close();
        m_handle = handle;
    }

    // ERROR_SUCCESS when nothing is held or the close succeeded.
    DWORD close() noexcept
    {
        if (!valid())
        {
            return ERROR_SUCCESS;
        }
        const DWORD dwError = Traits::close(m_handle);
        if (dwError == ERROR_SUCCESS)
        {
            m_handle = Traits::invalid();
        }
        return dwError;
    }

private:
    Type m_handle = Traits::invalid();
};

// Lets a module go: a picture DLL's mapping that the library's loaders share
// (qmx_trusted_modules.h) goes with its last holder, any other module is freed with
// FreeLibrary.
DWORD releaseModule(HMODULE hModule) noexcept;

namespace handle_traits
{
inline DWORD lastErrorUnless(BOOL bClosed) noexcept
{
    return bClosed ? ERROR_SUCCESS : GetLastError();
}

struct RegistryKey
{
    using Type = HKEY;
    static Type invalid() noexcept { return nullptr; }
    static DWORD close(Type hKey) noexcept { return static_cast<DWORD>(RegCloseKey(hKey)); }
};

// Kernel objects whose "no handle" is null: processes, threads, tokens, events, file
// mappings.
struct Kernel
{
    using Type = HANDLE;
    static Type invalid() noexcept { return nullptr; }
    static DWORD close(Type hObject) noexcept { return lastErrorUnless(CloseHandle(hObject)); }
};

// Files, whose "no handle" is INVALID_HANDLE_VALUE.
struct File
{
    using Type = HANDLE;
    static Type invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static DWORD close(Type hFile) noexcept { return lastErrorUnless(CloseHandle(hFile)); }
};

struct Find
{
    using Type = HANDLE;
    static Type invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static DWORD close(Type hFind) noexcept { return lastErrorUnless(FindClose(hFind)); }
};

struct Module
{
    using Type = HMODULE;
    static Type invalid() noexcept { return nullptr; }
    static DWORD close(Type hModule) noexcept { return releaseModule(hModule); }
};

// Views of a file mapping: the address MapViewOfFile gave.
struct MappedView
{
    using Type = void*;
    static Type invalid() noexcept { return nullptr; }
    static DWORD close(Type pView) noexcept { return lastErrorUnless(UnmapViewOfFile(pView)); }
};

// Fonts, bitmaps, brushes, pens. DeleteObject sets no last error.
struct GdiObject
{
    using Type = HGDIOBJ;
    static Type invalid() noexcept { return nullptr; }
    static DWORD close(Type hObject) noexcept
    {
        return DeleteObject(hObject) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
    }
};

// Memory device contexts (CreateCompatibleDC).
struct MemoryDC
{
    using Type = HDC;
    static Type invalid() noexcept { return nullptr; }
    static DWORD close(Type hDC) noexcept { return DeleteDC(hDC) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE; }
};
}

using CQMXRegKeyHandle = CQMXHandle<handle_traits::RegistryKey>;
using CQMXKernelHandle = CQMXHandle<handle_traits::Kernel>;
using CQMXFileHandle = CQMXHandle<handle_traits::File>;
using CQMXFindHandle = CQMXHandle<handle_traits::Find>;
using CQMXModuleHandle = CQMXHandle<handle_traits::Module>;
using CQMXViewHandle = CQMXHandle<handle_traits::MappedView>;
using CQMXGdiHandle = CQMXHandle<handle_traits::GdiObject>;
using CQMXMemoryDCHandle = CQMXHandle<handle_traits::MemoryDC>;
}
