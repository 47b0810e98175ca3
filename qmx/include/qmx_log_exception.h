#pragma once

#include "qmx_detailed_log.h"

// Base of every exception: an EXCEPTION_BAD record that is thrown by value.
class CQMXLogException1 : public CQMXDetailedLog
{
public:
    // A logged error that is not thrown: value 0, ErrorCode, written at once.
    CQMXLogException1(const wchar_t* szMessage, const wchar_t* szSourceFile, unsigned long ulLine);

protected:
    // For derived classes: stores the template as the message and writes nothing; the
    // derived constructor formats the message and then honours its writeNow.
    CQMXLogException1(const wchar_t* szTemplate, unsigned long ulValue, unsigned long ulResultKind,
                      const wchar_t* szClassName, const wchar_t* szMethodName,
                      const wchar_t* szSourceFile, unsigned long ulLine,
                      unsigned short usOutputs, bool bWriteOnDestroy);
};

// Base of every warning: a WARNING record that is written and dropped, never thrown.
class CQMXLogWarning : public CQMXDetailedLog
{
public:
    // Value 0, PassFail, no source position, written at once.
    explicit CQMXLogWarning(const wchar_t* szMessage);

protected:
    CQMXLogWarning(const wchar_t* szTemplate, unsigned long ulValue, unsigned long ulResultKind,
                   const wchar_t* szClassName, const wchar_t* szMethodName,
                   const wchar_t* szSourceFile, unsigned long ulLine,
                   unsigned short usOutputs, bool bWriteOnDestroy);
};

// A debug note: a DEBUG record, value 0, PassFail, no source position, written at once.
class CQMXLogDebug : public CQMXDetailedLog
{
public:
    explicit CQMXLogDebug(const wchar_t* szMessage);
};
