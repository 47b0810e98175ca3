#pragma once

#include "qmx_handles.h"
#include "qmx_test_registry_sandbox.h"

#include <windows.h>

#include <string>

// A helper program beside the running test program ("qmx_log_writer.exe").
std::wstring helperProgramPath(const wchar_t* szFileName);
std::wstring logWriterPath();

// Runs the registry writer (qmx_registry_writer.exe) in the sandbox with the arguments
// ("set HKLM \"Software\\Brisko\" Name 5") and waits for it; its exit code.
DWORD runRegistryWriter(const CTestRegistrySandbox& sandbox, const std::wstring& arguments);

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

// A program started with both output streams written to a file of the caller's, ended at
// the latest when the object goes.
class CTestProgram
{
public:
    // dwCreationFlags as CreateProcessW takes them: CREATE_NEW_CONSOLE gives the program a
    // console of its own. With an empty outputFile the program writes to that console.
    CTestProgram(const std::wstring& path, const std::wstring& arguments, const std::wstring& outputFile,
                 DWORD dwCreationFlags = 0);
    // The same with both output streams given to an inheritable handle of the caller's (a
    // pipe's end); output() then gives nothing.
    CTestProgram(const std::wstring& path, const std::wstring& arguments, HANDLE hOutput, DWORD dwCreationFlags);
    CTestProgram(const CTestProgram&) = delete;
    CTestProgram& operator=(const CTestProgram&) = delete;
    ~CTestProgram();

    bool started() const { return m_process.valid(); }
    // What the program has written so far.
    std::string output() const;
    // Waits up to dwTimeout milliseconds for the program to end, ends it when it is still
    // running then, and gives what it left.
    TestProgramRun finish(DWORD dwTimeout);

private:
    void start(const std::wstring& path, const std::wstring& arguments, HANDLE hOutput, DWORD dwCreationFlags);

    std::wstring m_outputFile;
    qmx::CQMXFileHandle m_output;
    qmx::CQMXKernelHandle m_process;
};

// Runs the program as CTestProgram starts it and waits up to dwTimeout milliseconds for it;
// a program still running then is ended.
TestProgramRun runTestProgram(const std::wstring& path, const std::wstring& arguments,
                              const std::wstring& outputFile, DWORD dwTimeout, DWORD dwCreationFlags = 0);
