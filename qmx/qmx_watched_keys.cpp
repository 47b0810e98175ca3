#include "qmx_watched_keys.h"

#include "qmx_handles.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace qmx
{
namespace
{
const size_t kMaxNameLength = 255;
const size_t kWaitFailed = CQMXWatchedKeys::npos - 1;

// Opens a key; the owner holds nothing after a failure.
LSTATUS openKey(HKEY hParent, const wchar_t* szPath, REGSAM samDesired, CQMXRegKeyHandle& key)
{
    const LSTATUS lStatus = RegOpenKeyExW(hParent, szPath, 0, samDesired, key.put());
    if (lStatus != ERROR_SUCCESS)
    {
        key.release();
    }
    return lStatus;
}

// The index of the first signalled event, npos when none is, kWaitFailed when the wait failed.
size_t firstSignalled(const HANDLE* pEvents, size_t cEvents)
{
    for (size_t iFirst = 0; iFirst < cEvents; iFirst += MAXIMUM_WAIT_OBJECTS)
    {
        const DWORD cChunk = static_cast<DWORD>(std::min<size_t>(cEvents - iFirst, MAXIMUM_WAIT_OBJECTS));
        const DWORD dwResult = WaitForMultipleObjects(cChunk, pEvents + iFirst, FALSE, 0);
        if (dwResult < WAIT_OBJECT_0 + cChunk)
        {
            return iFirst + (dwResult - WAIT_OBJECT_0);
        }
        if (dwResult != WAIT_TIMEOUT)
        {
            return kWaitFailed;
        }
    }
    return CQMXWatchedKeys::npos;
}
}

CQMXStoredValue::CQMXStoredValue(HKEY hKey, const wchar_t* szName) : m_bKeyExists(hKey != nullptr)
{
    if (!m_bKeyExists)
    {
        return;
    }
    m_data.resize(512);
    for (;;)
    {
        DWORD cbData = static_cast<DWORD>(m_data.size());
        m_lStatus = RegQueryValueExW(hKey, szName, nullptr, &m_dwType, m_data.data(), &cbData);
        // The value may have grown between the two queries: asked again with the new size.
        if (m_lStatus == ERROR_MORE_DATA && cbData > m_data.size())
        {
            m_data.resize(cbData);
            continue;
        }
        m_data.resize(m_lStatus == ERROR_SUCCESS ? cbData : 0);
        return;
    }
}

LSTATUS CQMXStoredValue::query(void* pData, DWORD& cbData) const
{
    if (m_lStatus != ERROR_SUCCESS)
    {
        return m_lStatus;
    }
    const DWORD cbRoom = cbData;
    cbData = static_cast<DWORD>(m_data.size());
    if (pData == nullptr)
    {
        return ERROR_SUCCESS;
    }
    if (m_data.size() > cbRoom)
    {
        return ERROR_MORE_DATA;
    }
    if (m_data.empty())
    {
        return ERROR_SUCCESS;
    }
    std::memcpy(pData, m_data.data(), m_data.size());
    const bool bText = m_dwType == REG_SZ || m_dwType == REG_EXPAND_SZ || m_dwType == REG_MULTI_SZ;
    const size_t cbSize = m_data.size();
    if (bText && cbSize >= sizeof(wchar_t) && cbSize + sizeof(wchar_t) <= cbRoom &&
        (m_data[cbSize - 2] != 0 || m_data[cbSize - 1] != 0))
    {
        std::memset(static_cast<BYTE*>(pData) + cbSize, 0, sizeof(wchar_t));
    }
    return ERROR_SUCCESS;
}

// The watch of a predefined root: a notification on the root's own handle, which a
// redirection of the root closes, and closing a watched handle signals its event. It
// also reports the root's subkeys being created or deleted, which stands in for the
// watches of keys whose first level is missing. Each time it fired counts a new
// generation of the root, so that every set of keys below it knows its keys are stale.
class CQMXWatchedKeys::CRootWatch
{
public:
    explicit CRootWatch(HKEY hRoot) noexcept : m_hRoot(hRoot) {}

    HANDLE event() const { return m_changed.get(); }

    // The generation the keys below the root were opened in; 0 while the root cannot be
    // watched. Arms the watch when it is not armed.
    unsigned long generation()
    {
        if (m_ulGeneration == 0)
        {
            AcquireSRWLockExclusive(&m_lock);
            if (m_ulGeneration == 0 && watch())
            {
                m_ulGeneration = nextGeneration();
            }
            ReleaseSRWLockExclusive(&m_lock);
        }
        return m_ulGeneration;
    }

    // The generation as it stands, without arming anything.
    unsigned long current() const { return m_ulGeneration; }

    // After the event fired: a new generation, and the watch armed again.
    void renew()
    {
        AcquireSRWLockExclusive(&m_lock);
        if (WaitForSingleObject(m_changed.get(), 0) == WAIT_OBJECT_0)
        {
            // Counted before the event is reset: whoever sees the event reset sees the
            // new generation too.
            m_ulGeneration = nextGeneration();
            ResetEvent(m_changed.get());
            if (!watch())
            {
                m_ulGeneration = 0;
            }
        }
        ReleaseSRWLockExclusive(&m_lock);
    }

private:
    bool watch()
    {
        return m_changed.valid() &&
               RegNotifyChangeKeyValue(m_hRoot, FALSE, REG_NOTIFY_CHANGE_NAME, m_changed.get(), TRUE) ==
                   ERROR_SUCCESS;
    }

    unsigned long nextGeneration()
    {
        if (++m_ulCount == 0)
        {
            ++m_ulCount;
        }
        return m_ulCount;
    }

    SRWLOCK m_lock = SRWLOCK_INIT;
    const HKEY m_hRoot;
    const CQMXKernelHandle m_changed{ CreateEventW(nullptr, TRUE, FALSE, nullptr) };
    std::atomic<unsigned long> m_ulGeneration{ 0 };
    unsigned long m_ulCount = 0;
};

// One watched key: its path's levels, the handles holding its notifications, and one
// event they all signal.
class CQMXWatchedKeys::CKey
{
public:
    // Throws std::bad_alloc when memory or the event cannot be had.
    CKey(HKEY hRoot, std::wstring_view path, CRootWatch& root) : m_hRoot(hRoot), m_path(path), m_root(root)
    {
        if (!m_changed.valid())
        {
            throw std::bad_alloc();
        }
        // Level i (1 to n) has the name m_names[i - 1]; the ancestors, levels 1 to n - 1,
        // have the paths m_ancestors[level - 1].
        for (size_t iStart = 0;;)
        {
            const size_t iEnd = std::min(path.find(L'\\', iStart), path.size());
            m_names.emplace_back(path.substr(iStart, iEnd - iStart));
            if (iEnd == path.size())
            {
                break;
            }
            m_ancestors.emplace_back(path.substr(0, iEnd));
            iStart = iEnd + 1;
        }
    }

    HANDLE event() const { return m_changed.get(); }
    HKEY key() const { return m_key.get(); }

    // Changed whatever the notifications say: not watched, or the root redirected since.
    bool changedAnyway() const { return !m_bWatched || m_ulGeneration != m_root.current(); }

    // Opens the key again and watches it as it stands now. A key that cannot be watched is
    // opened as a plain read would open it.
    void refresh() noexcept
    {
        m_bWatched = false;
        for (int iAttempt = 0; iAttempt < 3; ++iAttempt)
        {
            const Outcome outcome = watch();
            if (outcome == Watched)
            {
                m_bWatched = true;
                return;
            }
            if (outcome == Unwatchable)
            {
                break;
            }
        }
        openKey(m_hRoot, m_path.c_str(), KEY_READ, m_key);
    }

private:
    enum Outcome
    {
        Watched,
        Raced,        // a level came or went while it was being watched: to be tried again
        Unwatchable,
    };

    Outcome watch() noexcept
    {
        m_key.reset();
        m_ancestor.reset();
        m_ancestorParent.reset();
        // Closing the handles watched before may have signalled the event.
        ResetEvent(m_changed.get());
        m_ulGeneration = m_root.generation();
        if (m_ulGeneration == 0)
        {
            return Unwatchable;
        }
        // The deepest ancestor that exists. Level 0 is the root, whose subkeys' names the
        // root's own watch covers.
        size_t level = m_ancestors.size();
        for (; level > 0; --level)
        {
            const LSTATUS lStatus = openKey(m_hRoot, m_ancestors[level - 1].c_str(), KEY_NOTIFY, m_ancestor);
            if (lStatus == ERROR_SUCCESS)
            {
                break;
            }
            if (lStatus != ERROR_FILE_NOT_FOUND)
            {
                return Unwatchable;
            }
        }
        if (level > 0 && !notify(m_ancestor, REG_NOTIFY_CHANGE_NAME))
        {
            return Unwatchable;
        }
        // The next level is opened below the ancestor already watched, so that its
        // creation or deletion from now on is signalled.
        const bool bKey = level == m_ancestors.size();
        CQMXRegKeyHandle next;
        LSTATUS lStatus = openKey(level > 0 ? m_ancestor.get() : m_hRoot, m_names[level].c_str(),
                                  bKey ? KEY_READ : KEY_NOTIFY, next);
        if (lStatus == ERROR_SUCCESS)
        {
            if (!bKey)
            {
                return Raced;  // made since it was looked for
            }
            if (!notify(next, REG_NOTIFY_CHANGE_LAST_SET))
            {
                return Unwatchable;
            }
            m_key = std::move(next);
            return Watched;
        }
        if (lStatus != ERROR_FILE_NOT_FOUND)
        {
            return Unwatchable;
        }
        // The key is missing: an ancestor made anew in place of this one could hold it
        // unseen, so the ancestor's deletion is watched too (by the root's watch at level 1).
        if (level > 1)
        {
            lStatus = openKey(m_hRoot, m_ancestors[level - 2].c_str(), KEY_NOTIFY, m_ancestorParent);
            if (lStatus == ERROR_FILE_NOT_FOUND)
            {
                return Raced;
            }
            if (lStatus != ERROR_SUCCESS || !notify(m_ancestorParent, REG_NOTIFY_CHANGE_NAME))
            {
                return Unwatchable;
            }
        }
        return Watched;
    }

    // Where the notification ends with the thread that armed it, that end signals the
    // event too, and the next test refreshes the key.
    bool notify(const CQMXRegKeyHandle& key, DWORD dwFilter) const
    {
        return RegNotifyChangeKeyValue(key.get(), FALSE, dwFilter, m_changed.get(), TRUE) == ERROR_SUCCESS;
    }

    const HKEY m_hRoot;
    const std::wstring m_path;
    CRootWatch& m_root;
    std::vector<std::wstring> m_names;
    std::vector<std::wstring> m_ancestors;
    const CQMXKernelHandle m_changed{ CreateEventW(nullptr, TRUE, FALSE, nullptr) };
    CQMXRegKeyHandle m_key;             // the key itself, while it exists: its values
    CQMXRegKeyHandle m_ancestor;        // its parent, or its deepest existing ancestor: names
    CQMXRegKeyHandle m_ancestorParent;  // while the key is missing, that ancestor's parent: names
    unsigned long m_ulGeneration = 0;
    bool m_bWatched = false;
};

CQMXWatchedKeys::CQMXWatchedKeys() = default;
CQMXWatchedKeys::~CQMXWatchedKeys() = default;

CQMXWatchedKeys::CRootWatch& CQMXWatchedKeys::rootWatch(HKEY hRoot)
{
    // Built in place and never destroyed, so keys read while the process ends still find them.
    alignas(CRootWatch) static unsigned char s_storage[2][sizeof(CRootWatch)];
    static CRootWatch* const s_pMachine = new (s_storage[0]) CRootWatch(HKEY_LOCAL_MACHINE);
    static CRootWatch* const s_pUser = new (s_storage[1]) CRootWatch(HKEY_CURRENT_USER);
    return hRoot == HKEY_LOCAL_MACHINE ? *s_pMachine : *s_pUser;
}

bool CQMXWatchedKeys::canWatch(HKEY hRoot, const wchar_t* szPath)
{
    if ((hRoot != HKEY_LOCAL_MACHINE && hRoot != HKEY_CURRENT_USER) || szPath == nullptr)
    {
        return false;
    }
    size_t cchName = 0;
    for (const wchar_t* p = szPath;; ++p)
    {
        if (*p != L'\\' && *p != L'\0')
        {
            ++cchName;
            continue;
        }
        if (cchName == 0 || cchName > kMaxNameLength)
        {
            return false;
        }
        if (*p == L'\0')
        {
            return true;
        }
        cchName = 0;
    }
}

size_t CQMXWatchedKeys::find(HKEY hRoot, std::wstring_view path) const
{
    const auto itRoot = m_index.find(hRoot);
    if (itRoot == m_index.end())
    {
        return npos;
    }
    const auto it = itRoot->second.find(path);
    return it == itRoot->second.end() ? npos : it->second;
}

size_t CQMXWatchedKeys::add(HKEY hRoot, std::wstring_view path)
{
    CRootWatch& root = rootWatch(hRoot);
    if (!root.event())
    {
        throw std::bad_alloc();
    }
    auto pKey = std::make_unique<CKey>(hRoot, path, root);
    const bool bNewRoot = std::find(m_roots.begin(), m_roots.end(), &root) == m_roots.end();
    m_keys.reserve(m_keys.size() + 1);
    m_roots.reserve(m_roots.size() + 1);
    m_events.reserve(m_events.size() + 2);
    const size_t index = m_keys.size();
    m_index[hRoot].emplace(path, index);
    // Nothing below needs memory.
    if (bNewRoot)
    {
        m_events.insert(m_events.begin() + static_cast<std::ptrdiff_t>(m_roots.size()), root.event());
        m_roots.push_back(&root);
    }
    m_events.push_back(pKey->event());
    pKey->refresh();
    m_keys.push_back(std::move(pKey));
    return index;
}

HKEY CQMXWatchedKeys::key(size_t index) const
{
    return m_keys[index]->key();
}

bool CQMXWatchedKeys::anyChanged() const
{
    // The wait comes first: a root watch renewed meanwhile counts its new generation
    // before its event is reset.
    if (firstSignalled(m_events.data(), m_events.size()) != npos)
    {
        return true;
    }
    return std::any_of(m_keys.begin(), m_keys.end(), [](const auto& pKey) { return pKey->changedAnyway(); });
}

std::vector<size_t> CQMXWatchedKeys::refreshChanged()
{
    for (CRootWatch* pRoot : m_roots)
    {
        pRoot->renew();
    }
    std::vector<size_t> refreshed;
    std::vector<size_t> pending;
    refreshed.reserve(m_keys.size());
    pending.reserve(m_keys.size());
    for (size_t i = 0; i < m_keys.size(); ++i)
    {
        if (m_keys[i]->changedAnyway())
        {
            m_keys[i]->refresh();
            refreshed.push_back(i);
        }
        else
        {
            pending.push_back(i);
        }
    }
    // The others whose notifications fired, one wait for the first of them at a time.
    std::vector<HANDLE> events;
    events.reserve(pending.size());
    while (!pending.empty())
    {
        events.clear();
        for (size_t i : pending)
        {
            events.push_back(m_keys[i]->event());
        }
        const size_t iFired = firstSignalled(events.data(), events.size());
        if (iFired == npos)
        {
            break;
        }
        // A failed wait: every key is opened again.
        const size_t cRefreshed = iFired == kWaitFailed ? pending.size() : 1;
        const size_t iFrom = iFired == kWaitFailed ? 0 : iFired;
        for (size_t n = 0; n < cRefreshed; ++n)
        {
            m_keys[pending[iFrom + n]]->refresh();
            refreshed.push_back(pending[iFrom + n]);
        }
        pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(iFrom),
                      pending.begin() + static_cast<std::ptrdiff_t>(iFrom + cRefreshed));
    }
    return refreshed;
}

void CQMXWatchedKeys::invalidate(size_t index)
{
    SetEvent(m_keys[index]->event());
}
}
