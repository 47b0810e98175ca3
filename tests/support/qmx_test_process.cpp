/*
 * Starts helper programs and collects how they end. One CreateProcessW wrapper serves both ways of
 * running them. Without an output handle the caller receives the raw process and thread handles
 * and passes them to waitForTestProgram, which closes them. With one, runTestProgram starts the
 * child, waits, ends it if it overruns and reads its output back in a single call.
 */
#include "qmx_test_process.h"

#include "qmx_handles.h"

namespace
{
bool startProgram(const std::wstring& path, const std::wstring& arguments, HANDLE hOutput,
                  PROCESS_INFORMATION& process)
{
    // The quoted path comes first so the child finds it as argv[0]. CreateProcessW may write into
    // the command line, so it needs this modifiable copy.
    std::wstring command = L"\"" + path + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    if (hOutput)
    {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = hOutput;
        startup.hStdError = hOutput;
    }
    process = PROCESS_INFORMATION{};
    return CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, hOutput != nullptr, 0,
                          nullptr, nullptr, &startup, &process) != FALSE;
}
}

std::wstring helperProgramPath(const wchar_t* szFileName)
{
    wchar_t szSelf[MAX_PATH];
    GetModuleFileNameW(nullptr, szSelf, MAX_PATH);
    const std::wstring self = szSelf;
    // Keeps the backslash: "C:\t\a.exe" gives "C:\t\" plus the file name.
    return self.substr(0, self.rfind(L'\\') + 1) + szFileName;
}

std::wstring logWriterPath()
{
    return helperProgramPath(L"qmx_log_writer.exe");
}

bool startTestProgram(const std::wstring& path, const std::wstring& arguments, PROCESS_INFORMATION& process)
{
    return startProgram(path, arguments, nullptr, process);
}

TestProgramRun runTestProgram(const std::wstring& path, const std::wstring& arguments,
                              const std::wstring& outputFile, DWORD dwTimeout)
{
    TestProgramRun run;
    // TRUE makes the handle inheritable; otherwise the child could not write through it.
    SECURITY_ATTRIBUTES inheritable{ sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE };
    qmx::CQMXFileHandle output(CreateFileW(outputFile.c_str(), GENERIC_READ | GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    PROCESS_INFORMATION process;
    if (!output || !startProgram(path, arguments, output.get(), process))
    {
        return run;
    }
    const qmx::CQMXKernelHandle thread(process.hThread);
    const qmx::CQMXKernelHandle child(process.hProcess);
    run.bEnded = WaitForSingleObject(child.get(), dwTimeout) == WAIT_OBJECT_0;
    if (!run.bEnded)
    {
        TerminateProcess(child.get(), 1);
        // TerminateProcess returns before the process is gone, so the exit code is final only
        // after this wait.
        WaitForSingleObject(child.get(), INFINITE);
    }
    GetExitCodeProcess(child.get(), &run.dwExitCode);
    // The child's inherited handle shares this file pointer, which its writes have moved forward.
    SetFilePointer(output.get(), 0, nullptr, FILE_BEGIN);
    char buffer[4096];
    DWORD cbRead = 0;
    while (ReadFile(output.get(), buffer, sizeof(buffer), &cbRead, nullptr) && cbRead > 0)
    {
        run.output.append(buffer, cbRead);
    }
    return run;
}

DWORD waitForTestProgram(PROCESS_INFORMATION& process)
{
    const qmx::CQMXKernelHandle thread(process.hThread);
    const qmx::CQMXKernelHandle child(process.hProcess);
    // The handles now belong to the two locals, so the caller keeps no copy of them.
    process = PROCESS_INFORMATION{};
    DWORD dwExit = 1;
    if (WaitForSingleObject(child.get(), 60000) == WAIT_OBJECT_0)
    {
        GetExitCodeProcess(child.get(), &dwExit);
    }
    return dwExit;
}
