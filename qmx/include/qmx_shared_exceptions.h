#pragma once

#include "qmx_log_exception.h"

// The exceptions and warnings that several classes share. None carries a class or
// method name. The system passes outputs 1, writeNow true and writeOnDestroy false
// wherever the constructor takes them.

// "A bad argument was provided ( <name> ). <description>"
class CQMXBadArgException : public CQMXLogException1
{
public:
    CQMXBadArgException(const wchar_t* szArgName, const wchar_t* szDescription,
                        const wchar_t* szSourceFile, unsigned long ulLine,
                        unsigned short usOutputs, bool bWriteNow, bool bWriteOnDestroy);
};

// "Index out of array bounds", value 0xFFFFFFFF.
class CQMXIndexOutOfBoundsException : public CQMXLogException1
{
public:
    CQMXIndexOutOfBoundsException(const wchar_t* szSourceFile, unsigned long ulLine,
                                  unsigned short usOutputs, bool bWriteNow, bool bWriteOnDestroy);
};

// "Unable to allocate memory ( <variable> )", value 0xFFFFFFFF.
class CQMXMemAllocException : public CQMXLogException1
{
public:
    CQMXMemAllocException(const wchar_t* szVariableName, const wchar_t* szSourceFile,
                          unsigned long ulLine, unsigned short usOutputs, bool bWriteNow,
                          bool bWriteOnDestroy);
};

// "memcpy() function failed" with the runtime's errno. Not written at construction:
// the catching clause writes it and, with writeOnDestroy, its destruction again.
class CQMXMemoryCopyException : public CQMXLogException1
{
public:
    CQMXMemoryCopyException(unsigned long ulErrorCode, const wchar_t* szSourceFile,
                            unsigned long ulLine, bool bWriteOnDestroy);
};

// "Unable to initialize CQMXBuffer", value 0xFFFFFFFF; written like CQMXMemoryCopyException.
class CQMXBufferInitException : public CQMXLogException1
{
public:
    CQMXBufferInitException(const wchar_t* szSourceFile, unsigned long ulLine, bool bWriteOnDestroy);
};

// "An unhandled exception occurred" with the error code the catching method saw.
class CQMXUnhandledExceptionException : public CQMXLogException1
{
public:
    CQMXUnhandledExceptionException(unsigned long ulErrorCode, const wchar_t* szSourceFile,
                                    unsigned long ulLine, unsigned short usOutputs,
                                    bool bWriteNow, bool bWriteOnDestroy);
};

// "Unable to free memory ( <variable> )", value 0xFFFFFFFF; written, not thrown.
class CMemDestroyFailWarning : public CQMXLogWarning
{
public:
    CMemDestroyFailWarning(const wchar_t* szVariableName, const wchar_t* szSourceFile,
                           unsigned long ulLine, unsigned short usOutputs, bool bWriteNow,
                           bool bWriteOnDestroy);
};

// "Unable to free memory ( <handle> )" with the close call's error code; written, not thrown.
class CCloseHandleWarning : public CQMXLogWarning
{
public:
    CCloseHandleWarning(const wchar_t* szHandleName, unsigned long ulErrorCode,
                        const wchar_t* szSourceFile, unsigned long ulLine,
                        unsigned short usOutputs, bool bWriteNow);
};
