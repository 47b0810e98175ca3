#include "qmx_policy_solva_search_policy.h"

#include "qmx_call_frame.h"

CQMXPolicySolvaSearchPolicy::CQMXPolicySolvaSearchPolicy()
{
    qmx::traced(QMX_SITE(L"CQMXPolicySolvaSearchPolicy", L"CQMXPolicySolvaSearchPolicy"), [&] {
        for (PolicyLocation location : { plLocalMachine, plCurrentUser, plLocalMachineUserDefaults })
        {
            addPolicy(location);
        }
    });
}

CQMXPolicySolvaSearchPolicy::~CQMXPolicySolvaSearchPolicy()
{
    qmx::traced(QMX_SITE(L"CQMXPolicySolvaSearchPolicy", L"~CQMXPolicySolvaSearchPolicy"), [] {});
}
