/*
 * Fails the counted allocations of a scenario one at a time, a run for each, and checks that the
 * scenario reports failures, logs them and frees its blocks. Allocations come in through the
 * replaced operator new, through qmx::bufferStorage and through the patched msvcrt imports of
 * modules given to addModule(). These hooks share g_sweep and a table of live blocks: they count
 * and note while a CArmed exists, and look up freed blocks as long as a CAllocationSweep is
 * installed. The modules have to be added before run(), which first learns the number of
 * allocations and then fails each in turn.
 */
#include "qmx_test_allocation_sweep.h"

#include "qmx_test_import_patch.h"

#include "qmx_buffer.h"
#include "qmx_log_settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace
{
// What the hooks share. One sweep runs at a time, on the test's thread.
struct CSweepState
{
    bool bInstalled = false;  // freed blocks are looked up among the noted ones
    bool bArmed = false;      // inside counted(): allocations are counted and noted
    bool bProgram = true;     // this program's buffers and operator new are counted
    // Starts from 0 in each run, so after an increment it is the number of the current allocation,
    // counted from 1.
    long lAllocations = 0;
    long lFailAt = 0;  // the allocation to fail; 0: none
    bool bFailed = false;
    // The table had no free slot left, so lLive can no longer be relied on and the run reports -1
    // instead.
    bool bOverflow = false;
    long lLive = 0;  // noted blocks not freed yet
};
CSweepState g_sweep;

// The noted blocks: a set with open addressing that allocates nothing itself, emptied
// before every run. A freed slot becomes a tombstone, so that lookups go past it.
const std::size_t kSlots = 1u << 16;
void* g_apNoted[kSlots];
std::size_t g_acbNoted[kSlots];  // the size of each noted block, for the report of a leak
// The table's own address can never be that of a heap block, so it marks a freed slot without
// clashing with a noted one.
void* const kTombstone = &g_apNoted;

std::size_t firstSlot(const void* p)
{
    // Drops the low four bits, which alignment makes nearly the same for all blocks, and spreads
    // the rest. The mask works because kSlots is a power of two. Blocks at 0x10 and 0x20 start at
    // the slots 31153 and 62306.
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(p) >> 4) * 2654435761u) & (kSlots - 1);
}

void note(void* p, std::size_t cbSize)
{
    if (p == nullptr)
    {
        return;
    }
    // Probes from the first slot on and wraps from the last to 0. The count n ends the loop after
    // one full round when the table is full.
    for (std::size_t i = firstSlot(p), n = 0; n < kSlots; i = (i + 1) & (kSlots - 1), ++n)
    {
        if (g_apNoted[i] == nullptr || g_apNoted[i] == kTombstone)
        {
            g_apNoted[i] = p;
            g_acbNoted[i] = cbSize;
            ++g_sweep.lLive;
            return;
        }
    }
    g_sweep.bOverflow = true;
}

// True when p was noted.
bool forget(void* p)
{
    // False is no error: blocks from before the sweep or from outside the counted part are not in
    // the table, and the callers free them all the same.
    if (p == nullptr || !g_sweep.bInstalled)
    {
        return false;
    }
    // An empty slot ends the search, since note() would have used it; a tombstone does not, as the
    // block may lie behind it.
    for (std::size_t i = firstSlot(p), n = 0; n < kSlots && g_apNoted[i] != nullptr;
         i = (i + 1) & (kSlots - 1), ++n)
    {
        if (g_apNoted[i] == p)
        {
            g_apNoted[i] = kTombstone;
            --g_sweep.lLive;
            return true;
        }
    }
    return false;
}

// Counts an allocation; true when it is the one to fail.
bool failsNow()
{
    // The order of the tests matters: an unarmed call must not raise the count. With lFailAt 3 the
    // third allocation fails and the fourth succeeds again; 0 never matches, because the count is
    // at least 1 here.
    if (!g_sweep.bArmed || ++g_sweep.lAllocations != g_sweep.lFailAt)
    {
        return false;
    }
    g_sweep.bFailed = true;
    return true;
}

void* programAllocate(std::size_t cbSize) noexcept
{
    const bool bCounted = g_sweep.bProgram && g_sweep.bInstalled;
    if (bCounted && failsNow())
    {
        return nullptr;
    }
    // malloc(0) may return null, which operator new would take for a failure and throw.
    void* p = std::malloc(cbSize != 0 ? cbSize : 1);
    if (bCounted && g_sweep.bArmed)
    {
        note(p, cbSize);
    }
    return p;
}

void programFree(void* p) noexcept
{
    forget(p);
    std::free(p);
}

// Puts the qmx buffers under the same count as operator new, so countProgram(false) leaves out
// both.
void* bufferAllocate(std::size_t cbSize) noexcept
{
    return programAllocate(cbSize);
}

bool bufferFree(void* p, std::size_t) noexcept
{
    programFree(p);
    return true;
}

// The C runtime's own functions, which the modules' imports are pointed past.
using PfnMalloc = void*(__cdecl*)(std::size_t);
using PfnCalloc = void*(__cdecl*)(std::size_t, std::size_t);
using PfnRealloc = void*(__cdecl*)(void*, std::size_t);
using PfnFree = void(__cdecl*)(void*);

template <typename Pfn>
Pfn runtimeFunction(const char* szName)
{
    // GetModuleHandleW does not load the library; it finds msvcrt.dll because it is already in the
    // process.
    return reinterpret_cast<Pfn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"msvcrt.dll"), szName)));
}

const PfnMalloc g_pfnMalloc = runtimeFunction<PfnMalloc>("malloc");
const PfnCalloc g_pfnCalloc = runtimeFunction<PfnCalloc>("calloc");
const PfnRealloc g_pfnRealloc = runtimeFunction<PfnRealloc>("realloc");
const PfnFree g_pfnFree = runtimeFunction<PfnFree>("free");

void* __cdecl moduleMalloc(std::size_t cbSize)
{
    // countProgram() has no say here: a patched module's allocations count whenever the sweep is
    // armed.
    if (failsNow())
    {
        return nullptr;
    }
    void* p = g_pfnMalloc(cbSize);
    if (g_sweep.bArmed)
    {
        note(p, cbSize);
    }
    return p;
}

void* __cdecl moduleCalloc(std::size_t cCount, std::size_t cbSize)
{
    if (failsNow())
    {
        return nullptr;
    }
    void* p = g_pfnCalloc(cCount, cbSize);
    if (g_sweep.bArmed)
    {
        note(p, cCount * cbSize);
    }
    return p;
}

void* __cdecl moduleRealloc(void* p, std::size_t cbSize)
{
    // A realloc to size 0 frees the block, so it is neither counted nor failed. When a failure is
    // due, p stays valid and noted, as after a real one.
    if (cbSize != 0 && failsNow())
    {
        return nullptr;
    }
    // Taken out before the call, because the old address may no longer be valid afterwards.
    const bool bNoted = forget(p);
    void* pMoved = g_pfnRealloc(p, cbSize);
    // A block noted earlier stays followed even if it is resized while the sweep is not armed.
    if (pMoved != nullptr && (bNoted || g_sweep.bArmed))
    {
        note(pMoved, cbSize);
    }
    else if (pMoved == nullptr && bNoted && cbSize != 0)
    {
        // A failed realloc leaves the old block alive, so it goes back into the table. Its size is
        // recorded as the one asked for.
        note(p, cbSize);
    }
    return pMoved;
}

void __cdecl moduleFree(void* p)
{
    forget(p);
    g_pfnFree(p);
}

// -1 for a file that is not there.
long long fileSize(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
    {
        return -1;
    }
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The sizes of the noted blocks, for the report of a leak.
std::string leakedSizes()
{
    std::string sizes;
    for (std::size_t i = 0; i < kSlots; ++i)
    {
        if (g_apNoted[i] != nullptr && g_apNoted[i] != kTombstone)
        {
            // Lists the sizes in the order of the slots, not of the allocations, for example "64,
            // 24".
            sizes += (sizes.empty() ? "" : ", ") + std::to_string(g_acbNoted[i]);
        }
    }
    return sizes;
}

qmx::BufferStorage g_savedStorage;
}

// This program's operator new and delete count and note their blocks while a sweep asks.
void* operator new(std::size_t cbSize)
{
    // Null means a real shortage or the failure the sweep ordered; the caller gets std::bad_alloc
    // either way.
    void* p = programAllocate(cbSize);
    if (p == nullptr)
    {
        throw std::bad_alloc();
    }
    return p;
}

void* operator new[](std::size_t cbSize)
{
    return operator new(cbSize);
}

void* operator new(std::size_t cbSize, const std::nothrow_t&) noexcept
{
    // Hands the null on instead of throwing, so code that uses std::nothrow meets the failure as a
    // null pointer.
    return programAllocate(cbSize);
}

void* operator new[](std::size_t cbSize, const std::nothrow_t&) noexcept
{
    return programAllocate(cbSize);
}

void operator delete(void* p) noexcept
{
    // Each form of delete ends in programFree(), which matches the std::malloc that each form of
    // new gets its block from.
    programFree(p);
}

void operator delete[](void* p) noexcept
{
    programFree(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    programFree(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    programFree(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
    programFree(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    programFree(p);
}

// Judges a step by its own outcome: one that succeeded must give the usual result, and one that
// failed must have left its state as it was. The flag of the other case is not looked at.
void CSweepSteps::check(const char* szStep, bool bDone, bool bAsWithoutFailure, bool bClean)
{
    if (bDone)
    {
        EXPECT_TRUE(bAsWithoutFailure) << szStep << " succeeded with another result than without a failure";
    }
    else
    {
        EXPECT_TRUE(bClean) << szStep << " failed and left its state changed";
    }
    // Once a step has failed, this stays false for the steps after it.
    m_bAllDone = m_bAllDone && bDone;
}

CAllocationSweep::CAllocationSweep(std::wstring logPath) : m_logPath(std::move(logPath))
{
    // The once-per-process read of the log switches is done before anything is counted.
    if (CQMXLogSettings::s_dynamicLoggingState == CQMXLogSettings::NotRead)
    {
        CQMXLogSettings().initLogging();
    }
    g_sweep = CSweepState();
    g_sweep.bInstalled = true;
    g_savedStorage = qmx::bufferStorage;
    qmx::bufferStorage = { bufferAllocate, bufferFree };
}

CAllocationSweep::~CAllocationSweep()
{
    m_patches.clear();
    qmx::bufferStorage = g_savedStorage;
    g_sweep.bInstalled = false;
}

bool CAllocationSweep::addModule(HMODULE hModule)
{
    const std::pair<const char*, const void*> hooks[] = {
        { "malloc", reinterpret_cast<const void*>(&moduleMalloc) },
        { "calloc", reinterpret_cast<const void*>(&moduleCalloc) },
        { "realloc", reinterpret_cast<const void*>(&moduleRealloc) },
        { "free", reinterpret_cast<const void*>(&moduleFree) },
    };
    bool bAny = false;
    for (const auto& [szName, pHook] : hooks)
    {
        auto pPatch = std::make_unique<CTestImportPatch>(hModule, "msvcrt.dll", szName, pHook);
        // A module may import only some of the four functions, so only the patches that took
        // effect are kept. The result is false when none did.
        if (pPatch->active())
        {
            m_patches.push_back(std::move(pPatch));
            bAny = true;
        }
    }
    return bAny;
}

void CAllocationSweep::countProgram(bool bCount)
{
    // The constructor sets this back to true, so the choice holds for one sweep only.
    g_sweep.bProgram = bCount;
}

void CAllocationSweep::run(const std::function<SweepOutcome()>& scenario)
{
    ASSERT_FALSE(m_logPath.empty()) << "the sweep needs the log's path";
    const auto start = std::chrono::steady_clock::now();
    // The first two runs are not checked. They let the normal path and the first failure build
    // whatever is kept after first use, before the third run is checked and gives the count.
    if (!runOnce(scenario, 0, false) || !runOnce(scenario, 1, false) || !runOnce(scenario, 0, true))
    {
        return;
    }
    m_lAllocations = g_sweep.lAllocations;
    // A scenario meant to take a few seconds makes far fewer.
    ASSERT_LT(m_lAllocations, 20000) << "too many allocations for a sweep";
    long lFailed = 0;
    for (long n = 1; n <= m_lAllocations; ++n)
    {
        // Stops at the first allocation whose run fails a check, instead of repeating the same
        // report for those that follow.
        if (!runOnce(scenario, n, true))
        {
            return;
        }
        lFailed += g_sweep.bFailed ? 1 : 0;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::printf("allocation sweep: %ld allocations, each failed once, in %lld ms\n", m_lAllocations,
                static_cast<long long>(ms.count()));
    // The scenario must allocate alike in each run. If 5 allocations were counted but the run for
    // the fifth makes only 4, nothing fails in it and lFailed ends at 4.
    EXPECT_EQ(m_lAllocations, lFailed) << "runs that did not meet the allocation they were to fail";
}

CAllocationSweep::CRun CAllocationSweep::runScenario(const std::function<SweepOutcome()>& scenario, long lFailAt)
{
    // Empties the tombstones too. Blocks left by an earlier run are forgotten here, so a leak is
    // charged only to the run that made it.
    std::memset(g_apNoted, 0, sizeof(g_apNoted));
    g_sweep.lLive = 0;
    g_sweep.bOverflow = false;
    g_sweep.lAllocations = 0;
    g_sweep.lFailAt = lFailAt;
    g_sweep.bFailed = false;
    // Taken before the scenario, so that any change of size counts as a record written; a log that
    // first appears in the run changes from -1.
    const long long llLogSize = fileSize(m_logPath);
    CRun run;
    try
    {
        run.outcome = scenario();
    }
    catch (...)
    {
        // An exception must not end the sweep here; runOnce() reports it as a failed check.
        run.bEscaped = true;
    }
    // Nothing after the scenario may be failed, such as the strings of the report.
    g_sweep.lFailAt = 0;
    run.bLogged = fileSize(m_logPath) != llLogSize;
    run.lLive = g_sweep.bOverflow ? -1 : g_sweep.lLive;
    run.leaked = leakedSizes();
    return run;
}

bool CAllocationSweep::runOnce(const std::function<SweepOutcome()>& scenario, long lFailAt, bool bChecked)
{
    SCOPED_TRACE(lFailAt == 0 ? std::string("no allocation failing")
                              : "allocation " + std::to_string(lFailAt) + " of " + std::to_string(m_lAllocations) +
                                    " failing");
    CRun run = runScenario(scenario, lFailAt);
    if (bChecked && run.lLive != 0)
    {
        // State built once on first use (a module's first record, say) stays: a block is
        // left over only when the same run leaves it again.
        run = runScenario(scenario, lFailAt);
    }
    if (bChecked)
    {
        EXPECT_FALSE(run.bEscaped) << "an exception left the scenario";
        if (run.outcome == SweepOutcome::Failed)
        {
            // bFailed belongs to the latest run, which is the repeated one if there was a repeat.
            // A scenario that succeeds despite the failed allocation is accepted without a record.
            EXPECT_TRUE(g_sweep.bFailed) << "the scenario failed though no allocation failed";
            EXPECT_TRUE(run.bLogged) << "the scenario failed without writing a record";
        }
        EXPECT_EQ(0, run.lLive) << "blocks allocated in the run were not freed, of " << run.leaked << " bytes"
                                << " (-1: too many to follow)";
    }
    // Covers the whole test so far, so a failure reported inside the scenario, or before the
    // sweep, ends it as well.
    return !::testing::Test::HasFailure();
}

CAllocationSweep::CArmed::CArmed()
{
    // A flag and not a counter: the first CArmed to end stops the counting, even if it lies inside
    // another.
    g_sweep.bArmed = true;
}

// Also runs when an exception unwinds the scenario, so a CArmed local to it has stopped the
// counting before runScenario() builds its report.
CAllocationSweep::CArmed::~CArmed()
{
    g_sweep.bArmed = false;
}
