/*
 * Supplies CQMXDetailedLog with the settings for exception, warning and debug records. The short
 * constructors have the record written at once, while the long ones leave write-now off.
 */
#include "qmx_log_exception.h"

// Knows only the source file and line; class and method stay null.
CQMXLogException1::CQMXLogException1(const wchar_t* szMessage, const wchar_t* szSourceFile,
                                     unsigned long ulLine)
    : CQMXDetailedLog(LogExceptionBad, szMessage, 0, ErrorCode, nullptr, nullptr, szSourceFile,
                      ulLine, true, false, OutputText, nullptr, nullptr)
{
}

// Write-now is off because szTemplate may still hold placeholders. A derived constructor fills
// them with formatMessage and then calls honourWriteNow.
CQMXLogException1::CQMXLogException1(const wchar_t* szTemplate, unsigned long ulValue,
                                     unsigned long ulResultKind, const wchar_t* szClassName,
                                     const wchar_t* szMethodName, const wchar_t* szSourceFile,
                                     unsigned long ulLine, unsigned short usOutputs,
                                     bool bWriteOnDestroy)
    : CQMXDetailedLog(LogExceptionBad, szTemplate, ulValue, ulResultKind, szClassName,
                      szMethodName, szSourceFile, ulLine, false, bWriteOnDestroy, usOutputs,
                      nullptr, nullptr)
{
}

// Carries no call site: the names are null and the line is 0.
CQMXLogWarning::CQMXLogWarning(const wchar_t* szMessage)
    : CQMXDetailedLog(LogWarning, szMessage, 0, PassFail, nullptr, nullptr, nullptr, 0, true,
                      false, OutputText, nullptr, nullptr)
{
}

// Here too the record is not written at once, and the caller decides about writing on destruction.
CQMXLogWarning::CQMXLogWarning(const wchar_t* szTemplate, unsigned long ulValue,
                               unsigned long ulResultKind, const wchar_t* szClassName,
                               const wchar_t* szMethodName, const wchar_t* szSourceFile,
                               unsigned long ulLine, unsigned short usOutputs,
                               bool bWriteOnDestroy)
    : CQMXDetailedLog(LogWarning, szTemplate, ulValue, ulResultKind, szClassName, szMethodName,
                      szSourceFile, ulLine, false, bWriteOnDestroy, usOutputs, nullptr, nullptr)
{
}

// Same settings as the short warning, apart from the record type.
CQMXLogDebug::CQMXLogDebug(const wchar_t* szMessage)
    : CQMXDetailedLog(LogDebug, szMessage, 0, PassFail, nullptr, nullptr, nullptr, 0, true,
                      false, OutputText, nullptr, nullptr)
{
}
