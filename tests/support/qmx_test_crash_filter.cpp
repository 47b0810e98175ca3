/*
 * Puts the report together in a fixed buffer on the stack and writes it straight to the standard
 * error handle, so that reporting depends on neither heap allocation nor C runtime streams, which
 * the crash may have damaged.
 */
#include "qmx_test_crash_filter.h"

#include <windows.h>

#include <strsafe.h>

namespace
{
LONG WINAPI reportCrash(EXCEPTION_POINTERS* pInfo)
{
    const EXCEPTION_RECORD& record = *pInfo->ExceptionRecord;
    char szText[96];
    StringCchPrintfA(szText, ARRAYSIZE(szText), "unhandled exception 0x%08lX at 0x%p\n",
                     record.ExceptionCode, record.ExceptionAddress);
    size_t cchText = 0;
    StringCchLengthA(szText, ARRAYSIZE(szText), &cchText);
    DWORD cbWritten = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), szText, static_cast<DWORD>(cchText), &cbWritten, nullptr);
    // Ends the process without running static destructors, which could fault again in the damaged
    // state.
    TerminateProcess(GetCurrentProcess(), record.ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}
}

void installCrashFilter()
{
    // Room on the stack for the filter itself when the stack has overflowed.
    ULONG cbGuarantee = 64 * 1024;
    // Covers the calling thread only; other threads keep their own reserve.
    SetThreadStackGuarantee(&cbGuarantee);
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(reportCrash);
}
