/*
 * Traces one method call: the constructor creates a log entry when logging is on, the setters fill
 * in its record, and the destructor ends it.
 */
#include "qmx_function_trace.h"

#include <new>

CQMXFunctionTrace::CQMXFunctionTrace(const wchar_t* szClassName, const wchar_t* szMethodName,
                                     const wchar_t* szSourceFile, unsigned long ulLine,
                                     unsigned short usOutputs, bool bWriteNow,
                                     bool bWriteOnDestroy)
{
    try
    {
        // The switch test and the ENTRY record read one snapshot of the switches.
        const CQMXLogSettings::RecordScope scope;
        if (CQMXLogSettings().isLoggingEnabled())
        {
            m_pEntry = new _CQMXLogEntry(szClassName, szMethodName, szSourceFile, ulLine,
                                         usOutputs, bWriteNow, bWriteOnDestroy);
        }
    }
    catch (...)
    {
        // Only the trace is lost; the method runs untraced.
        m_pEntry = nullptr;
    }
}

CQMXFunctionTrace::~CQMXFunctionTrace()
{
    // Runs the entry's destructor, which turns the record into an exit record. With no entry this
    // does nothing.
    delete m_pEntry;
    m_pEntry = nullptr;
}

void CQMXFunctionTrace::setResult(bool bOutcome, unsigned long ulResultKind)
{
    // There is no entry when logging was off or the entry could not be built, so the outcome is
    // dropped quietly. A stored outcome is 1 for true and 0 for false.
    if (m_pEntry)
    {
        m_pEntry->record().setResult(ulResultKind, bOutcome ? 1 : 0);
    }
}

void CQMXFunctionTrace::setMessage(const wchar_t* szMessage)
{
    if (m_pEntry)
    {
        m_pEntry->record().setMessage(szMessage);
    }
}
