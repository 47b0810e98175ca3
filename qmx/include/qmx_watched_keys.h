#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qmx
{
// One value of a key as it was stored when it was read: all its bytes, or why it could
// not be read.
class CQMXStoredValue
{
public:
    // A value of a key that does not exist.
    CQMXStoredValue() = default;
    // Reads the whole value of the key open for reading; a null key does not exist.
    CQMXStoredValue(HKEY hKey, const wchar_t* szName);

    bool keyExists() const { return m_bKeyExists; }

    // As RegQueryValueExW of the open key reads the value with cbData bytes of room at
    // pData (null: the size only): ERROR_SUCCESS with the bytes and their count,
    // ERROR_MORE_DATA with the count needed, or the status of the failed query. Like the
    // platform, a text whose bytes do not end in a zero unit gets one after them when the
    // room has space for it, not counted.
    LSTATUS query(void* pData, DWORD& cbData) const;

private:
    bool m_bKeyExists = false;
    LSTATUS m_lStatus = ERROR_FILE_NOT_FOUND;
    DWORD m_dwType = REG_NONE;
    std::vector<BYTE> m_data;
};

// A set of registry keys below HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER that are kept
// under change notifications, so that what was read from a key needs reading again only
// after a notification on it fired. A key that exists is kept open for reading, with its
// values watched and its parent's subkey names (its deletion, as a watch on the key itself
// is not signalled when the key is deleted). A key that does not exist has the names of
// its deepest existing ancestor watched (the next level's creation) and those of that
// ancestor's parent (the ancestor's deletion). Values written below a watched key or in
// any other key do not count as its changes (a key made or deleted beside it may).
//
// Keys are opened through the roots of the moment: a root redirected or restored
// (RegOverridePredefKey) counts as a change of every key below it, seen by a notification
// on the predefined root itself, which the redirection closes. A key that cannot be
// watched (a notification refused, access denied on the way to it) counts as changed at
// every test, so it is opened afresh each time.
//
// Not synchronised: const operations may run together, the others need the set alone.
class CQMXWatchedKeys
{
public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    CQMXWatchedKeys();
    CQMXWatchedKeys(const CQMXWatchedKeys&) = delete;
    CQMXWatchedKeys& operator=(const CQMXWatchedKeys&) = delete;
    ~CQMXWatchedKeys();

    // Whether the key can be watched: the root is HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER
    // and the path is key names of 1 to 255 characters separated by single backslashes.
    static bool canWatch(HKEY hRoot, const wchar_t* szPath);

    // The index of the key added with this root and path (spelled the same), or npos.
    size_t find(HKEY hRoot, std::wstring_view path) const;
    // Adds a key that canWatch, opens it and arms its notifications; its index. Throws
    // std::bad_alloc when memory runs out.
    size_t add(HKEY hRoot, std::wstring_view path);

    // The key as it stood at its last refresh, open with KEY_READ; null when it did not
    // exist or could not be opened.
    HKEY key(size_t index) const;

    // Whether any key may have changed since its last refresh: one wait on all the
    // notifications' events.
    bool anyChanged() const;
    // Opens again and watches again every key that may have changed; their indices.
    // Throws std::bad_alloc when memory runs out.
    std::vector<size_t> refreshChanged();
    // Counts the key as changed, for a write this process made to it.
    void invalidate(size_t index);

private:
    class CKey;
    class CRootWatch;

    // The process's watch of HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER, shared by every set.
    static CRootWatch& rootWatch(HKEY hRoot);

    std::vector<std::unique_ptr<CKey>> m_keys;
    std::map<HKEY, std::map<std::wstring, size_t, std::less<>>> m_index;
    // The watches of the roots the keys lie below.
    std::vector<CRootWatch*> m_roots;
    // Every event to wait on: the roots' first, then the keys' in index order.
    std::vector<HANDLE> m_events;
};
}
