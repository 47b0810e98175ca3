#pragma once

class CQMXLogRecord;

// Appends one UTF-16 line per record to the file named by "TextOutput", and rotates
// that file to numbered copies (.1 newest) by the bytes this process has written.
class CQMXLoggingOutputText
{
public:
    // Process-wide rotation state: bytes written since the last rotation and the
    // number of rotations so far.
    static unsigned long s_ulBytesWritten;
    static unsigned long s_ulRotationCount;

    // Writes the full line, then rotates when due. False when there is no target, the
    // target is not a drive path with a directory, or the file cannot be opened.
    virtual bool output(CQMXLogRecord& record);
    // Writes the short line (time, type, module, message, result); no rotation.
    virtual bool outputShort(CQMXLogRecord& record);

private:
    bool appendLine(CQMXLogRecord& record, bool bFullLine, bool bRequireDirectory);
    void rotateIfDue(const wchar_t* szPath);
};
