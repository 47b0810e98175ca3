/*
 * Defines the exceptions and warnings shared across the library, each a fixed message with an
 * error code and a source position handed to a logging base class. Where the message has
 * placeholders, the constructor fills them with formatMessage, passing the texts through
 * orUnknown. Where the caller may choose an immediate write, honourWriteNow comes last, so that
 * the message is complete by then. The remaining classes leave only bWriteOnDestroy to decide
 * about writing.
 */
#include "qmx_shared_exceptions.h"

namespace
{
// Given as the error code where a condition brings none from the platform; 0 would read as
// ERROR_SUCCESS. CQMXBadArgException passes 0 all the same.
const unsigned long kNoError = 0xFFFFFFFF;
}

// Takes two texts, the argument's name and what is wrong with it, in the order of the
// placeholders. Class and method names are passed as null, so the source position is what locates
// the error.
CQMXBadArgException::CQMXBadArgException(const wchar_t* szArgName, const wchar_t* szDescription,
                                         const wchar_t* szSourceFile, unsigned long ulLine,
                                         unsigned short usOutputs, bool bWriteNow,
                                         bool bWriteOnDestroy)
    : CQMXLogException1(L"A bad argument was provided ( %s ). %s", 0, ErrorCode, nullptr, nullptr,
                        szSourceFile, ulLine, usOutputs, bWriteOnDestroy)
{
    formatMessage(orUnknown(szArgName), orUnknown(szDescription));
    honourWriteNow(bWriteNow);
}

// The message has no placeholder, so there is no formatMessage step; neither the index nor the
// bound is recorded.
CQMXIndexOutOfBoundsException::CQMXIndexOutOfBoundsException(const wchar_t* szSourceFile,
                                                             unsigned long ulLine,
                                                             unsigned short usOutputs,
                                                             bool bWriteNow, bool bWriteOnDestroy)
    : CQMXLogException1(L"Index out of array bounds", kNoError, ErrorCode, nullptr, nullptr,
                        szSourceFile, ulLine, usOutputs, bWriteOnDestroy)
{
    honourWriteNow(bWriteNow);
}

// szVariableName tells which allocation failed, as the error code is fixed at kNoError.
CQMXMemAllocException::CQMXMemAllocException(const wchar_t* szVariableName,
                                             const wchar_t* szSourceFile, unsigned long ulLine,
                                             unsigned short usOutputs, bool bWriteNow,
                                             bool bWriteOnDestroy)
    : CQMXLogException1(L"Unable to allocate memory ( %s )", kNoError, ErrorCode, nullptr, nullptr,
                        szSourceFile, ulLine, usOutputs, bWriteOnDestroy)
{
    formatMessage(orUnknown(szVariableName));
    honourWriteNow(bWriteNow);
}

// Output is fixed to OutputText and no immediate write is offered; bWriteOnDestroy is the caller's
// only say in it.
CQMXMemoryCopyException::CQMXMemoryCopyException(unsigned long ulErrorCode,
                                                 const wchar_t* szSourceFile,
                                                 unsigned long ulLine, bool bWriteOnDestroy)
    : CQMXLogException1(L"memcpy() function failed", ulErrorCode, ErrorCode, nullptr, nullptr,
                        szSourceFile, ulLine, OutputText, bWriteOnDestroy)
{
}

// Like CQMXMemoryCopyException, but with no code from the caller, so kNoError is recorded.
CQMXBufferInitException::CQMXBufferInitException(const wchar_t* szSourceFile,
                                                 unsigned long ulLine, bool bWriteOnDestroy)
    : CQMXLogException1(L"Unable to initialize CQMXBuffer", kNoError, ErrorCode, nullptr, nullptr,
                        szSourceFile, ulLine, OutputText, bWriteOnDestroy)
{
}

// The text is the same for every cause, so ulErrorCode is the one detail that tells them apart.
CQMXUnhandledExceptionException::CQMXUnhandledExceptionException(unsigned long ulErrorCode,
                                                                 const wchar_t* szSourceFile,
                                                                 unsigned long ulLine,
                                                                 unsigned short usOutputs,
                                                                 bool bWriteNow,
                                                                 bool bWriteOnDestroy)
    : CQMXLogException1(L"An unhandled exception occurred", ulErrorCode, ErrorCode, nullptr,
                        nullptr, szSourceFile, ulLine, usOutputs, bWriteOnDestroy)
{
    honourWriteNow(bWriteNow);
}

// Built on CQMXLogWarning rather than CQMXLogException1, but with the same sequence of formatting
// first and writing last.
CMemDestroyFailWarning::CMemDestroyFailWarning(const wchar_t* szVariableName,
                                               const wchar_t* szSourceFile, unsigned long ulLine,
                                               unsigned short usOutputs, bool bWriteNow,
                                               bool bWriteOnDestroy)
    : CQMXLogWarning(L"Unable to free memory ( %s )", kNoError, ErrorCode, nullptr, nullptr,
                     szSourceFile, ulLine, usOutputs, bWriteOnDestroy)
{
    formatMessage(orUnknown(szVariableName));
    honourWriteNow(bWriteNow);
}

// Writing on destruction is fixed to false, so bWriteNow alone decides here whether a write is
// requested. Unlike CMemDestroyFailWarning it takes the error code from the caller.
CCloseHandleWarning::CCloseHandleWarning(const wchar_t* szHandleName, unsigned long ulErrorCode,
                                         const wchar_t* szSourceFile, unsigned long ulLine,
                                         unsigned short usOutputs, bool bWriteNow)
    : CQMXLogWarning(L"Unable to free memory ( %s )", ulErrorCode, ErrorCode, nullptr, nullptr,
                     szSourceFile, ulLine, usOutputs, false)
{
    formatMessage(orUnknown(szHandleName));
    honourWriteNow(bWriteNow);
}
