#pragma once

#include "qmx_watched_keys.h"
#include "qmx_wchar_string.h"

#include <windows.h>

// What the policy settings read from the registry, served from one process-wide copy of
// every key read so far (CQMXWatchedKeys): a key's values are read again only after a
// change notification on it fired, so a value set, changed or deleted by any process, and
// a key created or deleted, is seen by the next read, for the price of one wait for all
// the keys. Keys are read through the roots of the moment, so a redirection of a root
// (RegOverridePredefKey) applies from the next read on. Writes no records. Safe to use
// from several threads.
class CQMXPolicySnapshot
{
public:
    // stored := the value as a read with KEY_READ of the key at szPath below hRoot finds it
    // now; the result is &stored, for CQMXRegistryValue::readFrom. Null, with stored
    // untouched, when the key cannot be kept (a path that CQMXWatchedKeys does not watch,
    // 62 keys kept already, or no memory): the value object then reads the registry itself.
    static const qmx::CQMXStoredValue* read(HKEY hRoot, const CQMXWCharString& szPath,
                                            const CQMXWCharString& szValueName,
                                            qmx::CQMXStoredValue& stored) noexcept;

    // Made around a write of this process to the key at szPath below hRoot: once it ends,
    // the next read reads the key again, whatever the write did.
    class WriteScope
    {
    public:
        WriteScope(HKEY hRoot, const CQMXWCharString& szPath) noexcept : m_hRoot(hRoot), m_szPath(szPath) {}
        WriteScope(const WriteScope&) = delete;
        WriteScope& operator=(const WriteScope&) = delete;
        ~WriteScope() { written(m_hRoot, m_szPath); }

    private:
        const HKEY m_hRoot;
        const CQMXWCharString& m_szPath;
    };

    // While one exists on a thread, the reads on that thread test for changes once, at
    // the first of them, so the locations of one lookup cost one test. Scopes nest; the
    // outermost one decides.
    class ReadScope
    {
    public:
        ReadScope() noexcept;
        ReadScope(const ReadScope&) = delete;
        ReadScope& operator=(const ReadScope&) = delete;
        ~ReadScope();

    private:
        friend class CQMXPolicySnapshot;
        bool m_bOutermost;
        bool m_bTested = false;
    };

private:
    static void written(HKEY hRoot, const CQMXWCharString& szPath) noexcept;
};
