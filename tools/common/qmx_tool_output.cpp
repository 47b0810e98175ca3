/*
 * Writes the command-line tools' text to standard output or standard error and words their
 * failures. writeText picks the route: a stream for which GetConsoleMode succeeds gets UTF-16
 * through writeConsole, anything else goes to writeBytes, which converts to a code page first.
 * writeLine and fail build on it.
 */
#include "qmx_tool_output.h"

#include <algorithm>

namespace
{
// WriteConsoleW is given at most this many units at once; a surrogate pair is never split.
const size_t kConsoleChunkUnits = 8192;

bool writeConsole(HANDLE hConsole, const std::wstring& text)
{
    for (size_t ulStart = 0; ulStart < text.size();)
    {
        size_t cch = std::min(kConsoleChunkUnits, text.size() - ulStart);
        // A chunk that would end between the halves of a surrogate pair gives up its last unit:
        // 8191 units go out and the pair opens the next chunk.
        if (ulStart + cch < text.size() && IS_HIGH_SURROGATE(text[ulStart + cch - 1]))
        {
            --cch;
        }
        DWORD cchWritten = 0;
        if (!WriteConsoleW(hConsole, text.data() + ulStart, static_cast<DWORD>(cch), &cchWritten, nullptr) ||
            cchWritten == 0)
        {
            return false;
        }
        ulStart += cchWritten;
    }
    return true;
}

bool writeBytes(HANDLE hStream, const std::wstring& text)
{
    // Without a console GetConsoleOutputCP gives 0.
    const UINT uCodePage = GetConsoleOutputCP() != 0 ? GetConsoleOutputCP() : CP_UTF8;
    const int cchText = static_cast<int>(text.size());
    const int cbText = WideCharToMultiByte(uCodePage, 0, text.data(), cchText, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(cbText), '\0');
    WideCharToMultiByte(uCodePage, 0, text.data(), cchText, bytes.data(), cbText, nullptr, nullptr);
    for (size_t ulStart = 0; ulStart < bytes.size();)
    {
        DWORD cbWritten = 0;
        // A write may take only part of the bytes, so the loop goes on from there; success with 0
        // bytes counts as a refusal, or the loop would never end.
        if (!WriteFile(hStream, bytes.data() + ulStart, static_cast<DWORD>(bytes.size() - ulStart), &cbWritten,
                       nullptr) ||
            cbWritten == 0)
        {
            return false;
        }
        ulStart += cbWritten;
    }
    return true;
}
}

namespace qmx_tool
{
bool writeText(DWORD dwStream, const std::wstring& text)
{
    const HANDLE hStream = GetStdHandle(dwStream);
    if (hStream == nullptr || hStream == INVALID_HANDLE_VALUE)
    {
        return false;
    }
    DWORD dwMode = 0;
    return GetConsoleMode(hStream, &dwMode) ? writeConsole(hStream, text) : writeBytes(hStream, text);
}

bool writeLine(DWORD dwStream, const std::wstring& text)
{
    return writeText(dwStream, text + L"\r\n");
}

int fail(const wchar_t* szTool, const std::wstring& reason, int nExitCode)
{
    writeLine(STD_ERROR_HANDLE, std::wstring(szTool) + L": " + reason);
    return nExitCode;
}

std::wstring systemMessage(DWORD dwError)
{
    wchar_t szMessage[512] = {};
    // IGNORE_INSERTS leaves placeholders such as %1 in place, as there are no arguments to fill
    // them. If the call fails, the zeroed buffer reads as empty and the result becomes "error
    // <number>".
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, dwError, 0, szMessage,
                   ARRAYSIZE(szMessage), nullptr);
    std::wstring message = szMessage;
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
    {
        message.pop_back();
    }
    return message.empty() ? L"error " + std::to_wstring(dwError) : message;
}

std::wstring textOf(const CQMXWCharString& text)
{
    return text.isValid() ? std::wstring(text.getText()) : std::wstring();
}
}
