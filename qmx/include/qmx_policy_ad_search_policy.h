#pragma once

#include "qmx_policy_search_policy.h"

// All six locations: machine policy, user policy, policy user defaults, then the plain
// settings of machine, user and user defaults; none when they cannot all be stored
// (which is logged). Traced under "CQMXPolicyADSearchPolicy".
class CQMXPolicyADSearchPolicy : public CQMXPolicySearchPolicy
{
public:
    CQMXPolicyADSearchPolicy();
    ~CQMXPolicyADSearchPolicy();
};
