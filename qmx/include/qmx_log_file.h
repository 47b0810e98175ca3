#pragma once

#include "qmx_handles.h"

#include <windows.h>

#include <atomic>

// The log file a module appends its lines to, shared with every other writer of the same
// path, in this process or in another:
// - The file stays open from one line to the next, shared for reading, writing and
//   deleting, so that readers can follow it and a user can still rename or delete it
//   while hosts run. A line is appended with one write.
// - Threads of a process queue on an in-process lock, then take a lock shared by the
//   processes that write the path, kept in a small named shared-memory section per path
//   ("Local\qmx.log." and a hash of the full path). Every append and every rotation
//   happens under both, so lines never interleave and the size limit is tested against
//   the file as it is.
// - A line waits for other writers as long as they make progress (each takes the lock in
//   turn, or the one holding it looks for and renames copies of a rotation); once kWaitMs
//   pass without any, or a program holds the file exclusively for that long, the line is
//   not written. Only the time the waiting thread runs counts: a stall of the system that
//   holds up every writer alike costs no line.
//   The lock of a process that ended while holding it is taken over.
// - A rotation raises a generation number kept beside the lock: every writer whose file
//   is of an older generation (or was deleted) opens the path again at its next line.
class CQMXLogFile
{
public:
    static constexpr DWORD kWaitMs = 200;

    // What the writers of one path share, in the section.
    struct Shared;
    // How long a line has waited for the other writers without seeing them make progress.
    class Wait;

    // The one instance of this module, made on first use and never destroyed: lines
    // written while the module unloads still find it.
    static CQMXLogFile& instance() noexcept;

    // Appends the line to the file at szPath, a full path of fewer than 512 characters.
    // A missing file is created and starts with the byte-order mark FF FE; a missing
    // directory (one level, the part up to the last backslash) is created first.
    // When ulMaxCopies and ulMaxSizeKiB are both non-zero and the file's bytes beyond
    // the byte-order mark, in whole KiB, then exceed ulMaxSizeKiB, the file is rotated:
    // the copies from ".1" up to the first missing one move up by one (".1" to ".2" and
    // so on; when none is missing, the one ending in ulMaxCopies is replaced), and the
    // file becomes the copy ending in ".1". So a rotation renames at most ulMaxCopies
    // copies, the live file included, and discards only the copy beyond ulMaxCopies.
    // False when the file cannot be opened or created, the write fails, or the wait for
    // other writers ran out; nothing is written then. The thread's last error is not
    // kept.
    bool append(const wchar_t* szPath, const void* pLine, DWORD cbLine, unsigned long ulMaxCopies,
                unsigned long ulMaxSizeKiB) noexcept;

    // Closes the file and the shared section; the next line opens them again. For a host
    // that moves or deletes the log itself: a file that is still open keeps its name
    // until it is closed. Done at the latest when the module unloads.
    void close() noexcept;

private:
    CQMXLogFile() noexcept = default;

    void closeHandles() noexcept;
    bool usePath(const wchar_t* szPath) noexcept;
    bool openLiveFile(const wchar_t* szPath, Wait& wait, ULONGLONG& rullSize) noexcept;
    void rotate(const wchar_t* szPath, unsigned long ulMaxCopies) noexcept;
    Shared& shared() const noexcept;

    SRWLOCK m_lock = SRWLOCK_INIT;
    // The path the section and the file below belong to, as the lines name it; empty
    // while there is none.
    wchar_t m_szPath[512] = {};
    qmx::CQMXKernelHandle m_section;
    qmx::CQMXViewHandle m_view;
    qmx::CQMXFileHandle m_file;
    LONG m_lGeneration = 0;  // the shared generation m_file was opened at
    // Lines written by this process, read by the threads queuing for m_lock.
    std::atomic<unsigned long> m_ulWritten{ 0 };
};
