/*
 * Parses unsigned numbers and starts a command-line tool's operation from its arguments.
 * runOperation first lets answerHelpOrVersion answer a lone help or version switch, then looks the
 * first argument up in the caller's table and returns what that operation returns. Wrong arguments
 * end in badArguments, whose message points to /?.
 */
#include "qmx_tool_arguments.h"

#include "qmx_tool_output.h"

#include "qmx_version.h"

#include <cstring>
#include <cwctype>

namespace qmx_tool
{
bool parseDword(const std::wstring& text, unsigned long& ulValue)
{
    // "0x" alone is too short to be hexadecimal and then fails as decimal because of the x.
    const bool bHex = text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X');
    const std::wstring digits = bHex ? text.substr(2) : text;
    if (digits.empty() ||
        digits.find_first_not_of(bHex ? L"0123456789abcdefABCDEF" : L"0123456789") != std::wstring::npos)
    {
        return false;
    }
    unsigned long long ullValue = 0;
    for (const wchar_t ch : digits)
    {
        // "0x1F" gives 1, then 1 * 16 + 15 = 31.
        ullValue = ullValue * (bHex ? 16 : 10) +
                   static_cast<unsigned>(iswdigit(ch) ? ch - L'0' : towlower(ch) - L'a' + 10);
        // Checked after each digit, so the 64-bit value cannot wrap however long the text is.
        // ulValue is left alone on failure.
        if (ullValue > 0xFFFFFFFFull)
        {
            return false;
        }
    }
    ulValue = static_cast<unsigned long>(ullValue);
    return true;
}

// nExitCode is set only when the result is true.
bool answerHelpOrVersion(const wchar_t* szTool, const std::vector<std::wstring>& args,
                         const wchar_t* const* pszUsage, size_t cUsage, int& nExitCode)
{
    if (args.size() != 1)
    {
        return false;
    }
    if (args[0] == L"/?" || args[0] == L"-?" || args[0] == L"--help")
    {
        for (size_t i = 0; i < cUsage; ++i)
        {
            writeLine(STD_OUTPUT_HANDLE, pszUsage[i]);
        }
        nExitCode = kExitOk;
        return true;
    }
    if (args[0] == L"--version")
    {
        const char szVersion[] = QMX_VERSION_TEXT;
        writeLine(STD_OUTPUT_HANDLE,
                  std::wstring(szTool) + L" " + std::wstring(szVersion, szVersion + strlen(szVersion)));
        nExitCode = kExitOk;
        return true;
    }
    return false;
}

int badArguments(const wchar_t* szTool, const std::wstring& reason)
{
    return fail(szTool, reason + L"; " + szTool + L" /? shows the usage", kExitBadArguments);
}

int runOperation(const wchar_t* szTool, int argc, const wchar_t* const* argv, const wchar_t* const* pszUsage,
                 size_t cUsage, const COperation* pOperations, size_t cOperations)
{
    // Skips the program's name, so argc must be at least 1.
    const std::vector<std::wstring> args(argv + 1, argv + argc);
    int nExitCode = kExitOk;
    if (answerHelpOrVersion(szTool, args, pszUsage, cUsage, nExitCode))
    {
        return nExitCode;
    }
    if (args.empty())
    {
        return badArguments(szTool, L"no operation given");
    }
    for (size_t i = 0; i < cOperations; ++i)
    {
        // The match is exact, including case.
        if (args[0] == pOperations[i].szName)
        {
            return pOperations[i].run(std::vector<std::wstring>(args.begin() + 1, args.end()));
        }
    }
    return badArguments(szTool, L"unknown operation \"" + args[0] + L"\"");
}
}
