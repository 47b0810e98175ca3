#pragma once

class CQMXLogRecord;

// Appends one UTF-16 line per record to the file named by "TextOutput" (or the record's
// own log file path), through the log file of qmx_log_file.h, which rotates the file to
// numbered copies (.1 newest) by its size. A line holds at most 1024 units, CR LF
// included: longer text is cut between two characters. A lone surrogate in the record's
// texts is written as U+FFFD, so that the file stays well-formed UTF-16LE.
class CQMXLoggingOutputText
{
public:
    // Writes the full line, then rotates when due ("MaxLogFileNum", "MaxLogFileSize").
    // False when there is no target, the target is not a drive path with a directory, or
    // the line could not be appended (see CQMXLogFile::append).
    virtual bool output(CQMXLogRecord& record);
    // Writes the short line (time, type, module, message, result); no rotation.
    virtual bool outputShort(CQMXLogRecord& record);

private:
    bool appendLine(CQMXLogRecord& record, bool bFullLine, bool bRequireDirectory);
};
