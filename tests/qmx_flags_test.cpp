/*
 * Checks the bit tests of CQMXFlags with tables of flag words, then the trace its methods write.
 * The tables pass each word through a temporary object; the trace test uses the logging fixture
 * and compares complete lines, so the nesting of one method's call inside another shows as well.
 */
#include "qmx_test_log_file.h"

#include "qmx.h"

#include <vector>

namespace
{
TEST(FlagsTest, HasFlagsNeedsEveryBit)
{
    struct Case
    {
        unsigned long ulFlags;
        unsigned long ulAsked;
        bool bHas;
    };
    // Asking for no bits succeeds even on an empty word, since nothing is lacking. For 0x05 and
    // 0x06 the shared bits are 0x04, which is not all of 0x06, so the answer is false.
    const Case cases[] = {
        { 0x05, 0x04, true },  { 0x05, 0x05, true },  { 0x05, 0x06, false },
        { 0x05, 0x00, true },  { 0x00, 0x00, true },  { 0x00, 0x01, false },
        { 0xFFFFFFFF, 0x80000001, true }, { 0x7FFFFFFF, 0x80000000, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.ulFlags << " has " << c.ulAsked);
        EXPECT_EQ(c.bHas, CQMXFlags(c.ulFlags).hasFlags(c.ulAsked));
    }
}

TEST(FlagsTest, GetIndexGivesTheHighestBitNumber)
{
    struct Case
    {
        unsigned long ulFlags;
        unsigned long ulFlag;
        bool bFound;
        unsigned long ulIndex;  // 99: left untouched
    };
    const Case cases[] = {
        { 0xFF, 0x10, true, 4 },
        { 0xFF, 0x01, true, 0 },
        { 0xFF, 0x06, true, 2 },
        { 0xFF, 0x00, false, 99 },
        { 0x01, 0x02, false, 99 },
        { 0xFFFFFFFF, 0x80000000, true, 31 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.ulFlags << " index of " << c.ulFlag);
        // 99 lies outside the bit numbers 0 to 31, so a failed call that wrote an index would
        // show. 0x06 holds bits 1 and 2 and gives 2.
        unsigned long ulIndex = 99;
        EXPECT_EQ(c.bFound, CQMXFlags(c.ulFlags).getIndex(c.ulFlag, ulIndex));
        EXPECT_EQ(c.ulIndex, ulIndex);
    }
}

TEST(FlagsTest, InequalityComparesTheWords)
{
    EXPECT_TRUE(CQMXFlags(3) != CQMXFlags(0));
    EXPECT_FALSE(CQMXFlags(7) != CQMXFlags(7));
    CQMXFlags copy = CQMXFlags(0x80000000);
    EXPECT_FALSE(copy != CQMXFlags(0x80000000));
}

using FlagsTraceTest = LoggingTest;

// A trace line of CQMXFlags.
std::wstring flagsTrace(const wchar_t* szType, const wchar_t* szMethod, const wchar_t* szResult)
{
    return traceLine(szType, std::wstring(L"CQMXFlags::") + szMethod, szResult, L"qmx_flags.cpp");
}

TEST_F(FlagsTraceTest, OperationsAreTracedWithTheirOutcome)
{
    enableDetail(0x0300, true);
    const CQMXFlags flags(0x01);
    unsigned long ulIndex = 0;
    EXPECT_FALSE(flags.getIndex(0x02, ulIndex));
    // The temporary on the right is built before the comparison runs, which is why a second pair
    // of constructor lines precedes the operator!= lines.
    EXPECT_TRUE(flags != CQMXFlags(0));

    const std::vector<std::wstring> lines = logLinesWithoutLineNumbers();
    const std::vector<std::wstring> expected = {
        flagsTrace(L"ENTRY", L"CQMXFlags", L""),
        flagsTrace(L"EXIT", L"CQMXFlags", L"<Passed> "),
        flagsTrace(L"ENTRY", L"getIndex", L""),
        flagsTrace(L"ENTRY", L"hasFlags", L""),
        flagsTrace(L"EXIT", L"hasFlags", L"<Failed Logical Result> "),
        flagsTrace(L"EXIT", L"getIndex", L"<Failed> "),
        flagsTrace(L"ENTRY", L"CQMXFlags", L""),
        flagsTrace(L"EXIT", L"CQMXFlags", L"<Passed> "),
        flagsTrace(L"ENTRY", L"operator!=", L""),
        flagsTrace(L"EXIT", L"operator!=", L"<Passed> "),
    };
    EXPECT_EQ(expected, lines);
}
}
