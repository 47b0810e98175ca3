#pragma once

class CQMXLogRecord;

// Runs one sink per selected outputs bit, in the order text, XML, HTML, server,
// unknown; the result is that of the last sink run (false when none ran).
class CQMXLoggingOutputs
{
public:
    bool output(unsigned short usOutputs, CQMXLogRecord& record);
};
