/*
 * Builds command lines for the tools, runs them through the process helpers and checks exit code
 * and output. Expected texts are wide strings converted to UTF-8, because the captured output is
 * compared as raw bytes.
 */
#include "qmx_test_tool.h"

#include "qmx_version.h"

#include <gtest/gtest.h>

std::string utf8(const std::wstring& text)
{
    // The first call only measures. As the length is passed explicitly, no terminator is counted:
    // "é" gives cb = 2, and an empty text gives 0 and an empty result.
    const int cb = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                       nullptr);
    std::string bytes(static_cast<size_t>(cb), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), cb, nullptr, nullptr);
    return bytes;
}

std::wstring sandboxedArguments(const std::wstring& sandboxPath, const std::vector<std::wstring>& args)
{
    std::wstring arguments = L"\"" + sandboxPath + L"\"";
    for (const std::wstring& arg : args)
    {
        // Path S with arguments a and "b c" gives "S" "a" "b c", so spaces stay inside one
        // argument.
        arguments += L" \"" + arg + L"\"";
    }
    return arguments;
}

TestProgramRun runSandboxedTool(const std::wstring& tool, const std::wstring& sandboxPath,
                                const std::vector<std::wstring>& args, const std::wstring& outputFile,
                                DWORD dwCreationFlags)
{
    return runTestProgram(helperProgramPath((tool + L"_sandboxed.exe").c_str()), sandboxedArguments(sandboxPath, args),
                          outputFile, 60000, dwCreationFlags);
}

void expectEnded(const TestProgramRun& run, DWORD dwExitCode, const std::wstring& line)
{
    // A program that was stopped has no meaningful exit code or complete output, so the remaining
    // checks are skipped.
    ASSERT_TRUE(run.bEnded);
    EXPECT_EQ(dwExitCode, run.dwExitCode);
    // The whole output is compared, so an extra line on standard error also fails.
    EXPECT_EQ(utf8(line) + "\r\n", run.output);
}

void expectHelpAndVersion(const std::wstring& tool, const std::string& usageStart, const std::string& usageLine,
                          const std::wstring& outputFile)
{
    const std::wstring path = helperProgramPath((tool + L".exe").c_str());
    for (const wchar_t* szArgument : { L"/?", L"--help" })
    {
        SCOPED_TRACE(utf8(szArgument));
        const TestProgramRun run = runTestProgram(path, szArgument, outputFile, 60000);
        ASSERT_TRUE(run.bEnded);
        EXPECT_EQ(0u, run.dwExitCode);
        // Position 0 means the output begins with the usage, whereas the next check accepts its
        // line anywhere.
        EXPECT_EQ(0u, run.output.find(usageStart));
        EXPECT_NE(std::string::npos, run.output.find(usageLine));
    }
    const TestProgramRun run = runTestProgram(path, L"--version", outputFile, 60000);
    EXPECT_EQ(0u, run.dwExitCode);
    EXPECT_EQ(utf8(tool) + " " + QMX_VERSION_TEXT + "\r\n", run.output);
}
