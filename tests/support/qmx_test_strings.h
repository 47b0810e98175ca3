#pragma once

#include "qmx_test_log_file.h"

#include "qmx.h"

#include <algorithm>
#include <cstdlib>
#include <regex>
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

// Makes the n-th allocation of any buffer from now on fail, while it lives.
class FailingAllocation
{
public:
    explicit FailingAllocation(int n) : m_saved(qmx::bufferStorage)
    {
        s_iLeft = n;
        qmx::bufferStorage.pfnAllocate = allocate;
    }
    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;
    ~FailingAllocation() { qmx::bufferStorage = m_saved; }

private:
    static void* allocate(std::size_t cbSize) noexcept
    {
        return --s_iLeft == 0 ? nullptr : std::malloc(cbSize);
    }

    static inline int s_iLeft = 0;
    qmx::BufferStorage m_saved;
};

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

    // The log lines with the line numbers of their source part replaced by "#".
    Lines lines() const
    {
        Lines result = logLines();
        for (std::wstring& line : result)
        {
            line = std::regex_replace(line, std::wregex(L", \\d+> "), L", #> ");
        }
        return result;
    }

    // The lines written since the last call. Reading the log sets the last error, which
    // is cleared again for the next catch-all record.
    Lines newLines()
    {
        Lines all = lines();
        Lines fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(m_seen, all.size())), all.end());
        m_seen = all.size();
        SetLastError(0);
        return fresh;
    }

    static std::wstring exception(const std::wstring& message, const wchar_t* szFile = L"qmx_wchar_string.cpp")
    {
        return L"<EXCEPTION_BAD> <" + testModuleName() + L"> \"" + message + L"\" <" + szFile + L", #> ";
    }

    static std::wstring badArgument(const std::wstring& name, const std::wstring& reason)
    {
        return exception(L"A bad argument was provided ( " + name + L" ). " + reason);
    }

    // A bad argument followed by the record of the operation's catch-all, whose error part
    // the tests keep empty by clearing the last error first.
    static Lines rejected(const std::wstring& name, const std::wstring& reason)
    {
        return { badArgument(name, reason), exception(L"An unhandled exception occurred") };
    }

private:
    std::size_t m_seen = 0;
};
