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

// Runs the shipped tool (beside the test program) with /?, --help and --version, with
// its output in outputFile: the usage starts with usageStart and holds usageLine, the
// version is "<tool> 1.0.0" from qmx_version.h, and each exits with 0.
void expectHelpAndVersion(const std::wstring& tool, const std::string& usageStart, const std::string& usageLine,
                          const std::wstring& outputFile);
