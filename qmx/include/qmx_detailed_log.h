#pragma once

#include "qmx_log_record.h"
#include "qmx_logging.h"

// The concrete record: a CQMXLogging with all the record's data. Records are thrown by
// value; a copy carries every field, written included.
class CQMXDetailedLog : public CQMXLogging
{
public:
    CQMXDetailedLog(unsigned long ulType, const wchar_t* szMessage, unsigned long ulValue,
                    unsigned long ulResultKind, const wchar_t* szClassName,
                    const wchar_t* szMethodName, const wchar_t* szSourceFile,
                    unsigned long ulLine, bool bWriteNow, bool bWriteOnDestroy,
                    unsigned short usOutputs, const wchar_t* szModuleName,
                    const wchar_t* szLogFilePath);
    CQMXDetailedLog(const CQMXDetailedLog&) = default;
    ~CQMXDetailedLog() override;

    bool write() override;

    CQMXLogRecord& record() { return m_record; }
    const CQMXLogRecord& record() const { return m_record; }

protected:
    // Formats the message template stored as the message with wsprintfW rules into
    // at most 1023 units and stores the result as the message. A longer result is cut
    // between two characters, never inside a surrogate pair.
    template <typename... Args>
    void formatMessage(Args... args) { format(false, args...); }
    // The same with a bounded formatter given the buffer size in bytes, for the
    // product's own classes.
    template <typename... Args>
    void formatMessageBounded(Args... args) { format(true, args...); }

    // Ends the construction of a derived record: writes it when asked to.
    void honourWriteNow(bool bWriteNow)
    {
        if (bWriteNow)
        {
            write();
        }
    }

    // Text arguments that were not given show as "Unknown".
    static const wchar_t* orUnknown(const wchar_t* szText) { return szText ? szText : L"Unknown"; }

    CQMXLogRecord m_record;

private:
    void format(bool bBounded, ...);
};
