#pragma once

#include "qmx_registry_string.h"

// A REG_EXPAND_SZ value, read like a REG_SZ value. Only a text with a non-zero, even
// number of "%" characters is written: anything else is logged as a bad argument and
// nothing is written, so a missing value read with bCreateIfMissing is not created.
class CQMXRegistryStringExpand : public CQMXRegistryString
{
public:
    using CQMXRegistryString::CQMXRegistryString;
    using CQMXRegistryString::getValue;

    // The stored text, with bExpand with its environment variables expanded. szValue is
    // set only on success.
    bool getValue(CQMXWCharString& szValue, bool bUseCache, bool bExpand);

    bool writeRegistry() override;

    // Every REG_EXPAND_SZ value of the key, identified 0, 1, 2, ...; with bExpand each
    // text expanded where the platform can expand it, otherwise as stored. A listing that
    // fails (a text that cannot be stored, expanded or not, among them) leaves the list empty.
    bool enumExpandStringValues(CQMXRegistryStringValueList& list, bool bExpand);
};
