#pragma once

#include "qmx_log_entry.h"

// Traces one method call: writes the ENTRY record when constructed and the EXIT record,
// carrying the stored outcome, when destroyed. Without the "Logging" switch it holds
// no record and writes nothing.
class CQMXFunctionTrace
{
public:
    CQMXFunctionTrace(const wchar_t* szClassName, const wchar_t* szMethodName,
                      const wchar_t* szSourceFile, unsigned long ulLine,
                      unsigned short usOutputs, bool bWriteNow, bool bWriteOnDestroy);
    CQMXFunctionTrace(const CQMXFunctionTrace&) = delete;
    CQMXFunctionTrace& operator=(const CQMXFunctionTrace&) = delete;
    ~CQMXFunctionTrace();

    // Stores the method's outcome (PassFail) or a comparison's (LogicalResult).
    void setResult(bool bOutcome, unsigned long ulResultKind = PassFail);
    // Gives the EXIT record a message.
    void setMessage(const wchar_t* szMessage);

private:
    _CQMXLogEntry* m_pEntry = nullptr;
};
