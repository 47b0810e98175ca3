#include "qmx_policy_ad_search_policy.h"

#include "qmx_call_frame.h"

CQMXPolicyADSearchPolicy::CQMXPolicyADSearchPolicy()
{
    qmx::traced(QMX_SITE(L"CQMXPolicyADSearchPolicy", L"CQMXPolicyADSearchPolicy"), false, [&] {
        for (PolicyLocation location : { plLocalMachinePolicy, plCurrentUserPolicy, plLocalMachinePolicyUserDefaults,
                                         plLocalMachine, plCurrentUser, plLocalMachineUserDefaults })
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

CQMXPolicyADSearchPolicy::~CQMXPolicyADSearchPolicy()
{
    qmx::traced(QMX_SITE(L"CQMXPolicyADSearchPolicy", L"~CQMXPolicyADSearchPolicy"), [] {});
}
