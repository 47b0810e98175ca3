/*
 * Builds the record of a method's entry and turns it into an exit record on destruction.
 */
#include "qmx_log_entry.h"

_CQMXLogEntry::_CQMXLogEntry(const wchar_t* szClassName, const wchar_t* szMethodName,
                             const wchar_t* szSourceFile, unsigned long ulLine,
                             unsigned short usOutputs, bool bWriteNow, bool bWriteOnDestroy)
    : CQMXDetailedLog(LogEntry, nullptr, 0, PassFail, szClassName, szMethodName, szSourceFile,
                      ulLine, bWriteNow, bWriteOnDestroy, usOutputs, nullptr, nullptr)
{
}

_CQMXLogEntry::~_CQMXLogEntry()
{
    // Runs before the base destructor, which therefore finds the exit type.
    m_record.setType(LogExit);
}
