#pragma once

#include <atomic>
#include <memory>

class CQMXLogging;
class CQMXLogRecord;

// Reads the diagnostics switches under HKEY_LOCAL_MACHINE\SOFTWARE\Brisko\Logs.
//
// The filter and the sinks read a process-wide snapshot of the key's values that is read
// again only after the key changed, so a change made by any process applies to the next
// record. The Logs key is watched with change notifications (CQMXWatchedKeys: a value set
// or deleted, the key deleted or, while it is missing, created), and every record tests
// them with one wait; writes to other keys, such as the policy keys beside it, do not
// make the switches be read again. The key is opened through the HKEY_LOCAL_MACHINE of
// the moment, so a redirection of it (RegOverridePredefKey) applies from the next record
// on. Values are read as the raw readers below read them. Records written from several
// threads each see one whole snapshot.
class CQMXLogSettings
{
public:
    enum DynamicLoggingState
    {
        NotRead = 0,
        On = 1,
        Off = 2,
    };

    // Process-wide state, fixed by the first initLogging of the process. Atomic because
    // the first calls of several threads may set it together while others write records.
    static std::atomic<DynamicLoggingState> s_dynamicLoggingState;
    static std::atomic<unsigned long> s_ulMaxLogFileNum;
    static std::atomic<unsigned long> s_ulMaxLogFileSize;  // KiB

    // Sets the tracing state from "DynamicLogging" and, when that value exists, the
    // rotation limits from "MaxLogFileNum" and "MaxLogFileSize". False when
    // "DynamicLogging" cannot be read (tracing is then off). Reads the registry itself
    // (CQMXRegistryDword), not the snapshot. The tracing state is stored once, after the
    // reads, so a traced call on another thread meanwhile still finds it unread.
    bool initLogging();

    // The "Logging" master switch: present and non-zero.
    bool isLoggingEnabled();

    // The filter: decides whether the record is written and may set the log's
    // outputs and detail and the record's module name. The value named after the
    // program comes from the snapshot; a record carrying another module name has the
    // value of that name read from the registry.
    bool shouldWrite(CQMXLogging& log, CQMXLogRecord& record);

    // Reads the target of one sink kind into a buffer of ulSize bytes.
    bool getOutputTarget(unsigned long ulKind, wchar_t* szBuffer, unsigned long ulSize);

    // How many times the process read the switches into a new snapshot.
    static unsigned long snapshotReads();

    // Raw readers, straight from the registry: the key is opened, the value queried and
    // the key closed. The registry type is not checked. An absent value, or one larger
    // than the room (4 bytes; ulSize bytes), is reported as false and leaves the output
    // untouched. A text is terminated after the bytes read; one that fills the room
    // without a terminator is reported as false, with the buffer filled.
    bool readDword(const wchar_t* szValueName, unsigned long& rulValue);
    bool readText(const wchar_t* szValueName, wchar_t* szBuffer, unsigned long ulSize);

    class Snapshot;

    // While one exists on a thread, every read of the switches on that thread uses the
    // snapshot taken by the first read in it: one record's filter and sinks (and a
    // trace's switch test and its ENTRY record) see the same switches and test for a
    // change once. Scopes nest; the outermost one decides.
    class RecordScope
    {
    public:
        RecordScope() noexcept;
        RecordScope(const RecordScope&) = delete;
        RecordScope& operator=(const RecordScope&) = delete;
        ~RecordScope();

    private:
        friend class CQMXLogSettings;
        std::shared_ptr<const Snapshot> m_pSnapshot;
        bool m_bOutermost;
    };

private:
    static std::shared_ptr<const Snapshot> currentSnapshot();

    bool passesTypeAndResult(CQMXLogging& log, const CQMXLogRecord& record, const Snapshot& snapshot);
    bool passesClassLists(const CQMXLogRecord& record, const Snapshot& snapshot);
};
