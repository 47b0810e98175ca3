#include "qmx_log_file.h"

#include <algorithm>
#include <cwchar>
#include <new>
#include <strsafe.h>

// The section starts zero-filled: free, generation 0.
struct CQMXLogFile::Shared
{
    // The process holding the lock (its id and start time, see processToken), 0 when free.
    volatile LONG64 llOwner;
    // Rotations of the path so far.
    volatile LONG lGeneration;
    // Counts every taking of the lock and every step of a rotation (a copy looked for or
    // renamed): while it changes, the writers make progress and a waiter keeps waiting.
    volatile LONG lProgress;
};

// How long a writer has waited for the others without seeing them make progress. Only the
// time the writer ran itself counts: a gap of more than kLongestStepMs between two of its
// looks (it was not scheduled, or a call of its own stalled in the system) counts as
// kLongestStepMs, since what held it up may as well have held up the writer it waits for:
// a stall of Wine's server or of the whole machine must not make every waiter give up its
// line when it looks again before the holder could go on. The time is the performance
// counter's: under Wine the tick count moves in steps of about 16 ms, set by the server
// between its requests, so it stands still while the server is held up and then jumps.
class CQMXLogFile::Wait
{
public:
    Wait() noexcept : m_ullLast(nowMs()) {}

    // Counts the time since the last look; true once kWaitMs have passed without progress.
    bool expired() noexcept
    {
        const ULONGLONG ullNow = nowMs();
        m_ullWaited += std::min(ullNow - m_ullLast, kLongestStepMs);
        m_ullLast = ullNow;
        return m_ullWaited >= CQMXLogFile::kWaitMs;
    }
    // Counts the whole time since the last look: a queue behind this process's own threads,
    // none of which wrote meanwhile.
    void countAll() noexcept
    {
        const ULONGLONG ullNow = nowMs();
        m_ullWaited += ullNow - m_ullLast;
        m_ullLast = ullNow;
    }
    void progressed() noexcept
    {
        m_ullLast = nowMs();
        m_ullWaited = 0;
    }

    static ULONGLONG nowMs() noexcept
    {
        static const ULONGLONG s_ullFrequency = [] {
            LARGE_INTEGER frequency;
            QueryPerformanceFrequency(&frequency);
            return static_cast<ULONGLONG>(frequency.QuadPart);
        }();
        LARGE_INTEGER counter;
        QueryPerformanceCounter(&counter);
        return static_cast<ULONGLONG>(counter.QuadPart) / (s_ullFrequency / 1000);
    }

private:
    static constexpr ULONGLONG kLongestStepMs = 10;

    ULONGLONG m_ullLast;
    ULONGLONG m_ullWaited = 0;
};

namespace
{
const size_t kPathUnits = 512;
// Room for a copy's name: the longest path, a dot and ten digits.
const size_t kCopyPathUnits = kPathUnits + 12;
const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A waiter yields its time slice this many times before it sleeps between tries, so that
// the short holds of a single append cost no sleep while a long one (a rotation with many
// copies) costs little processor time.
const unsigned kYieldingTries = 2000;
// How often a waiter tests whether the lock's holder still runs.
const ULONGLONG kOwnerTestMs = 4;

class CExclusive
{
public:
    explicit CExclusive(SRWLOCK& lock) noexcept : m_lock(lock) { AcquireSRWLockExclusive(&m_lock); }
    CExclusive(const CExclusive&) = delete;
    CExclusive& operator=(const CExclusive&) = delete;
    ~CExclusive() { ReleaseSRWLockExclusive(&m_lock); }

private:
    SRWLOCK& m_lock;
};

// This process as the lock's holder: its id, and the low part of its start time so that a
// later process given the same id is not taken for it. Never 0.
LONG64 processToken() noexcept
{
    static const LONG64 s_llToken = [] {
        FILETIME created{}, exited, kernel, user;
        GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
        return static_cast<LONG64>((static_cast<ULONG64>(GetCurrentProcessId()) << 32) |
                                   (created.dwLowDateTime | 1));
    }();
    return s_llToken;
}

// Whether the process a token names has ended (or its id now belongs to another one).
bool hasEnded(LONG64 llToken) noexcept
{
    const DWORD dwProcessId = static_cast<DWORD>(static_cast<ULONG64>(llToken) >> 32);
    const qmx::CQMXKernelHandle process(
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, dwProcessId));
    if (!process)
    {
        // No process has the id; one that exists but may not be opened is taken as running.
        return GetLastError() == ERROR_INVALID_PARAMETER;
    }
    FILETIME created{}, exited, kernel, user;
    return WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0 ||
           (GetProcessTimes(process.get(), &created, &exited, &kernel, &user) &&
            (created.dwLowDateTime | 1) != static_cast<DWORD>(llToken));
}

// The lock shared by the writers of a path: a word in the shared section that holds the
// token of the process holding it. A writer holds it for one append (a few microseconds)
// or one rotation. A waiter gives up once its wait has expired.
class CSharedLock
{
public:
    CSharedLock(CQMXLogFile::Shared& shared, CQMXLogFile::Wait& wait) noexcept : m_shared(shared)
    {
        const LONG64 llSelf = processToken();
        LONG lProgressSeen = m_shared.lProgress;
        ULONGLONG ullNextOwnerTest = CQMXLogFile::Wait::nowMs() + kOwnerTestMs;
        for (unsigned uTry = 0;; ++uTry)
        {
            const LONG64 llOwner = InterlockedCompareExchange64(&m_shared.llOwner, llSelf, 0);
            if (llOwner == 0)
            {
                InterlockedIncrement(&m_shared.lProgress);
                m_bHeld = true;
                return;
            }
            if (m_shared.lProgress != lProgressSeen)
            {
                lProgressSeen = m_shared.lProgress;
                wait.progressed();
            }
            if (wait.expired())
            {
                return;
            }
            const ULONGLONG ullNow = CQMXLogFile::Wait::nowMs();
            if (ullNow >= ullNextOwnerTest)
            {
                ullNextOwnerTest = ullNow + kOwnerTestMs;
                // A holder that ended while holding the lock can no longer free it.
                if (hasEnded(llOwner))
                {
                    InterlockedCompareExchange64(&m_shared.llOwner, 0, llOwner);
                    continue;
                }
            }
            Sleep(uTry < kYieldingTries ? 0 : 1);
        }
    }
    CSharedLock(const CSharedLock&) = delete;
    CSharedLock& operator=(const CSharedLock&) = delete;
    ~CSharedLock()
    {
        if (m_bHeld)
        {
            InterlockedExchange64(&m_shared.llOwner, 0);
        }
    }

    bool held() const noexcept { return m_bHeld; }

private:
    CQMXLogFile::Shared& m_shared;
    bool m_bHeld = false;
};

// The section's name for a path: the same for every spelling of the path that names the
// same file by its full name, whatever the case.
void sectionName(const wchar_t* szPath, wchar_t (&szName)[40]) noexcept
{
    wchar_t szFull[kPathUnits];
    DWORD cchFull = GetFullPathNameW(szPath, kPathUnits, szFull, nullptr);
    if (cchFull == 0 || cchFull >= kPathUnits)
    {
        cchFull = static_cast<DWORD>(wcslen(szPath));  // shorter than kPathUnits
        wmemcpy(szFull, szPath, cchFull);
    }
    CharUpperBuffW(szFull, cchFull);
    // FNV-1a over the path's code units.
    ULONG64 ullHash = 14695981039346656037ull;
    for (DWORD i = 0; i < cchFull; ++i)
    {
        ullHash = (ullHash ^ szFull[i]) * 1099511628211ull;
    }
    StringCchPrintfW(szName, ARRAYSIZE(szName), L"Local\\qmx.log.%016llx", ullHash);
}

// szPath with "." and the copy number appended; szPath is shorter than kPathUnits.
void copyPath(const wchar_t* szPath, unsigned long ulCopy, wchar_t (&szCopy)[kCopyPathUnits]) noexcept
{
    StringCchPrintfW(szCopy, kCopyPathUnits, L"%s.%lu", szPath, ulCopy);
}

// Opens the file at szPath for appending, creating it with the byte-order mark when it is
// missing, and its directory (one level) when that is missing. A program that holds the
// file exclusively is waited for until the wait expires.
HANDLE openOrCreate(const wchar_t* szPath, CQMXLogFile::Wait& wait) noexcept
{
    static const BYTE kByteOrderMark[] = { 0xFF, 0xFE };
    const DWORD dwAccess = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES;
    bool bDirectoryMade = false;
    for (;;)
    {
        HANDLE hFile = CreateFileW(szPath, dwAccess, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (hFile != INVALID_HANDLE_VALUE)
        {
            return hFile;
        }
        DWORD dwError = GetLastError();
        if (dwError == ERROR_FILE_NOT_FOUND)
        {
            hFile = CreateFileW(szPath, dwAccess, kShareAll, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (hFile != INVALID_HANDLE_VALUE)
            {
                DWORD cbWritten = 0;
                WriteFile(hFile, kByteOrderMark, sizeof(kByteOrderMark), &cbWritten, nullptr);
                return hFile;
            }
            dwError = GetLastError();
        }
        const wchar_t* pBackslash = wcsrchr(szPath, L'\\');
        if (dwError == ERROR_PATH_NOT_FOUND && pBackslash && !bDirectoryMade)
        {
            wchar_t szDirectory[kPathUnits];
            const size_t cchDirectory = static_cast<size_t>(pBackslash - szPath) + 1;
            wmemcpy(szDirectory, szPath, cchDirectory);
            szDirectory[cchDirectory] = L'\0';
            CreateDirectoryW(szDirectory, nullptr);
            bDirectoryMade = true;
            continue;
        }
        // Another program has the file, or was creating it.
        if ((dwError != ERROR_SHARING_VIOLATION && dwError != ERROR_FILE_EXISTS) || wait.expired())
        {
            return INVALID_HANDLE_VALUE;
        }
        Sleep(1);
    }
}

// Closes what the module still holds when it unloads (or the process ends). A thread
// that was ended while holding the lock leaves it taken: the handles then stay open.
struct CCloseAtUnload
{
    ~CCloseAtUnload()
    {
        if (pLogFile)
        {
            pLogFile->close();
        }
    }
    CQMXLogFile* pLogFile = nullptr;
} g_closeAtUnload;
}

CQMXLogFile& CQMXLogFile::instance() noexcept
{
    alignas(CQMXLogFile) static unsigned char s_storage[sizeof(CQMXLogFile)];
    static CQMXLogFile* const s_pLogFile = [] {
        CQMXLogFile* const pLogFile = new (s_storage) CQMXLogFile;
        g_closeAtUnload.pLogFile = pLogFile;
        return pLogFile;
    }();
    return *s_pLogFile;
}

bool CQMXLogFile::append(const wchar_t* szPath, const void* pLine, DWORD cbLine, unsigned long ulMaxCopies,
                         unsigned long ulMaxSizeKiB) noexcept
{
    Wait wait;
    const unsigned long ulWrittenBefore = m_ulWritten;
    const CExclusive inProcess(m_lock);
    // A thread queued behind others of this process that wrote meanwhile saw progress; behind
    // ones that gave up their lines, it has waited as long as they did.
    if (m_ulWritten != ulWrittenBefore)
    {
        wait.progressed();
    }
    else
    {
        wait.countAll();
    }
    if (!usePath(szPath))
    {
        return false;
    }
    const CSharedLock acrossProcesses(shared(), wait);
    ULONGLONG ullSize = 0;
    if (!acrossProcesses.held() || !openLiveFile(szPath, wait, ullSize))
    {
        return false;
    }
    DWORD cbWritten = 0;
    if (!WriteFile(m_file.get(), pLine, cbLine, &cbWritten, nullptr) || cbWritten != cbLine)
    {
        return false;
    }
    ++m_ulWritten;
    ullSize += cbWritten;
    const ULONGLONG cbText = ullSize > 2 ? ullSize - 2 : 0;  // beyond the byte-order mark
    if (ulMaxCopies != 0 && ulMaxSizeKiB != 0 && cbText / 1024 > ulMaxSizeKiB)
    {
        rotate(szPath, ulMaxCopies);
    }
    return true;
}

void CQMXLogFile::close() noexcept
{
    if (TryAcquireSRWLockExclusive(&m_lock))
    {
        closeHandles();
        ReleaseSRWLockExclusive(&m_lock);
    }
}

void CQMXLogFile::closeHandles() noexcept
{
    m_file.reset();
    m_view.reset();
    m_section.reset();
    m_szPath[0] = L'\0';
}

CQMXLogFile::Shared& CQMXLogFile::shared() const noexcept
{
    return *static_cast<Shared*>(m_view.get());
}

// Makes the section of szPath the one in use; a line to another path than the last one
// closes the file and the section of that one.
bool CQMXLogFile::usePath(const wchar_t* szPath) noexcept
{
    if (m_view && wcscmp(szPath, m_szPath) == 0)
    {
        return true;
    }
    closeHandles();
    wchar_t szName[40];
    sectionName(szPath, szName);
    m_section.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(Shared), szName));
    if (m_section)
    {
        m_view.reset(MapViewOfFile(m_section.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(Shared)));
    }
    if (!m_view)
    {
        m_section.reset();
        return false;
    }
    StringCchCopyW(m_szPath, ARRAYSIZE(m_szPath), szPath);
    return true;
}

// Makes m_file the path's live file and gives its size. The file held is kept unless
// another writer rotated the path since it was opened or it was deleted meanwhile.
bool CQMXLogFile::openLiveFile(const wchar_t* szPath, CQMXLogFile::Wait& wait, ULONGLONG& rullSize) noexcept
{
    const LONG lGeneration = shared().lGeneration;
    FILE_STANDARD_INFO info{};
    const auto current = [&] {
        return GetFileInformationByHandleEx(m_file.get(), FileStandardInfo, &info, sizeof(info)) &&
               !info.DeletePending && info.NumberOfLinks != 0;
    };
    if (!m_file || m_lGeneration != lGeneration || !current())
    {
        m_file.reset(openOrCreate(szPath, wait));
        m_lGeneration = lGeneration;
        if (!m_file || !current())
        {
            m_file.reset();
            return false;
        }
    }
    rullSize = static_cast<ULONGLONG>(info.EndOfFile.QuadPart);
    return true;
}

void CQMXLogFile::rotate(const wchar_t* szPath, unsigned long ulMaxCopies) noexcept
{
    // Raised first, so that every writer opens the path again even when this one ends
    // halfway through the renames. This one opens it at its next line too.
    InterlockedIncrement(&shared().lGeneration);
    m_file.reset();
    wchar_t szFrom[kCopyPathUnits];
    wchar_t szTo[kCopyPathUnits];
    unsigned long ulFree = 1;
    for (; ulFree < ulMaxCopies; ++ulFree)
    {
        copyPath(szPath, ulFree, szTo);
        if (GetFileAttributesW(szTo) == INVALID_FILE_ATTRIBUTES)
        {
            break;
        }
        // Hundreds of copies take longer to look for than a waiter waits without progress.
        InterlockedIncrement(&shared().lProgress);
    }
    for (unsigned long ulCopy = ulFree; ulCopy > 1; --ulCopy)
    {
        copyPath(szPath, ulCopy - 1, szFrom);
        copyPath(szPath, ulCopy, szTo);
        MoveFileExW(szFrom, szTo, MOVEFILE_REPLACE_EXISTING);
        InterlockedIncrement(&shared().lProgress);
    }
    copyPath(szPath, 1, szTo);
    MoveFileExW(szPath, szTo, MOVEFILE_REPLACE_EXISTING);
}
