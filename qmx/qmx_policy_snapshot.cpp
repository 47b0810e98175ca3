#include "qmx_policy_snapshot.h"

#include <map>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace
{
// Keys beyond these are read from the registry at every read, so that the handles kept open
// stay few and one wait covers the keys' events with the two roots'.
const size_t kMaxKeys = MAXIMUM_WAIT_OBJECTS - 2;

std::wstring_view textOf(const CQMXWCharString& text)
{
    return text.isValid() ? std::wstring_view(text.getText()) : std::wstring_view();
}

// The watched keys and, for each, the values read from it since its last refresh.
class CPolicyKeys
{
public:
    // Refreshes the keys that changed. False when that could not be done.
    bool refreshChanged() noexcept
    {
        AcquireSRWLockShared(&m_lock);
        const bool bChanged = m_keys.anyChanged();
        ReleaseSRWLockShared(&m_lock);
        if (!bChanged)
        {
            return true;
        }
        AcquireSRWLockExclusive(&m_lock);
        bool bRefreshed = true;
        try
        {
            for (size_t index : m_keys.refreshChanged())
            {
                m_values[index].clear();
            }
        }
        catch (...)
        {
            // Out of memory before any key was refreshed; they still count as changed.
            bRefreshed = false;
        }
        ReleaseSRWLockExclusive(&m_lock);
        return bRefreshed;
    }

    bool read(HKEY hRoot, std::wstring_view path, std::wstring_view name, qmx::CQMXStoredValue& stored) noexcept
    {
        AcquireSRWLockShared(&m_lock);
        bool bFound = false;
        try
        {
            const size_t index = m_keys.find(hRoot, path);
            if (index != qmx::CQMXWatchedKeys::npos)
            {
                const auto it = m_values[index].find(name);
                if (it != m_values[index].end())
                {
                    qmx::CQMXStoredValue copy = it->second;
                    stored = std::move(copy);
                    bFound = true;
                }
            }
        }
        catch (...)
        {
        }
        ReleaseSRWLockShared(&m_lock);
        if (bFound)
        {
            return true;
        }
        AcquireSRWLockExclusive(&m_lock);
        bool bRead = false;
        try
        {
            if (const qmx::CQMXStoredValue* pValue = value(hRoot, path, name))
            {
                qmx::CQMXStoredValue copy = *pValue;
                stored = std::move(copy);
                bRead = true;
            }
        }
        catch (...)
        {
        }
        ReleaseSRWLockExclusive(&m_lock);
        return bRead;
    }

    void written(HKEY hRoot, std::wstring_view path) noexcept
    {
        AcquireSRWLockShared(&m_lock);
        const size_t index = m_keys.find(hRoot, path);
        if (index != qmx::CQMXWatchedKeys::npos)
        {
            m_keys.invalidate(index);
        }
        ReleaseSRWLockShared(&m_lock);
    }

private:
    // The value, read now when it was not read since the key's last refresh; the key is
    // added when it is new. Null when no more keys are kept. The caller holds the lock
    // alone.
    const qmx::CQMXStoredValue* value(HKEY hRoot, std::wstring_view path, std::wstring_view name)
    {
        size_t index = m_keys.find(hRoot, path);
        if (index == qmx::CQMXWatchedKeys::npos)
        {
            if (m_values.size() == kMaxKeys)
            {
                return nullptr;
            }
            m_values.reserve(m_values.size() + 1);
            index = m_keys.add(hRoot, path);
            m_values.emplace_back();
        }
        auto& values = m_values[index];
        auto it = values.find(name);
        if (it == values.end())
        {
            const std::wstring valueName(name);
            it = values
                     .emplace(valueName, qmx::CQMXStoredValue(m_keys.key(index),
                                                              valueName.empty() ? nullptr : valueName.c_str()))
                     .first;
        }
        return &it->second;
    }

    SRWLOCK m_lock = SRWLOCK_INIT;
    qmx::CQMXWatchedKeys m_keys;
    std::vector<std::map<std::wstring, qmx::CQMXStoredValue, std::less<>>> m_values;
};

// Built in place and never destroyed, so policy read while the process ends still works.
CPolicyKeys& policyKeys()
{
    alignas(CPolicyKeys) static unsigned char s_storage[sizeof(CPolicyKeys)];
    static CPolicyKeys* const s_pKeys = new (s_storage) CPolicyKeys;
    return *s_pKeys;
}

thread_local CQMXPolicySnapshot::ReadScope* t_pScope = nullptr;
}

CQMXPolicySnapshot::ReadScope::ReadScope() noexcept : m_bOutermost(t_pScope == nullptr)
{
    if (m_bOutermost)
    {
        t_pScope = this;
    }
}

CQMXPolicySnapshot::ReadScope::~ReadScope()
{
    if (m_bOutermost)
    {
        t_pScope = nullptr;
    }
}

const qmx::CQMXStoredValue* CQMXPolicySnapshot::read(HKEY hRoot, const CQMXWCharString& szPath,
                                                     const CQMXWCharString& szValueName,
                                                     qmx::CQMXStoredValue& stored) noexcept
{
    if (!qmx::CQMXWatchedKeys::canWatch(hRoot, szPath.getText()))
    {
        return nullptr;
    }
    CPolicyKeys& keys = policyKeys();
    ReadScope* const pScope = t_pScope;
    if (pScope == nullptr || !pScope->m_bTested)
    {
        if (!keys.refreshChanged())
        {
            return nullptr;
        }
        if (pScope)
        {
            pScope->m_bTested = true;
        }
    }
    return keys.read(hRoot, textOf(szPath), textOf(szValueName), stored) ? &stored : nullptr;
}

void CQMXPolicySnapshot::written(HKEY hRoot, const CQMXWCharString& szPath) noexcept
{
    if (qmx::CQMXWatchedKeys::canWatch(hRoot, szPath.getText()))
    {
        policyKeys().written(hRoot, textOf(szPath));
    }
}
