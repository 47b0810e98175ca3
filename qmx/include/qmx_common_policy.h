#pragma once

#include "qmx_product_policy.h"

// The policy of the shared component "QMX Common" of vendor "Brisko": its fixed table of
// settings, searched in the AD order. Identifier 8 is "SystemType". Traced under
// "CQMXCommonPolicy".
class CQMXCommonPolicy : public CQMXProductPolicy
{
public:
    CQMXCommonPolicy();
};
