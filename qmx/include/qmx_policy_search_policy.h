#pragma once

#include "qmx_dbllist.h"

// The registry locations a product looks in for a policy value, in search order; the
// first location that holds the value wins. Traced under "CQMXPolicySearchPolicy".
class CQMXPolicySearchPolicy : public CQMXDblList<CQMXStdNode<unsigned long>>
{
public:
    // Each location is one bit; its bit number selects the root key and key path of a
    // setting (see CQMXPolicySetting::getValueLocation).
    enum PolicyLocation : unsigned long
    {
        plLocalMachinePolicy = 1,
        plCurrentUserPolicy = 2,
        plLocalMachinePolicyUserDefaults = 4,
        plLocalMachine = 8,
        plCurrentUser = 16,
        plLocalMachineUserDefaults = 32,
    };

    CQMXPolicySearchPolicy();
    CQMXPolicySearchPolicy(const CQMXPolicySearchPolicy& other) = default;
    CQMXPolicySearchPolicy& operator=(const CQMXPolicySearchPolicy& other) = default;
    ~CQMXPolicySearchPolicy();

    // Appends the location (node identifier 0); duplicates are kept.
    bool addPolicy(PolicyLocation location);

    // The location at zero-based position ulIndex. A position at or beyond the count is
    // logged as "Index out of array bounds" and gives plLocalMachinePolicy.
    PolicyLocation getPolicyLocation(unsigned long ulIndex);
};
