/*
 * Keeps policy locations in the order in which they are searched and hands them out by position.
 * addPolicy appends to the underlying list, and getPolicyLocation walks that list from its start.
 */
#include "qmx_policy_search_policy.h"

#include "qmx_call_frame.h"

CQMXPolicySearchPolicy::CQMXPolicySearchPolicy()
{
    qmx::traced(QMX_SITE(L"CQMXPolicySearchPolicy", L"CQMXPolicySearchPolicy"), [] {});
}

CQMXPolicySearchPolicy::~CQMXPolicySearchPolicy()
{
    qmx::traced(QMX_SITE(L"CQMXPolicySearchPolicy", L"~CQMXPolicySearchPolicy"), [&] { clear(); });
}

bool CQMXPolicySearchPolicy::addPolicy(PolicyLocation location)
{
    return qmx::traced(QMX_SITE(L"CQMXPolicySearchPolicy", L"addPolicy"), false, [&] {
        return add(location, 0);
    });
}

CQMXPolicySearchPolicy::PolicyLocation CQMXPolicySearchPolicy::getPolicyLocation(unsigned long ulIndex)
{
    using Result = qmx::CQMXOutcome<PolicyLocation>;
    // Given to traced as the result for failure. It is also a valid location, so callers keep the
    // index below getCount().
    const Result failure{ plLocalMachinePolicy, false };
    return qmx::traced(QMX_SITE(L"CQMXPolicySearchPolicy", L"getPolicyLocation"), failure, [&] {
        if (ulIndex >= getCount())
        {
            throw CQMXIndexOutOfBoundsException(QMX_HERE, OutputText, true, false);
        }
        // The walk moves the list's own current position, so it disturbs any other walk in
        // progress. Index 2 takes two steps from the first entry and ends on the third.
        moveFirst();
        for (unsigned long i = 0; i < ulIndex; ++i)
        {
            moveNext();
        }
        unsigned long ulLocation = plLocalMachinePolicy;
        getCurrent(ulLocation);
        return Result{ static_cast<PolicyLocation>(ulLocation), true };
    }).value;
}
