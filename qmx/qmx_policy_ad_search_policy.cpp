#include "qmx_policy_ad_search_policy.h"

#include "qmx_call_frame.h"

CQMXPolicyADSearchPolicy::CQMXPolicyADSearchPolicy()
{
    qmx::traced(QMX_SITE(L"CQMXPolicyADSearchPolicy", L"CQMXPolicyADSearchPolicy"), [&] {
        for (PolicyLocation location : { plLocalMachinePolicy, plCurrentUserPolicy, plLocalMachinePolicyUserDefaults,
                                         plLocalMachine, plCurrentUser, plLocalMachineUserDefaults })
        {
            addPolicy(location);
        }
    });
}

CQMXPolicyADSearchPolicy::~CQMXPolicyADSearchPolicy()
{
    qmx::traced(QMX_SITE(L"CQMXPolicyADSearchPolicy", L"~CQMXPolicyADSearchPolicy"), [] {});
}
