#pragma once

#include "qmx_log_settings.h"
#include "qmx_logging_outputs.h"

// Record types; the same bits are the low twelve bits of the detail mask.
enum LogType : unsigned long
{
    LogCritical = 0x0001,
    LogExceptionBad = 0x0002,
    LogExceptionOk = 0x0004,
    LogError = 0x0008,
    LogWarning = 0x0010,
    LogDebug = 0x0020,
    LogInformation = 0x0040,
    LogNotification = 0x0080,
    LogEntry = 0x0100,
    LogExit = 0x0200,
    LogSuccess = 0x0400,
    LogFailure = 0x0800,
};

// The name a log line gives a record type ("EXCEPTION_BAD"); "UNSPECIFIED" for a code that
// is not one of the types above.
const wchar_t* logTypeName(unsigned long ulType);

// How a record's value is to be read.
enum ResultKind : unsigned long
{
    ErrorCode = 0,      // 0 and 0xFFFFFFFF mean no error
    PassFail = 1,       // method outcome: 0 failed
    LogicalResult = 2,  // comparison outcome: 0 false
    ReturnCode = 3,
};

// Sinks a record goes to.
enum OutputType : unsigned short
{
    OutputText = 1,
    OutputXML = 2,
    OutputServer = 4,
    OutputHTML = 8,
    OutputNone = 16,
    OutputUnknown = 32,
};

// Abstract base of every diagnostic record.
class CQMXLogging
{
public:
    CQMXLogging(unsigned short usOutputs, bool bWriteOnDestroy)
        : m_bWriteOnDestroy(bWriteOnDestroy), m_usOutputs(usOutputs)
    {
    }
    CQMXLogging(const CQMXLogging&) = default;
    CQMXLogging& operator=(const CQMXLogging&) = delete;
    virtual ~CQMXLogging() = default;

    // Runs the filter and the sinks; never throws and keeps the thread's last error.
    virtual bool write() = 0;

    bool writeOnDestroy() const { return m_bWriteOnDestroy; }
    bool written() const { return m_bWritten; }
    unsigned short outputs() const { return m_usOutputs; }
    unsigned short detail() const { return m_usDetail; }
    void setOutputs(unsigned short usOutputs) { m_usOutputs = usOutputs; }
    void setDetail(unsigned short usDetail) { m_usDetail = usDetail; }

protected:
    void markWritten() { m_bWritten = true; }

    bool m_bWriteOnDestroy;
    unsigned short m_usOutputs;
    unsigned short m_usDetail = 0;
    bool m_bWritten = false;
    CQMXLogSettings m_settings;
    CQMXLoggingOutputs m_dispatcher;
};
