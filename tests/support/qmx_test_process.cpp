#include "qmx_test_process.h"

#include "qmx_handles.h"

namespace
{
bool startProgram(const std::wstring& path, const std::wstring& arguments, HANDLE hOutput,
                  DWORD dwCreationFlags, PROCESS_INFORMATION& process)
{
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
    return CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, hOutput != nullptr,
                          dwCreationFlags, nullptr, nullptr, &startup, &process) != FALSE;
}
}

std::wstring helperProgramPath(const wchar_t* szFileName)
{
    wchar_t szSelf[MAX_PATH];
    GetModuleFileNameW(nullptr, szSelf, MAX_PATH);
    const std::wstring self = szSelf;
    return self.substr(0, self.rfind(L'\\') + 1) + szFileName;
}

std::wstring logWriterPath()
{
    return helperProgramPath(L"qmx_log_writer.exe");
}

DWORD runRegistryWriter(const CTestRegistrySandbox& sandbox, const std::wstring& arguments)
{
    PROCESS_INFORMATION process;
    if (!startTestProgram(helperProgramPath(L"qmx_registry_writer.exe"), L"\"" + sandbox.path() + L"\" " + arguments,
                          process))
    {
        return GetLastError();
    }
    return waitForTestProgram(process);
}

bool startTestProgram(const std::wstring& path, const std::wstring& arguments, PROCESS_INFORMATION& process)
{
    return startProgram(path, arguments, nullptr, 0, process);
}

CTestProgram::CTestProgram(const std::wstring& path, const std::wstring& arguments,
                           const std::wstring& outputFile, DWORD dwCreationFlags)
    : m_outputFile(outputFile)
{
    if (!outputFile.empty())
    {
        SECURITY_ATTRIBUTES inheritable{ sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE };
        m_output.reset(CreateFileW(outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!m_output)
        {
            return;
        }
    }
    start(path, arguments, m_output.valid() ? m_output.get() : nullptr, dwCreationFlags);
}

CTestProgram::CTestProgram(const std::wstring& path, const std::wstring& arguments, HANDLE hOutput,
                           DWORD dwCreationFlags)
{
    start(path, arguments, hOutput, dwCreationFlags);
}

void CTestProgram::start(const std::wstring& path, const std::wstring& arguments, HANDLE hOutput,
                         DWORD dwCreationFlags)
{
    PROCESS_INFORMATION process;
    if (startProgram(path, arguments, hOutput, dwCreationFlags, process))
    {
        const qmx::CQMXKernelHandle thread(process.hThread);
        m_process.reset(process.hProcess);
    }
}

CTestProgram::~CTestProgram()
{
    finish(0);
}

std::string CTestProgram::output() const
{
    std::string output;
    if (m_outputFile.empty())
    {
        return output;
    }
    qmx::CQMXFileHandle file(CreateFileW(m_outputFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    char buffer[4096];
    DWORD cbRead = 0;
    while (file && ReadFile(file.get(), buffer, sizeof(buffer), &cbRead, nullptr) && cbRead > 0)
    {
        output.append(buffer, cbRead);
    }
    return output;
}

TestProgramRun CTestProgram::finish(DWORD dwTimeout)
{
    TestProgramRun run;
    if (!m_process)
    {
        return run;
    }
    run.bEnded = WaitForSingleObject(m_process.get(), dwTimeout) == WAIT_OBJECT_0;
    if (!run.bEnded)
    {
        TerminateProcess(m_process.get(), 1);
        WaitForSingleObject(m_process.get(), INFINITE);
    }
    GetExitCodeProcess(m_process.get(), &run.dwExitCode);
    m_process.reset();
    run.output = output();
    return run;
}

TestProgramRun runTestProgram(const std::wstring& path, const std::wstring& arguments,
                              const std::wstring& outputFile, DWORD dwTimeout, DWORD dwCreationFlags)
{
    return CTestProgram(path, arguments, outputFile, dwCreationFlags).finish(dwTimeout);
}

DWORD waitForTestProgram(PROCESS_INFORMATION& process)
{
    const qmx::CQMXKernelHandle thread(process.hThread);
    const qmx::CQMXKernelHandle child(process.hProcess);
    process = PROCESS_INFORMATION{};
    DWORD dwExit = 1;
    if (WaitForSingleObject(child.get(), 60000) == WAIT_OBJECT_0)
    {
        GetExitCodeProcess(child.get(), &dwExit);
    }
    return dwExit;
}
