#pragma once

class CQMXLogging;
class CQMXLogRecord;

// Reads the diagnostics switches under HKEY_LOCAL_MACHINE\SOFTWARE\Brisko\Logs. The
// per-record switches are read again for every record (the key is opened, one value
// queried and the key closed, for each value), so a change applies to the next record.
class CQMXLogSettings
{
public:
    enum DynamicLoggingState
    {
        NotRead = 0,
        On = 1,
        Off = 2,
    };

    // Process-wide state, fixed by the first initLogging of the process.
    static DynamicLoggingState s_dynamicLoggingState;
    static unsigned long s_ulMaxLogFileNum;
    static unsigned long s_ulMaxLogFileSize;  // KiB

    // Sets the tracing state from "DynamicLogging" and, when that value exists, the
    // rotation limits from "MaxLogFileNum" and "MaxLogFileSize". False when
    // "DynamicLogging" cannot be read.
    bool initLogging();

    // The "Logging" master switch: present and non-zero.
    bool isLoggingEnabled();

    // The filter: decides whether the record is written and may set the log's
    // outputs and detail and the record's module name.
    bool shouldWrite(CQMXLogging& log, CQMXLogRecord& record);

    // Reads the target of one sink kind into a buffer of ulSize bytes.
    bool getOutputTarget(unsigned long ulKind, wchar_t* szBuffer, unsigned long ulSize);

    // Raw readers: an absent, unreadable or too large value is reported as false and
    // leaves the output untouched (a text read may have filled the buffer).
    bool readDword(const wchar_t* szValueName, unsigned long& rulValue);
    bool readText(const wchar_t* szValueName, wchar_t* szBuffer, unsigned long ulSize);

private:
    bool passesTypeAndResult(CQMXLogging& log, const CQMXLogRecord& record);
    bool passesClassLists(const CQMXLogRecord& record);
};
