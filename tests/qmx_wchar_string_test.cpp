#include "qmx_test_strings.h"

#include <functional>
#include <vector>

namespace
{
class WCharStringTest : public StringLogTest
{
protected:
    static std::wstring badOccurrence(const std::wstring& reason)
    {
        return badArgument(L"ulOccurrance", reason);
    }
};
}

TEST_F(WCharStringTest, ConstructionAndAssignmentGiveExactStorage)
{
    const unsigned short aUnitsInside[] = { L'a', 0, L'b' };
    const unsigned short aNoZero[] = { L'a', L'b' };
    const unsigned short aZeroFirst[] = { 0, L'a' };
    const CQMXBuffer<unsigned short> inside(aUnitsInside, 3, 0);
    const CQMXBuffer<unsigned short> noZero(aNoZero, 2, 0);
    const CQMXBuffer<unsigned short> zeroFirst(aZeroFirst, 2, 0);
    const CQMXBuffer<unsigned short> emptyBuffer;
    const wchar_t* const szNull = nullptr;
    auto assigned = [](const std::function<void(CQMXWCharString&)>& assign) {
        CQMXWCharString s(L"hello");
        assign(s);
        return s;
    };
    struct Case
    {
        const char* name;
        std::function<CQMXWCharString()> build;
        Units expected;
    };
    const Case cases[] = {
        { "default", [] { return CQMXWCharString(); }, {} },
        { "null text", [&] { return CQMXWCharString(szNull); }, {} },
        { "empty text", [] { return CQMXWCharString(L""); }, {} },
        { "text", [] { return CQMXWCharString(L"abc"); }, unitsOf(L"abc") },
        { "zero character", [] { return CQMXWCharString(L'\0'); }, {} },
        { "character", [] { return CQMXWCharString(L'x'); }, unitsOf(L"x") },
        { "buffer with a zero inside", [&] { return CQMXWCharString(inside); }, unitsOf(L"a") },
        { "buffer without a zero", [&] { return CQMXWCharString(noZero); }, unitsOf(L"ab") },
        { "buffer starting with a zero", [&] { return CQMXWCharString(zeroFirst); }, {} },
        { "empty buffer", [&] { return CQMXWCharString(emptyBuffer); }, {} },
        { "copy keeps extra zeros", [] { return CQMXWCharString(withExtraZeros(L"ab", 2)); },
          { L'a', L'b', 0, 0, 0 } },
        { "= text", [&] { return assigned([](CQMXWCharString& s) { s = L"abc"; }); }, unitsOf(L"abc") },
        { "= null text", [&] { return assigned([&](CQMXWCharString& s) { s = szNull; }); }, {} },
        { "= empty text", [&] { return assigned([](CQMXWCharString& s) { s = L""; }); }, {} },
        { "= character", [&] { return assigned([](CQMXWCharString& s) { s = L'x'; }); }, unitsOf(L"x") },
        { "= zero character", [&] { return assigned([](CQMXWCharString& s) { s = L'\0'; }); }, {} },
        { "= buffer with a zero inside", [&] { return assigned([&](CQMXWCharString& s) { s = inside; }); },
          unitsOf(L"a") },
        { "= buffer without a zero", [&] { return assigned([&](CQMXWCharString& s) { s = noZero; }); },
          unitsOf(L"ab") },
        { "= empty buffer", [&] { return assigned([&](CQMXWCharString& s) { s = emptyBuffer; }); }, {} },
        { "= string keeps extra zeros",
          [&] { return assigned([](CQMXWCharString& s) { s = withExtraZeros(L"ab", 1); }); },
          { L'a', L'b', 0, 0 } },
        { "= invalid string", [&] { return assigned([](CQMXWCharString& s) { s = CQMXWCharString(); }); },
          {} },
        { "= itself", [] {
              CQMXWCharString s = withExtraZeros(L"ab", 1);
              const CQMXWCharString& same = s;
              s = same;
              return s;
          }, { L'a', L'b', 0, 0 } },
        { "= its own tail", [&] { return assigned([](CQMXWCharString& s) { s = s.getText() + 2; }); },
          unitsOf(L"llo") },
        { "assign keeps extra zeros",
          [&] { return assigned([](CQMXWCharString& s) { EXPECT_TRUE(s.assign(withExtraZeros(L"ab", 1))); }); },
          { L'a', L'b', 0, 0 } },
        { "assign an invalid string",
          [&] { return assigned([](CQMXWCharString& s) { EXPECT_TRUE(s.assign(CQMXWCharString())); }); }, {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CQMXWCharString s = c.build();
        EXPECT_EQ(c.expected, storage(s));
        EXPECT_EQ(!c.expected.empty(), s.isValid());
        EXPECT_EQ(c.expected.empty() ? 0u : std::wstring(s.getText()).size(), s.getLength());
    }
    EXPECT_TRUE(logLinesWithoutLineNumbers().empty());
}

TEST_F(WCharStringTest, FailedStorageThrowsFromConstructorsAndKeepsTheTextOtherwise)
{
    {
        CTestBufferStorage failure(1);
        EXPECT_THROW(CQMXWCharString(L"abc"), CQMXBufferInitException);
    }
    const std::wstring noMemory = exception(L"Unable to allocate memory ( m_pBuffer )", L"qmx_buffer.h");
    const std::wstring initFailed = exception(L"Unable to initialize CQMXBuffer", L"qmx_wchar_string.cpp");
    EXPECT_EQ((std::vector<std::wstring>{ noMemory, initFailed, initFailed }), logLinesWithoutLineNumbers());

    CQMXWCharString s(L"abc");
    const CQMXWCharString tail(L"de");
    {
        CTestBufferStorage failure(1);
        s = L"xyz";
    }
    EXPECT_EQ(unitsOf(L"abc"), storage(s));
    // The checked copy tells what operator= does not.
    {
        CTestBufferStorage failure;
        failure.failAllAllocations(true);
        s = tail;
        EXPECT_FALSE(s.assign(tail));
    }
    EXPECT_EQ(unitsOf(L"abc"), storage(s));
    {
        CTestBufferStorage failure(1);
        s += tail;
    }
    EXPECT_EQ(unitsOf(L"abc"), storage(s));
    {
        CTestBufferStorage failure(1);
        s.cutLeft(1);
    }
    EXPECT_EQ(unitsOf(L"abc"), storage(s));
    {
        CTestBufferStorage failure(2);
        EXPECT_FALSE(s.getCutLeft(1).isValid());
    }
    EXPECT_EQ((std::vector<std::wstring>{ noMemory, initFailed, initFailed, noMemory, noMemory, noMemory,
                                          noMemory, noMemory, noMemory }),
              logLinesWithoutLineNumbers());
}

TEST_F(WCharStringTest, ComparisonsOrderByCodeUnit)
{
    const CQMXWCharString invalid;
    const CQMXWCharString nullText(static_cast<const wchar_t*>(nullptr));
    struct Case
    {
        const char* name;
        CQMXWCharString left;
        CQMXWCharString right;
        int order;  // -1 less, 0 equal, 1 greater
    };
    const Case cases[] = {
        { "default and null text", invalid, nullText, 0 },
        { "default and empty text", invalid, CQMXWCharString(L""), 0 },
        { "null and empty text", nullText, CQMXWCharString(L""), 0 },
        { "same text", L"abc", L"abc", 0 },
        { "extra zeros do not count", L"abc", withExtraZeros(L"abc", 2), 0 },
        { "valid length 0 and another", validEmpty(), withExtraZeros(L"", 5), 0 },
        { "case counts", L"abc", L"ABC", 1 },
        { "text and invalid", L"abc", invalid, 1 },
        { "valid length 0 and invalid", validEmpty(), invalid, 1 },
        { "last unit decides", L"abc", L"abd", -1 },
        { "prefix is less", L"ab", L"abc", -1 },
        { "first difference before length", L"b", L"abc", 1 },
        { "by code unit value", L"\u00e9", L"z", 1 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.order == 0, c.left == c.right);
        EXPECT_EQ(c.order != 0, c.left != c.right);
        EXPECT_EQ(c.order < 0, c.left < c.right);
        EXPECT_EQ(c.order <= 0, c.left <= c.right);
        EXPECT_EQ(c.order > 0, c.left > c.right);
        EXPECT_EQ(c.order >= 0, c.left >= c.right);
        EXPECT_EQ(c.order > 0, c.right < c.left);
        EXPECT_EQ(c.order == 0, c.right == c.left);
    }
}

TEST_F(WCharStringTest, ConcatenationPlacesTheStorageOverTheTerminator)
{
    struct Case
    {
        const char* name;
        CQMXWCharString left;
        CQMXWCharString right;
        Units expected;
    };
    const Case cases[] = {
        { "text + invalid", L"abc", CQMXWCharString(), unitsOf(L"abc") },
        { "text + valid length 0", L"abc", validEmpty(), unitsOf(L"abc") },
        { "extra zeros + invalid", withExtraZeros(L"ab", 1), CQMXWCharString(), { L'a', L'b', 0, 0 } },
        { "invalid + text", CQMXWCharString(), L"abc", unitsOf(L"abc") },
        { "valid length 0 + text", validEmpty(), L"abc", unitsOf(L"abc") },
        { "text + text", L"ab", L"cd", unitsOf(L"abcd") },
        { "extra zeros + text", withExtraZeros(L"ab", 2), L"cd", unitsOf(L"abcd") },
        { "text + extra zeros", L"ab", withExtraZeros(L"cd", 2), { L'a', L'b', L'c', L'd', 0, 0, 0 } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Units left = storage(c.left);
        EXPECT_EQ(c.expected, storage(c.left + c.right));
        EXPECT_EQ(left, storage(c.left));
        CQMXWCharString s = c.left;
        s += c.right;
        EXPECT_EQ(c.expected, storage(s));
    }
    CQMXWCharString s(L"ab");
    EXPECT_EQ(unitsOf(L"abab"), storage(s + s));
    s += s;
    EXPECT_EQ(unitsOf(L"abab"), storage(s));
    EXPECT_TRUE(logLinesWithoutLineNumbers().empty());
}

TEST_F(WCharStringTest, InPlaceEditors)
{
    using Editor = bool (CQMXWCharString::*)();
    struct Case
    {
        const char* name;
        CQMXWCharString input;
        Editor edit;
        bool bResult;
        Units expected;
    };
    const Case cases[] = {
        { "toLower touches only A to Z", L"AbC-\u00c4@[", &CQMXWCharString::toLower, true,
          unitsOf(L"abc-\u00c4@[") },
        { "toLower invalid", CQMXWCharString(), &CQMXWCharString::toLower, false, {} },
        { "reverse", L"abc", &CQMXWCharString::reverse, true, unitsOf(L"cba") },
        { "reverse keeps extra zeros behind", withExtraZeros(L"ab", 1), &CQMXWCharString::reverse, true,
          { L'b', L'a', 0, 0 } },
        { "reverse one character", L"a", &CQMXWCharString::reverse, true, unitsOf(L"a") },
        { "reverse invalid", CQMXWCharString(), &CQMXWCharString::reverse, false, {} },
        { "compact drops extra zeros", withExtraZeros(L"ab", 2), &CQMXWCharString::compact, true,
          unitsOf(L"ab") },
        { "compact exact storage", L"ab", &CQMXWCharString::compact, true, unitsOf(L"ab") },
        { "compact valid length 0 empties", validEmpty(), &CQMXWCharString::compact, true, {} },
        { "compact invalid", CQMXWCharString(), &CQMXWCharString::compact, false, {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CQMXWCharString s = c.input;
        EXPECT_EQ(c.bResult, (s.*c.edit)());
        EXPECT_EQ(c.expected, storage(s));
    }
}

TEST_F(WCharStringTest, CuttingRemovesCharactersFromOneSide)
{
    struct Case
    {
        CQMXWCharString input;
        unsigned long ulCount;
        Units right;  // without the last ulCount characters
        Units left;   // without the first ulCount characters
    };
    const Case cases[] = {
        { L"hello", 0, unitsOf(L"hello"), unitsOf(L"hello") },
        { L"hello", 1, unitsOf(L"hell"), unitsOf(L"ello") },
        { L"hello", 2, unitsOf(L"hel"), unitsOf(L"llo") },
        { L"hello", 4, unitsOf(L"h"), unitsOf(L"o") },
        { L"hello", 5, {}, {} },
        { L"hello", 6, {}, {} },
        { L"hello", 0xFFFFFFFF, {}, {} },
        { withExtraZeros(L"hi", 2), 0, { L'h', L'i', 0, 0, 0 }, { L'h', L'i', 0, 0, 0 } },
        { withExtraZeros(L"hi", 2), 1, unitsOf(L"h"), unitsOf(L"i") },
        { validEmpty(), 0, { 0, 0, 0 }, { 0, 0, 0 } },
        { validEmpty(), 1, {}, {} },
        { CQMXWCharString(), 0, {}, {} },
        { CQMXWCharString(), 3, {}, {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.input.getLength() << " units, cut " << c.ulCount);
        const Units input = storage(c.input);
        EXPECT_EQ(c.right, storage(c.input.getCutRight(c.ulCount)));
        EXPECT_EQ(c.left, storage(c.input.getCutLeft(c.ulCount)));
        EXPECT_EQ(input, storage(c.input));
        CQMXWCharString right = c.input;
        EXPECT_EQ(c.right, storage(right.cutRight(c.ulCount)));
        CQMXWCharString left = c.input;
        EXPECT_EQ(c.left, storage(left.cutLeft(c.ulCount)));
    }
    EXPECT_TRUE(logLinesWithoutLineNumbers().empty());
}

TEST_F(WCharStringTest, TrimRemovesTheSelectedCharactersFromTheSelectedSides)
{
    struct Case
    {
        const wchar_t* szInput;
        wchar_t wcExtra;
        unsigned long ulSides;
        unsigned long ulWhitespace;
        Units expected;
    };
    const Case cases[] = {
        { L"\t  x y \r\n", L' ', 3, 255, unitsOf(L"x y") },
        { L"   ", L' ', 3, 255, { 0, 0, 0, 0 } },  // valid, length 0, storage kept
        { L"000120", L'0', 1, 0, unitsOf(L"120") },
        { L"ab \t", L' ', 2, 0x02, { L'a', L'b', 0, 0, 0 } },
        { L"ab \t", L' ', 2, 0, { L'a', L'b', L' ', L'\t', 0 } },
        { L"   ", L' ', 1, 0, {} },  // the leading side alone cuts the whole length
        { L"xxaxx", L'x', 3, 0, unitsOf(L"a") },
        { L" a ", L' ', 0, 255, unitsOf(L" a ") },
        { L"\t\t", L'\0', 2, 0x02, { 0, 0, 0 } },
        // The start is counted over the text as it was, where a wcExtra of 0 meets the
        // zeros written at the end.
        { L"\t\t", L'\0', 3, 0x02, {} },
        { L"\ta\t", L'\0', 3, 0x02, { L'a', 0 } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "sides " << c.ulSides << ", whitespace " << c.ulWhitespace);
        CQMXWCharString s(c.szInput);
        EXPECT_TRUE(s.trim(c.wcExtra, CQMXFlags(c.ulSides), CQMXFlags(c.ulWhitespace)));
        EXPECT_EQ(c.expected, storage(s));
    }

    // Bit k of the whitespace selection selects entry k of the table, and only it.
    const wchar_t aTable[] = { L' ', L'\t', L'\f', L'\a', L'\n', L'\b', L'\r', L'\v' };
    for (unsigned long k = 0; k < 8; ++k)
    {
        SCOPED_TRACE(testing::Message() << "bit " << k);
        const std::wstring text = std::wstring(1, aTable[k]) + L"a" + aTable[k];
        CQMXWCharString selected(text.c_str());
        EXPECT_TRUE(selected.trim(L'#', CQMXFlags(3), CQMXFlags(1ul << k)));
        EXPECT_EQ(L"a", std::wstring(selected.getText()));
        CQMXWCharString others(text.c_str());
        EXPECT_TRUE(others.trim(L'#', CQMXFlags(3), CQMXFlags(0xFF & ~(1ul << k))));
        EXPECT_EQ(text, std::wstring(others.getText()));
    }

    CQMXWCharString invalid;
    EXPECT_FALSE(invalid.trim(L' ', CQMXFlags(3), CQMXFlags(255)));
    EXPECT_TRUE(logLinesWithoutLineNumbers().empty());
}

TEST_F(WCharStringTest, FindOccurrenceCountsOverlappingMatchesInBothDirections)
{
    struct Case
    {
        CQMXWCharString text;
        CQMXWCharString sub;
        unsigned long ulOccurrance;
        ParseMode mode;
        bool bFound;
        unsigned long ulPos;
    };
    const Case cases[] = {
        { L"aaaa", L"aa", 1, pmFromStart, true, 0 },
        { L"aaaa", L"aa", 2, pmFromStart, true, 1 },
        { L"aaaa", L"aa", 3, pmFromStart, true, 2 },
        { L"aaaa", L"aa", 4, pmFromStart, false, 0 },
        { L"aaaa", L"aa", 1, pmFromEnd, true, 2 },
        { L"aaaa", L"aa", 3, pmFromEnd, true, 0 },
        { L"aaaa", L"aa", 4, pmFromEnd, false, 0 },
        { L"abcabc", L"abc", 2, pmFromStart, true, 3 },
        { L"abcabc", L"bc", 1, pmFromEnd, true, 4 },
        { L"abcabc", L"bc", 2, pmFromEnd, true, 1 },
        { L"abcabc", L"c", 1, pmFromEnd, true, 5 },
        { L"abcabc", L"cb", 1, pmFromStart, false, 0 },
        { L"abc", L"abc", 1, pmFromEnd, true, 0 },
        { L"abc", L"abcd", 1, pmFromStart, false, 0 },
        { L"abc", withExtraZeros(L"bc", 2), 1, pmFromStart, true, 1 },
        { withExtraZeros(L"ab", 3), L"b", 2, pmFromStart, false, 0 },  // only the text is searched
        { L"abc", CQMXWCharString(), 1, pmFromStart, false, 0 },
        { L"abc", validEmpty(), 1, pmFromStart, false, 0 },
        { L"abc", validEmpty(), 1, pmFromEnd, false, 0 },
        { CQMXWCharString(), L"a", 1, pmFromStart, false, 0 },
        { validEmpty(), validEmpty(), 1, pmFromEnd, false, 0 },
        { L"abc", L"a", 1, static_cast<ParseMode>(3), false, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "occurrence " << c.ulOccurrance << " mode " << c.mode << " of "
                                        << c.sub.getLength() << " units in " << c.text.getLength());
        unsigned long ulPos = 99;
        EXPECT_EQ(c.bFound, c.text.findOccurrence(c.sub, c.ulOccurrance, c.mode, ulPos));
        EXPECT_EQ(c.bFound ? c.ulPos : 99u, ulPos);
    }
    EXPECT_TRUE(logLinesWithoutLineNumbers().empty());
}

TEST_F(WCharStringTest, ImpossibleOccurrenceNumbersAreLogged)
{
    const CQMXWCharString text(L"abc");
    unsigned long ulPos = 99;
    EXPECT_FALSE(text.findOccurrence(L"a", 4, pmFromStart, ulPos));
    EXPECT_FALSE(text.findOccurrence(L"a", 0, pmFromEnd, ulPos));
    EXPECT_EQ(99u, ulPos);
    EXPECT_EQ((std::vector<std::wstring>{
                  badOccurrence(L"value is impossible since it is larger than the length of this string"),
                  badOccurrence(L"value must be greater than 0") }),
              logLinesWithoutLineNumbers());
}

TEST_F(WCharStringTest, CountOccurrencesAndContains)
{
    struct Case
    {
        CQMXWCharString text;
        CQMXWCharString sub;
        unsigned long ulCount;
    };
    const Case cases[] = {
        { L"aaaa", L"aa", 3 },
        { L"aaa", L"aa", 2 },
        { L"banana", L"ana", 2 },
        { L"banana", L"a", 3 },
        { L"a", L"a", 1 },
        { L"abc", L"x", 0 },
        { L"abc", L"abcd", 0 },
        { L"abc", CQMXWCharString(), 0 },
        { L"abc", validEmpty(), 0 },
        { CQMXWCharString(), L"a", 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.sub.getLength() << " units in " << c.text.getLength());
        EXPECT_EQ(c.ulCount, c.text.countOccurrences(c.sub));
        EXPECT_EQ(c.ulCount > 0, c.text.contains(c.sub));
    }
    EXPECT_TRUE(logLinesWithoutLineNumbers().empty());
}

TEST_F(WCharStringTest, BeginsWithAndEndsWith)
{
    struct Case
    {
        CQMXWCharString text;
        CQMXWCharString s;
        bool bBegins;
        bool bEnds;
    };
    const Case cases[] = {
        { L"filename.txt", L".txt", false, true },
        { L"a.txt.bak", L".txt", false, false },
        { L"abab", L"ab", true, true },
        { L"abc", L"abc", true, true },
        { L"abc", L"a", true, false },
        { L"abc", L"c", false, true },
        { L"abc", L"abcd", false, false },
        { withExtraZeros(L"abc", 2), L"bc", false, true },
        { L"abc", withExtraZeros(L"ab", 2), true, false },
        { L"abc", CQMXWCharString(), false, false },
        { L"abc", validEmpty(), false, false },
        { CQMXWCharString(), L"a", false, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.s.getLength() << " units, text of " << c.text.getLength());
        EXPECT_EQ(c.bBegins, c.text.beginsWith(c.s));
        EXPECT_EQ(c.bEnds, c.text.endsWith(c.s));
    }
}

TEST_F(WCharStringTest, BeginsWithAndEndsWithAreTracedAsComparisons)
{
    enableDetail(0x0FFF, true);
    const CQMXWCharString text(L"filename.txt");
    const CQMXWCharString suffix(L".txt");
    EXPECT_FALSE(text.beginsWith(suffix));
    EXPECT_TRUE(text.endsWith(suffix));
    EXPECT_TRUE(text.contains(suffix));  // untraced
    auto stringTrace = [](const wchar_t* szType, const wchar_t* szMethod, const wchar_t* szResult) {
        return traceLine(szType, std::wstring(L"CQMXWCharString::") + szMethod, szResult, L"qmx_wchar_string.cpp");
    };
    EXPECT_EQ((std::vector<std::wstring>{
                  stringTrace(L"ENTRY", L"beginsWith", L""),
                  stringTrace(L"EXIT", L"beginsWith", L"<Failed Logical Result> "),
                  stringTrace(L"ENTRY", L"endsWith", L""),
                  stringTrace(L"EXIT", L"endsWith", L"<Passed> "),
              }),
              logLinesWithoutLineNumbers());
}
