/*
 * Runs a tool's command inside a registry sandbox that another process made. The sandbox is
 * adopted before anything else can use the registry, then leading option pairs set up the console,
 * and the command gets the remaining arguments. The screen is saved only after the command
 * returns. Failures of the launcher itself give 2; otherwise the command's own code is returned.
 */
#include "qmx_test_tool_launcher.h"

#include "qmx_test_crash_filter.h"
#include "qmx_test_registry_sandbox.h"

#include "qmx_handles.h"

#include <cwchar>
#include <string>
#include <vector>

namespace
{
DWORD WINAPI pressCtrlCWhenSet(void* pEvent)
{
    WaitForSingleObject(static_cast<HANDLE>(pEvent), INFINITE);
    // Group 0 sends the key press to the processes sharing this console, this one included.
    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    return 0;
}

// The event and the thread waiting for it last as long as the process.
bool pressCtrlCOn(const wchar_t* szEventName)
{
    static qmx::CQMXKernelHandle s_event;
    static qmx::CQMXKernelHandle s_thread;
    // OpenEventW does not create anything, so the event must already exist under this name.
    s_event.reset(OpenEventW(SYNCHRONIZE, FALSE, szEventName));
    if (s_event)
    {
        s_thread.reset(CreateThread(nullptr, 0, pressCtrlCWhenSet, s_event.get(), 0, nullptr));
    }
    return s_thread.valid();
}

bool writeScreen(const std::wstring& path)
{
    // CONOUT$ reaches the console's screen even when standard output is redirected.
    qmx::CQMXFileHandle console(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!console || !GetConsoleScreenBufferInfo(console.get(), &info))
    {
        return false;
    }
    std::vector<std::wstring> rows;
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y)
    {
        std::wstring row(static_cast<size_t>(info.dwSize.X), L' ');
        DWORD cchRead = 0;
        ReadConsoleOutputCharacterW(console.get(), row.data(), static_cast<DWORD>(row.size()), COORD{ 0, y },
                                    &cchRead);
        row.resize(cchRead);
        // For a blank row the search gives npos, and npos + 1 is 0, so the whole row is erased.
        row.erase(row.find_last_not_of(L' ') + 1);
        rows.push_back(row);
    }
    while (!rows.empty() && rows.back().empty())
    {
        rows.pop_back();
    }
    // The byte order mark identifies the file as UTF-16.
    std::wstring text = L"\xFEFF";
    for (const std::wstring& row : rows)
    {
        text += row + L"\r\n";
    }
    qmx::CQMXFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD cbWritten = 0;
    return file && WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &cbWritten,
                             nullptr);
}
}

int runToolSandboxed(int argc, wchar_t** argv, ToolCommand command)
{
    installCrashFilter();
    if (argc < 2 || !CTestRegistrySandbox::adopt(argv[1]))
    {
        return 2;
    }
    int nFirst = 2;
    std::wstring screen;
    // An option needs a value after it, so a single last argument goes to the tool, as does
    // everything from the first unknown option on.
    for (; nFirst + 1 < argc; nFirst += 2)
    {
        const std::wstring option = argv[nFirst];
        const wchar_t* const szValue = argv[nFirst + 1];
        if (option == L"--console-cp")
        {
            if (!SetConsoleOutputCP(wcstoul(szValue, nullptr, 10)))
            {
                return 2;
            }
        }
        else if (option == L"--ctrl-c")
        {
            if (!pressCtrlCOn(szValue))
            {
                return 2;
            }
        }
        else if (option == L"--screen")
        {
            screen = szValue;
        }
        else
        {
            break;
        }
    }
    // Puts the program name just before the tool's arguments. With { exe, path, --screen, s.txt,
    // /x } nFirst ends at 4, slot 3 becomes exe and the command gets 2 arguments: exe and /x. The
    // overwritten slot may be an option's value, which screen has already copied.
    argv[nFirst - 1] = argv[0];
    const int nExitCode = command(argc - (nFirst - 1), argv + (nFirst - 1));
    if (!screen.empty() && !writeScreen(screen))
    {
        return 2;
    }
    return nExitCode;
}
