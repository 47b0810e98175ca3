/*
 * Checks reading an environment variable through a named object, using one variable in the test
 * process's own environment. The fixture removes that variable before and after each test, since
 * the environment outlives a single test. The output string starts with a marker text, so a failed
 * read can be shown to leave it alone. Records and trace lines are compared too, which separates a
 * variable that is merely absent from a real error.
 */
#include "qmx_test_buffer_storage.h"
#include "qmx_test_log_file.h"

#include "qmx.h"

#include <string>
#include <vector>

namespace
{
using Lines = std::vector<std::wstring>;

const wchar_t kVariable[] = L"QMXDrive";

class EnvironmentVariableTest : public LoggingTest
{
protected:
    void SetUp() override
    {
        LoggingTest::SetUp();
        // A null value deletes the variable, so one inherited from the surrounding environment
        // cannot affect the test.
        SetEnvironmentVariableW(kVariable, nullptr);
    }
    void TearDown() override { SetEnvironmentVariableW(kVariable, nullptr); }
};

// Keeps an invalid string apart from an empty one, so an output damaged by a failed read would
// show up as "<invalid>".
std::wstring textOf(const CQMXWCharString& s)
{
    return s.isValid() ? std::wstring(s.getText()) : std::wstring(L"<invalid>");
}

TEST_F(EnvironmentVariableTest, GetValueReadsNonEmptyValuesWhole)
{
    // 3 + 5000 + 4 = 5007 characters, or 5008 with the terminator. A read through a short fixed
    // buffer would lose the "\end" part.
    const std::wstring kLong = std::wstring(L"C:\\") + std::wstring(5000, L'd') + L"\\end";
    struct Case
    {
        const char* name;
        const wchar_t* szValue;  // null: the variable is absent
        bool bFound;
        std::wstring expected;  // what the output holds afterwards
    };
    // An empty variable counts as not found, just like an absent one, and the output keeps its old
    // text in both cases.
    const Case cases[] = {
        { "absent", nullptr, false, L"untouched" },
        { "empty", L"", false, L"untouched" },
        { "one character", L"X", true, L"X" },
        { "a drive", L"C:", true, L"C:" },
        { "5008 characters", kLong.c_str(), true, kLong },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Deleting a variable that is already absent may report failure, so the result matters
        // only when a value is set.
        ASSERT_TRUE(SetEnvironmentVariableW(kVariable, c.szValue) || c.szValue == nullptr);
        CQMXWCharString value(L"untouched");
        EXPECT_EQ(c.bFound, CQMXEnvironmentVariable(CQMXWCharString(kVariable)).getValue(value));
        EXPECT_EQ(c.expected, textOf(value));
    }
    // Not finding a value is an ordinary outcome: none of the rows leaves a record.
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(EnvironmentVariableTest, AnUnnamedObjectWritesItsRecord)
{
    ASSERT_TRUE(SetEnvironmentVariableW(kVariable, L"X"));
    // An object without a name can be constructed without a record; the complaint comes only when
    // a value is asked for.
    CQMXEnvironmentVariable unnamed{ CQMXWCharString() };
    CQMXWCharString value(L"untouched");
    EXPECT_FALSE(unnamed.getValue(value));
    EXPECT_EQ(L"untouched", textOf(value));
    EXPECT_EQ(Lines{ methodExceptionLine(L"CQMXEnvironmentVariable::getValue",
                                         L"The environment variable name has not been initialized", 0,
                                         L"qmx_environment_variable.cpp") },
              newLogLines());
}

TEST_F(EnvironmentVariableTest, AValueThatCannotBeStoredIsAFailure)
{
    ASSERT_TRUE(SetEnvironmentVariableW(kVariable, L"X"));
    CQMXEnvironmentVariable variable{ CQMXWCharString(kVariable) };
    CQMXWCharString value(L"untouched");
    const std::wstring kNoMemory = exceptionLine(L"Unable to allocate memory ( m_pBuffer )", L"qmx_buffer.h");
    // The file name is a parameter because it is what tells the two failures apart; the message
    // text is the same.
    const auto initFailed = [](const wchar_t* szFile) { return exceptionLine(L"Unable to initialize CQMXBuffer", szFile); };
    struct Case
    {
        const char* name;
        int iFailingAllocation;
        Lines lines;
    };
    // Reading needs two buffers in turn, one to receive the text and one for the resulting string.
    // Either failure gives three records, and the file named in the last two shows which buffer it
    // was.
    const Case cases[] = {
        { "the read buffer", 1, { kNoMemory, initFailed(L"qmx_buffer.h"), initFailed(L"qmx_buffer.h") } },
        { "the value", 2, { kNoMemory, initFailed(L"qmx_wchar_string.cpp"), initFailed(L"qmx_wchar_string.cpp") } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        {
            // Created after the object and the output string, so the count covers only what
            // getValue allocates. The scope ends before the output is checked.
            CTestBufferStorage storage(c.iFailingAllocation);
            EXPECT_FALSE(variable.getValue(value));
        }
        // The same object and output serve both rows, so a failed read must leave the object
        // usable for the next one.
        EXPECT_EQ(L"untouched", textOf(value));
        EXPECT_EQ(c.lines, newLogLines());
    }
}

TEST_F(EnvironmentVariableTest, OperationsAreTracedWithTheirOutcome)
{
    enableDetail(0x0300, true);
    ASSERT_TRUE(SetEnvironmentVariableW(kVariable, L"X"));
    CQMXWCharString value;
    // Each of the two reads uses its own temporary object, which is why the constructor's lines
    // appear twice below.
    EXPECT_TRUE(CQMXEnvironmentVariable(CQMXWCharString(kVariable)).getValue(value));
    EXPECT_FALSE(CQMXEnvironmentVariable(CQMXWCharString(L"QMXNoSuchVariable")).getValue(value));
    const auto trace = [](const wchar_t* szType, const wchar_t* szMethod, const wchar_t* szResult) {
        return traceLine(szType, std::wstring(L"CQMXEnvironmentVariable::") + szMethod, szResult,
                         L"qmx_environment_variable.cpp");
    };
    // The constructor passes even for a variable that does not exist, because the lookup happens
    // in getValue. Only that exit line says failed, and the destructors leave no lines.
    const Lines expected = {
        trace(L"ENTRY", L"CQMXEnvironmentVariable", L""),
        trace(L"EXIT", L"CQMXEnvironmentVariable", L"<Passed> "),
        trace(L"ENTRY", L"getValue", L""),
        trace(L"EXIT", L"getValue", L"<Passed> "),
        trace(L"ENTRY", L"CQMXEnvironmentVariable", L""),
        trace(L"EXIT", L"CQMXEnvironmentVariable", L"<Passed> "),
        trace(L"ENTRY", L"getValue", L""),
        trace(L"EXIT", L"getValue", L"<Failed> "),
    };
    EXPECT_EQ(expected, newLogLines());
}
}
