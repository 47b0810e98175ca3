#include "qmx_policy_solva_search_policy.h"

#include "qmx_call_frame.h"

CQMXPolicySolvaSearchPolicy::CQMXPolicySolvaSearchPolicy()
{
    qmx::traced(QMX_SITE(L"CQMXPolicySolvaSearchPolicy", L"CQMXPolicySolvaSearchPolicy"), false, [&] {
        for (PolicyLocation location : { plLocalMachine, plCurrentUser, plLocalMachineUserDefaults })
        {
            // Whole or empty, as a search order without some of its locations would let a
            // later location's value win over an earlier one's.
            if (!addPolicy(location))
            {
                clear();
                return false;
            }
        }
        return true;
    });
}

CQMXPolicySolvaSearchPolicy::~CQMXPolicySolvaSearchPolicy()
{
    qmx::traced(QMX_SITE(L"CQMXPolicySolvaSearchPolicy", L"~CQMXPolicySolvaSearchPolicy"), [] {});
}
