#pragma once

#include <windows.h>

#include <string>

// The helper program qmx_log_writer.exe beside the running test program.
std::wstring logWriterPath();

// Starts the program at path with the arguments; false when it cannot be started.
bool startTestProgram(const std::wstring& path, const std::wstring& arguments, PROCESS_INFORMATION& process);

// Waits for a started program and releases its handles; returns its exit code (1 when it
// did not end within a minute).
DWORD waitForTestProgram(PROCESS_INFORMATION& process);
