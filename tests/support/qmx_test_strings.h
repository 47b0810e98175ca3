#pragma once

#include "qmx_test_buffer_storage.h"
#include "qmx_test_log_file.h"

#include "qmx.h"

#include <algorithm>
#include <string>
#include <vector>

// What the wide string tests share: views of a string's storage and the log lines its
// failures write.

using Units = std::vector<unsigned short>;

// The whole storage of a string, extra zeros included; empty for the empty string.
inline Units storage(const CQMXWCharString& s)
{
    return Units(s.getBuffer(), s.getBuffer() + s.getSize());
}

// The storage of exactly text and its terminator.
inline Units unitsOf(const std::wstring& text)
{
    Units units(text.begin(), text.end());
    units.push_back(0);
    return units;
}

// The storage of exactly szText and its terminator; none for null.
inline Units exactly(const wchar_t* szText)
{
    return szText != nullptr && *szText != 0 ? unitsOf(szText) : Units();
}

// The text of a string; "<invalid>" for one without storage.
inline std::wstring textOf(const CQMXWCharString& s)
{
    return s.isValid() ? std::wstring(s.getText()) : std::wstring(L"<invalid>");
}

// A valid string holding text, its terminator and ulExtra zeros after it.
inline CQMXWCharString withExtraZeros(const std::wstring& text, unsigned long ulExtra)
{
    CQMXWCharString s(std::wstring(text + std::wstring(ulExtra, L'#')).c_str());
    for (unsigned long i = 0; i < ulExtra; ++i)
    {
        s[static_cast<unsigned long>(text.size()) + i] = 0;
    }
    return s;
}

// A valid string of length 0.
inline CQMXWCharString validEmpty()
{
    return withExtraZeros(L"", 2);
}

using Lines = std::vector<std::wstring>;

class StringLogTest : public LoggingTest
{
protected:
    // The catch-all records of the string operations carry the last error; a test starts
    // with none.
    void SetUp() override
    {
        LoggingTest::SetUp();
        SetLastError(0);
    }

    static std::wstring exception(const std::wstring& message, const wchar_t* szFile = L"qmx_wchar_string.cpp")
    {
        return exceptionLine(message, szFile);
    }

    static std::wstring badArgument(const std::wstring& name, const std::wstring& reason)
    {
        return badArgumentLine(name, reason, L"qmx_wchar_string.cpp");
    }

    // A bad argument followed by the record of the operation's catch-all, whose error part
    // the tests keep empty by clearing the last error first.
    static Lines rejected(const std::wstring& name, const std::wstring& reason)
    {
        return { badArgument(name, reason), exception(L"An unhandled exception occurred") };
    }
};
