#pragma once

#include "qmx_policy_search_policy.h"

// The three locations outside the administrator policy keys: machine, user and user
// defaults; none when they cannot all be stored (which is logged). Traced under
// "CQMXPolicySolvaSearchPolicy".
class CQMXPolicySolvaSearchPolicy : public CQMXPolicySearchPolicy
{
public:
    CQMXPolicySolvaSearchPolicy();
    ~CQMXPolicySolvaSearchPolicy();
};
