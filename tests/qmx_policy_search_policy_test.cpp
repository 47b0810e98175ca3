/*
 * Checks that a search policy keeps registry locations, written as numbers such as 8 or 16, in the
 * order in which they were added. The tests read a policy back by count and position, and use the
 * log to tell which reads count as errors. The last test builds the ready-made orders while
 * allocations fail.
 */
#include "qmx_test_allocation_sweep.h"
#include "qmx_test_log_file.h"

#include "qmx.h"

#include <optional>
#include <vector>

namespace
{
// Stops at getCount(), so it adds no out-of-range record to the log that the tests examine.
std::vector<unsigned long> locations(CQMXPolicySearchPolicy& policy)
{
    std::vector<unsigned long> result;
    for (unsigned long i = 0; i < policy.getCount(); ++i)
    {
        result.push_back(policy.getPolicyLocation(i));
    }
    return result;
}
}

using PolicySearchPolicyTest = LoggingTest;

TEST_F(PolicySearchPolicyTest, ReadyMadeOrders)
{
    CQMXPolicyADSearchPolicy ad;
    EXPECT_EQ((std::vector<unsigned long>{ 1, 2, 4, 8, 16, 32 }), locations(ad));
    CQMXPolicySolvaSearchPolicy solva;
    EXPECT_EQ((std::vector<unsigned long>{ 8, 16, 32 }), locations(solva));
    EXPECT_TRUE(logLines().empty());
}

TEST_F(PolicySearchPolicyTest, PositionBeyondTheEndGivesTheFirstLocationAndOneRecord)
{
    CQMXPolicySolvaSearchPolicy solva;
    // The Solva order has three entries, so position 3 is the first one past its end.
    EXPECT_EQ(CQMXPolicySearchPolicy::plLocalMachinePolicy, solva.getPolicyLocation(3));
    CQMXPolicySearchPolicy empty;
    // An empty policy gives the same answer, so the fallback is a fixed value and not the policy's
    // own first entry.
    EXPECT_EQ(CQMXPolicySearchPolicy::plLocalMachinePolicy, empty.getPolicyLocation(0));
    const std::wstring line = exceptionLine(L"Index out of array bounds", L"qmx_policy_search_policy.cpp");
    EXPECT_EQ(std::vector<std::wstring>(2, line), logLinesWithoutLineNumbers());
}

TEST_F(PolicySearchPolicyTest, DuplicatesAreKeptAndCopiesAreIndependent)
{
    CQMXPolicySearchPolicy policy;
    EXPECT_TRUE(policy.addPolicy(CQMXPolicySearchPolicy::plCurrentUser));
    EXPECT_TRUE(policy.addPolicy(CQMXPolicySearchPolicy::plCurrentUser));
    CQMXPolicySearchPolicy copy(policy);
    CQMXPolicySearchPolicy assigned;
    assigned = policy;
    // Added after both copies were made: a shared list would show the 8 in them too.
    policy.addPolicy(CQMXPolicySearchPolicy::plLocalMachine);
    EXPECT_EQ((std::vector<unsigned long>{ 16, 16, 8 }), locations(policy));
    EXPECT_EQ((std::vector<unsigned long>{ 16, 16 }), locations(copy));
    EXPECT_EQ((std::vector<unsigned long>{ 16, 16 }), locations(assigned));
}

// The ready-made orders, made while any allocation fails, hold all of their locations in
// order or none: never some, which would let a later location's value win over an
// earlier one's.
TEST_F(PolicySearchPolicyTest, ReadyMadeOrdersMeetEveryAllocationFailure)
{
    CAllocationSweep sweep(m_logPath);
    sweep.run([&] {
        CSweepSteps steps;
        std::optional<CQMXPolicyADSearchPolicy> ad;
        // Only the construction runs inside counted(); the reads that judge it stay outside.
        sweep.counted([&] { ad.emplace(); });
        // An empty order is the accepted outcome of a failure, while any other count requires the
        // complete list.
        steps.check("AD", ad->getCount() != 0, locations(*ad) == std::vector<unsigned long>{ 1, 2, 4, 8, 16, 32 }, true);
        std::optional<CQMXPolicySolvaSearchPolicy> solva;
        sweep.counted([&] { solva.emplace(); });
        steps.check("Solva", solva->getCount() != 0, locations(*solva) == std::vector<unsigned long>{ 8, 16, 32 }, true);
        return steps.outcome();
    });
}
