#pragma once

#include "qmx_detailed_log.h"

// The trace record of one method call: written as ENTRY when constructed with
// writeNow, and as EXIT, with the result its owner stored, when destroyed with
// writeOnDestroy.
class _CQMXLogEntry : public CQMXDetailedLog
{
public:
    _CQMXLogEntry(const wchar_t* szClassName, const wchar_t* szMethodName,
                  const wchar_t* szSourceFile, unsigned long ulLine, unsigned short usOutputs,
                  bool bWriteNow, bool bWriteOnDestroy);
    ~_CQMXLogEntry() override;
};
