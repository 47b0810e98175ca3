#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CTestImportPatch;

// What one run of a scenario ended in.
enum class SweepOutcome
{
    Correct,  // the result a run without any failure gives
    Failed,   // the failure result the operation specifies, with the state it leaves clean
};

// The steps of one run of a scenario, each an operation whose result tells its outcome:
// it either did all it does (bDone, with the state a run without failure gives), or it
// failed and left its state clean (as it was, or empty where the operation says so).
class CSweepSteps
{
public:
    void check(const char* szStep, bool bDone, bool bAsWithoutFailure, bool bClean);
    // Correct when every step was done.
    SweepOutcome outcome() const { return m_bAllDone ? SweepOutcome::Correct : SweepOutcome::Failed; }

private:
    bool m_bAllDone = true;
};

// Makes a scenario meet every allocation failure it can meet, one at a time:
//
//     const CQMXWCharString text(L"a,b,c");
//     const CQMXWCharString comma(L",");  // made outside counted(), as the test's own
//     CAllocationSweep sweep(m_logPath);
//     sweep.run([&] {
//         CQMXDblList<CQMXObjNode<CQMXWCharString>> list;  // fresh state for every run
//         if (sweep.counted([&] { return text.split(list, comma, tmSeparated, 0, 0); }))
//         {
//             EXPECT_EQ(3u, list.getCount());
//             return SweepOutcome::Correct;
//         }
//         EXPECT_EQ(0u, list.getCount());
//         return SweepOutcome::Failed;
//     });
//
// Scenarios of several operations check each with a CSweepSteps.
//
// run() calls the scenario twice to warm up (once as it is, once with the first
// allocation failing, so that what lazily built state there is, the log's included,
// exists), once counting the allocations made inside counted(), and then once for each
// n up to that count with exactly the n-th of them failing. Counted are the storage of
// every buffer and string of this program, this program's operator new and, for each
// module added, that DLL's C runtime heap. Each run must give its outcome with EXPECTs
// of its own checking the details; the sweep fails a run that reports Failed when no
// allocation failed or without a record written to the log, one whose scenario lets an
// exception out, and one that leaves a block allocated inside counted() unfreed once the
// scenario has returned, in that run and again when the run is repeated (state that is
// built once on first use stays). It stops at the first run that failed, naming it.
class CAllocationSweep
{
public:
    // logPath is the log file the records are written to.
    explicit CAllocationSweep(std::wstring logPath);
    CAllocationSweep(const CAllocationSweep&) = delete;
    CAllocationSweep& operator=(const CAllocationSweep&) = delete;
    ~CAllocationSweep();

    // Counts the allocations of hModule's imports of malloc, calloc, realloc and free
    // from msvcrt.dll too (a DLL that links the C++ runtime statically allocates all
    // its memory through them). False when the module has none of them.
    bool addModule(HMODULE hModule);
    // Whether this program's own buffers and operator new are counted (they are by default).
    void countProgram(bool bCount);

    void run(const std::function<SweepOutcome()>& scenario);

    // Runs fn with the allocations counted, failing the one the run asks for. fn holds the
    // calls under test only: what the test itself allocates there is counted too.
    template <typename Fn>
    auto counted(Fn&& fn)
    {
        const CArmed armed;
        return fn();
    }

private:
    class CArmed
    {
    public:
        CArmed();
        CArmed(const CArmed&) = delete;
        CArmed& operator=(const CArmed&) = delete;
        ~CArmed();
    };

    // What one run of the scenario showed.
    struct CRun
    {
        SweepOutcome outcome = SweepOutcome::Failed;
        bool bEscaped = false;  // an exception left the scenario
        bool bLogged = false;   // the log changed
        long lLive = 0;         // blocks left allocated; -1: too many to follow
        std::string leaked;     // their sizes
    };

    CRun runScenario(const std::function<SweepOutcome()>& scenario, long lFailAt);
    // One run with allocation lFailAt failing (0: none), checked or not; false when the
    // test has failed.
    bool runOnce(const std::function<SweepOutcome()>& scenario, long lFailAt, bool bChecked);

    std::wstring m_logPath;
    std::vector<std::unique_ptr<CTestImportPatch>> m_patches;
    long m_lAllocations = 0;
};
