#pragma once

class CQMXLogRecord;

// The sinks that can be selected but produce nothing yet: each reports failure.
class CQMXLoggingOutputXML
{
public:
    virtual bool output(CQMXLogRecord&) { return false; }
};

class CQMXLoggingOutputServer
{
public:
    virtual bool output(CQMXLogRecord&) { return false; }
};

class CQMXLoggingOutputUnknown
{
public:
    virtual bool output(CQMXLogRecord&) { return false; }
};
