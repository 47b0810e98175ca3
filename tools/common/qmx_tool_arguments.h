#pragma once

#include <string>
#include <vector>

// How the command-line tools read their arguments.
namespace qmx_tool
{
// A 32-bit number in decimal or, after "0x", in hexadecimal; false for anything else.
bool parseDword(const std::wstring& text, unsigned long& ulValue);

// Answers "/?", "-?", "--help" (the usage lines) and "--version" ("<tool> 1.0.0") given
// as the only argument. True when the argument was one of them.
bool answerHelpOrVersion(const wchar_t* szTool, const std::vector<std::wstring>& args,
                         const wchar_t* const* pszUsage, size_t cUsage, int& nExitCode);

// Writes "<tool>: <reason>; <tool> /? shows the usage" to standard error; returns the exit
// code of bad arguments.
int badArguments(const wchar_t* szTool, const std::wstring& reason);

// One operation of a tool: its name and what runs it with the arguments after the name.
struct COperation
{
    const wchar_t* szName;
    int (*run)(const std::vector<std::wstring>& args);
};

// The tool's main: answers help and version, then runs the operation the first argument
// names; no operation or an unknown one is a bad argument. Returns the exit code.
int runOperation(const wchar_t* szTool, int argc, const wchar_t* const* argv, const wchar_t* const* pszUsage,
                 size_t cUsage, const COperation* pOperations, size_t cOperations);
}
