#include "qmx_test_process.h"

#include "qmx_handles.h"

std::wstring logWriterPath()
{
    wchar_t szSelf[MAX_PATH];
    GetModuleFileNameW(nullptr, szSelf, MAX_PATH);
    const std::wstring self = szSelf;
    return self.substr(0, self.rfind(L'\\') + 1) + L"qmx_log_writer.exe";
}

bool startTestProgram(const std::wstring& path, const std::wstring& arguments, PROCESS_INFORMATION& process)
{
    std::wstring command = L"\"" + path + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    process = PROCESS_INFORMATION{};
    return CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process) != FALSE;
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
