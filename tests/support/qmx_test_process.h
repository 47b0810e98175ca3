#pragma once

#include <windows.h>

#include <string>

// A helper program beside the running test program ("qmx_log_writer.exe").
std::wstring helperProgramPath(const wchar_t* szFileName);
std::wstring logWriterPath();

// Starts the program at path with the arguments; false when it cannot be started.
bool startTestProgram(const std::wstring& path, const std::wstring& arguments, PROCESS_INFORMATION& process);

// Waits for a started program and releases its handles; returns its exit code (1 when it
// did not end within a minute).
DWORD waitForTestProgram(PROCESS_INFORMATION& process);

// What a program run to its end left behind.
struct TestProgramRun
{
    bool bEnded = false;   // ended within the time allowed
    DWORD dwExitCode = 0;
    std::string output;    // its standard output and standard error
};

// Runs the program with both output streams written to a file of the caller's and waits
// up to dwTimeout milliseconds for it; a program still running then is ended.
TestProgramRun runTestProgram(const std::wstring& path, const std::wstring& arguments,
                              const std::wstring& outputFile, DWORD dwTimeout);
