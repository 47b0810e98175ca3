#pragma once

#include "qmx_wchar_string.h"

#include <windows.h>

#include <string>

// The command-line tools' exit codes and output streams.
namespace qmx_tool
{
enum ExitCode : int
{
    kExitOk = 0,
    kExitFailed = 1,        // refused or failed
    kExitBadArguments = 2,
};

// Writes the text to STD_OUTPUT_HANDLE or STD_ERROR_HANDLE. A console gets it as UTF-16
// text. A file or a pipe gets it in the console's output code page, the encoding the
// console's own programs read redirected output in, where a character the code page lacks
// becomes its nearest match or "?"; without a console, in UTF-8. False when the stream
// refused the text.
bool writeText(DWORD dwStream, const std::wstring& text);
// The same with CR LF after the text.
bool writeLine(DWORD dwStream, const std::wstring& text);

// Writes "<tool>: <reason>" to standard error and returns nExitCode.
int fail(const wchar_t* szTool, const std::wstring& reason, int nExitCode);

// The platform's text for an error code, without its line break.
std::wstring systemMessage(DWORD dwError);

// The text of a library string; empty for one without storage.
std::wstring textOf(const CQMXWCharString& text);
}
