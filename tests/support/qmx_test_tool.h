#pragma once

#include "qmx_test_process.h"

#include <string>
#include <vector>

// What the tests of the command-line tools share.

// The UTF-8 bytes of a text, as a tool without a console writes it into a file.
std::string utf8(const std::wstring& text);

// The command line of a tool's sandboxed launcher: the sandbox's path, then each argument
// in double quotes.
std::wstring sandboxedArguments(const std::wstring& sandboxPath, const std::vector<std::wstring>& args);

// Runs <tool>_sandboxed (beside the test program) with the arguments inside the sandbox,
// both output streams in outputFile (with none, in the console the creation flags give
// it), for at most a minute.
TestProgramRun runSandboxedTool(const std::wstring& tool, const std::wstring& sandboxPath,
                                const std::vector<std::wstring>& args, const std::wstring& outputFile,
                                DWORD dwCreationFlags = 0);

// Expects the run to have ended with the exit code after writing exactly the line, in
// UTF-8 with CR LF.
void expectEnded(const TestProgramRun& run, DWORD dwExitCode, const std::wstring& line);

// Runs the shipped tool (beside the test program) with /?, --help and --version, with
// its output in outputFile: the usage starts with usageStart and holds usageLine, the
// version is "<tool> 1.0.0" from qmx_version.h, and each exits with 0.
void expectHelpAndVersion(const std::wstring& tool, const std::string& usageStart, const std::string& usageLine,
                          const std::wstring& outputFile);
