/*
 * Checks how CQMXWCharString cuts text at delimiters (extractPart, getToken, split) and how it
 * finds and removes whitespace. Most tests walk a table: a row makes one call, then the return
 * value, the storage of the result and, for the cutting calls, the log lines it added are
 * compared. Outputs start with a marker such as "keep", "old" or 99, so a failing call that writes
 * to its output is noticed. The log has to be read once per row, since lines left unread would
 * count against the next one. Two broader tests compare split with repeated getToken calls over
 * generated texts and let allocations fail.
 */
#include "qmx_test_allocation_sweep.h"
#include "qmx_test_strings.h"

#include <algorithm>
#include <iterator>

#include <sstream>
#include <utility>

namespace
{
const wchar_t* const kInvalid = nullptr;  // the expected text of a string without storage

using StringList = CQMXDblList<CQMXObjNode<CQMXWCharString>>;
using Tokens = std::vector<std::pair<Units, unsigned long>>;  // storage and identifier, in order

// The list's strings by identifier, which split gives as 0, 1, 2, ... in order.
Tokens tokensOf(StringList& list)
{
    Tokens tokens;
    for (unsigned long ulId = 0; ulId < list.getCount(); ++ulId)
    {
        // Made anew for each entry with a text that no expected list contains, so an entry that is
        // reported but not written shows up as "unset" instead of repeating the previous token.
        CQMXWCharString token(L"unset");
        // The lookup must come first: getCurrent takes no identifier and reads the entry that
        // findId selected. Identifiers have to run from 0 to getCount() - 1 without gaps; a list
        // of three entries numbered 0, 1 and 3 fails here at 2.
        EXPECT_TRUE(list.findId(ulId));
        EXPECT_TRUE(list.getCurrent(token));
        tokens.emplace_back(storage(token), ulId);
    }
    return tokens;
}

Tokens expectedTokens(std::initializer_list<const wchar_t*> texts)
{
    Tokens tokens;
    for (const wchar_t* szText : texts)
    {
        // The size is read before the entry is appended, so the first text gets 0 and the second
        // 1. A null text uses up a number as well: of "a", null and "c", the last gets 2.
        tokens.emplace_back(exactly(szText), static_cast<unsigned long>(tokens.size()));
    }
    return tokens;
}

// Keeps the log line that the tests of extractPart, getToken and split share. It is due only when
// the number asked for exceeds the count of units: in "a,b,c", 5 units long, delimiter 9 is
// reported, while delimiter 3, which does not exist either, fails without a record.
class WCharStringTokenTest : public StringLogTest
{
protected:
    // What a search for a delimiter number beyond the text's length writes.
    const std::wstring impossible = badArgument(
        L"ulOccurrance", L"value is impossible since it is larger than the length of this string");
};
}

TEST_F(WCharStringTokenTest, ExtractPartBeforeOrAfterADelimiter)
{
    struct Case
    {
        CQMXWCharString text;
        CQMXWCharString delimiter;
        unsigned long ulOccurrance;
        ParseMode mode;
        bool bIncludeDelimiter;
        bool bResult;
        const wchar_t* szExpected;
        Lines log;
    };
    // Occurrences are counted from the side the mode names. In "a,b,c" delimiter 2 from the start
    // is the comma at index 3, which leaves "a,b"; from the end it is the comma at index 1, which
    // leaves "b,c". An included delimiter stays on the edge of the cut. When nothing precedes the
    // delimiter, as in ",abc", the call succeeds and the result has no storage. A text without
    // storage fails silently, whereas a delimiter without storage or an unknown mode is logged.
    const Case cases[] = {
        { L"a,b,c", L",", 2, pmFromStart, false, true, L"a,b", {} },
        { L"a,b,c", L",", 2, pmFromStart, true, true, L"a,b,", {} },
        { L"a,b,c", L",", 2, pmFromEnd, false, true, L"b,c", {} },
        { L"a,b,c", L",", 2, pmFromEnd, true, true, L",b,c", {} },
        { L"a,b,c", L",", 1, pmFromStart, false, true, L"a", {} },
        { L"a,b,c", L",", 1, pmFromEnd, false, true, L"c", {} },
        { L"a<>b<>c", L"<>", 1, pmFromEnd, false, true, L"c", {} },
        { L"a<>b<>c", L"<>", 1, pmFromStart, true, true, L"a<>", {} },
        { L",abc", L",", 1, pmFromStart, false, true, kInvalid, {} },
        { L"a,b,c", L",", 3, pmFromStart, false, false, L"keep", {} },
        { L"a,b,c", L";", 1, pmFromStart, false, false, L"keep", {} },
        { L"a,b,c", L",", 9, pmFromStart, false, false, L"keep",
          { impossible } },
        { L"a,b,c", CQMXWCharString(), 1, pmFromStart, false, false, L"keep",
          rejected(L"subString", L"must contain a string") },
        { L"a,b,c", L",", 1, static_cast<ParseMode>(3), false, false, L"keep",
          rejected(L"parseMode", L"invalid parse mode") },
        { CQMXWCharString(), L",", 1, pmFromStart, false, false, L"keep", {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "delimiter " << c.ulOccurrance << " of " << textOf(c.text) << ", mode "
                                        << c.mode << (c.bIncludeDelimiter ? ", included" : ""));
        CQMXWCharString result(L"keep");
        EXPECT_EQ(c.bResult, c.text.extractPart(result, c.delimiter, c.ulOccurrance, c.mode, c.bIncludeDelimiter));
        EXPECT_EQ(exactly(c.szExpected), storage(result));
        EXPECT_EQ(c.log, newLogLines());
    }
}

TEST_F(WCharStringTokenTest, GetTokenOfSeparatedAndEnclosedTexts)
{
    struct Case
    {
        CQMXWCharString text;
        CQMXWCharString delimiter;
        unsigned long ulOccurrance;
        TokenMode mode;
        // With 0 nothing is trimmed, whatever ulWhitespace selects, so token 2 of "a, b,,c" stays
        // " b". The value 1 trims the start only: "  abc  " becomes "abc  ". Trimming may use up
        // the token, as with the blank between the two quotations; that is still a success, with a
        // result that has no storage.
        unsigned long ulSides;
        unsigned long ulWhitespace;
        bool bResult;
        const wchar_t* szExpected;
        Lines log;
    };
    const CQMXWCharString quoted(L"\"one\" \"two words\"");
    // In tmSeparated, token n lies between delimiters n - 1 and n, with the ends of the text as
    // outer borders: "a, b,,c" has four tokens, of which the third is empty, and token 5 fails. In
    // tmEnclosed, token n lies between delimiters n and n + 1, so gaps count too: token 2 of the
    // quoted text is the blank between the quotations, and token 4 fails for want of a fifth
    // quote.
    const Case cases[] = {
        { L"a, b,,c", L",", 1, tmSeparated, 3, 1, true, L"a", {} },
        { L"a, b,,c", L",", 2, tmSeparated, 3, 1, true, L"b", {} },
        { L"a, b,,c", L",", 2, tmSeparated, 0, 1, true, L" b", {} },
        { L"a, b,,c", L",", 3, tmSeparated, 3, 1, true, kInvalid, {} },
        { L"a, b,,c", L",", 4, tmSeparated, 3, 1, true, L"c", {} },
        { L"a, b,,c", L",", 5, tmSeparated, 3, 1, false, L"keep", {} },
        { L",a,", L",", 1, tmSeparated, 0, 0, true, kInvalid, {} },
        { L",a,", L",", 3, tmSeparated, 0, 0, true, kInvalid, {} },
        { L"a<>b<>c", L"<>", 2, tmSeparated, 0, 0, true, L"b", {} },
        { L"  abc  ", L",", 1, tmSeparated, 1, 1, true, L"abc  ", {} },
        { L"abc", L",", 1, tmEnclosed, 0, 0, true, L"abc", {} },
        { L"abc", L",", 2, tmSeparated, 0, 0, false, L"keep", {} },
        { quoted, L"\"", 1, tmEnclosed, 0, 0, true, L"one", {} },
        { quoted, L"\"", 2, tmEnclosed, 0, 0, true, L" ", {} },
        { quoted, L"\"", 2, tmEnclosed, 3, 1, true, kInvalid, {} },
        { quoted, L"\"", 3, tmEnclosed, 0, 0, true, L"two words", {} },
        { quoted, L"\"", 4, tmEnclosed, 0, 0, false, L"keep", {} },
        // No delimiter 4 in a text of 3 characters: the search for it writes its error.
        { L"\"a\"", L"\"", 3, tmEnclosed, 0, 0, false, L"keep",
          { impossible } },
        { L"a,b", L",", 1, static_cast<TokenMode>(3), 0, 0, false, L"keep", {} },
        { L"a,b", L",", 0, tmSeparated, 0, 0, false, L"keep",
          rejected(L"ulOccurrance", L"ulOccurrance must be greater than 0") },
        { L"a,b", CQMXWCharString(), 1, tmSeparated, 0, 0, false, L"keep", {} },
        { L"a,b", validEmpty(), 1, tmSeparated, 0, 0, false, L"keep", {} },
        { CQMXWCharString(), L",", 1, tmSeparated, 0, 0, false, L"keep", {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "token " << c.ulOccurrance << " of " << textOf(c.text) << ", mode "
                                        << c.mode << ", sides " << c.ulSides << ", whitespace " << c.ulWhitespace);
        CQMXWCharString result(L"keep");
        EXPECT_EQ(c.bResult, c.text.getToken(result, c.delimiter, c.ulOccurrance, c.mode, CQMXFlags(c.ulSides),
                                             CQMXFlags(c.ulWhitespace)));
        EXPECT_EQ(exactly(c.szExpected), storage(result));
        EXPECT_EQ(c.log, newLogLines());
    }
}

TEST_F(WCharStringTokenTest, SplitIntoAList)
{
    struct Case
    {
        CQMXWCharString text;
        CQMXWCharString delimiter;
        TokenMode mode;
        unsigned long ulSides;
        unsigned long ulWhitespace;
        bool bResult;
        Tokens expected;
        Lines log;
    };
    // Expected where the text is empty or has no storage, or the delimiter has none: split then
    // fails without touching the list. An unknown mode fails too, but there the old entry is gone,
    // hence the empty list in that row.
    const Tokens untouched = expectedTokens({ L"old" });
    // In tmEnclosed only the odd tokens reach the list. The text ""x"y" has the tokens empty, x
    // and y, and the first and third are stored as 0 and 1. The search that finds no further token
    // may write a record although split succeeds: "a" with its quotes has 3 units, and token 3
    // would need delimiter 4. The text with two quotations has 17 units, so looking for delimiters
    // 5 and 6 writes nothing.
    const Case cases[] = {
        { L"a, b,,c", L",", tmSeparated, 3, 1, true, expectedTokens({ L"a", L"b", kInvalid, L"c" }), {} },
        { L"a, b,,c", L",", tmSeparated, 0, 0, true, expectedTokens({ L"a", L" b", kInvalid, L"c" }), {} },
        { L"a,", L",", tmSeparated, 0, 0, true, expectedTokens({ L"a", kInvalid }), {} },
        { L"abc", L",", tmSeparated, 0, 0, true, expectedTokens({ L"abc" }), {} },
        { L"x<>y", L"<>", tmSeparated, 0, 0, true, expectedTokens({ L"x", L"y" }), {} },
        { L"\"one\" \"two words\"", L"\"", tmEnclosed, 0, 0, true, expectedTokens({ L"one", L"two words" }), {} },
        { L"\"\"x\"y\"", L"\"", tmEnclosed, 0, 0, true, expectedTokens({ kInvalid, L"y" }), {} },
        { L"\"a\"", L"\"", tmEnclosed, 0, 0, true, expectedTokens({ L"a" }),
          { impossible } },
        { L"a,b", L",", static_cast<TokenMode>(3), 0, 0, false, {}, {} },
        { CQMXWCharString(), L",", tmSeparated, 0, 0, false, untouched, {} },
        { validEmpty(), L",", tmSeparated, 0, 0, false, untouched, {} },
        { L"a,b", CQMXWCharString(), tmSeparated, 0, 0, false, untouched, {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << textOf(c.text) << " at " << textOf(c.delimiter) << ", mode " << c.mode);
        StringList list;
        // Shows that split replaces the contents instead of appending: after a success the old
        // text is gone and the numbering starts at 0 again.
        list.add(L"old", 0);
        EXPECT_EQ(c.bResult,
                  c.text.split(list, c.delimiter, c.mode, CQMXFlags(c.ulSides), CQMXFlags(c.ulWhitespace)));
        EXPECT_EQ(c.expected, tokensOf(list));
        EXPECT_EQ(c.log, newLogLines());
    }
}

// split gives what getToken gives for 1, 2, 3, ... (tmEnclosed: 1, 3, 5, ...) up to the
// first it cannot give, with the same records: texts of a few characters, with delimiters
// of one and more units that follow each other and overlap.
TEST_F(WCharStringTokenTest, SplitGivesTheTokensOfGetTokenOneByOne)
{
    // next(5) gives 0 to 4 and so never picks the terminator. The alphabet is small and holds the
    // characters of every delimiter below, so matches are frequent, and "aa" can overlap itself in
    // "aaa", as "a,a" can in "a,a,a".
    const wchar_t kAlphabet[] = L"ab,\" ";
    const CQMXWCharString delimiters[] = { L",", L"\"", L"a", L"ab", L"aa", L"a,a" };
    const unsigned long kWhitespace[][2] = { { 0, 0 }, { 3, 1 }, { 2, 1 } };
    struct Split
    {
        std::wstring what;
        bool bResult;
        Tokens tokens;
    };
    std::vector<Split> byToken;
    std::vector<Split> bySplit;
    unsigned long ulSeed = 2024;
    // The unsigned arithmetic wraps, so the fixed seed gives the same texts in every run. The low
    // 16 bits are dropped because they repeat in short cycles. With the 32-bit unsigned long of
    // Windows the first step turns 2024 into 131874305; the shift leaves 2012, and 2012 % 13 makes
    // the first text 10 characters long.
    auto next = [&](unsigned long ulBound) {
        ulSeed = ulSeed * 1103515245u + 12345u;
        return (ulSeed >> 16) % ulBound;
    };
    std::vector<CQMXWCharString> texts;
    for (int i = 0; i < 150; ++i)
    {
        std::wstring text;
        // The length, 0 to 12, is drawn once and before the characters. An additional draw
        // anywhere in between would change all the texts that follow.
        for (unsigned long n = next(13); n > 0; --n)
        {
            text += kAlphabet[next(5)];
        }
        texts.emplace_back(text.c_str());
    }
    // getToken one by one first, then split, so that each writes its records in one piece.
    Lines tokenRecords;
    // Both passes visit the same 150 * 6 * 2 * 3 = 5400 combinations in the same order, so equal
    // indexes in byToken and bySplit belong to the same case.
    for (const bool bSplit : { false, true })
    {
        for (const CQMXWCharString& text : texts)
        {
            for (const CQMXWCharString& delimiter : delimiters)
            {
                for (const TokenMode mode : { tmSeparated, tmEnclosed })
                {
                    for (const auto& whitespace : kWhitespace)
                    {
                        const CQMXFlags sides(whitespace[0]);
                        const CQMXFlags blanks(whitespace[1]);
                        StringList list;
                        bool bResult = false;
                        if (bSplit)
                        {
                            bResult = text.split(list, delimiter, mode, sides, blanks);
                        }
                        else
                        {
                            CQMXWCharString token;
                            // Ends at the first number that getToken refuses. An empty token
                            // counts as a success and does not end the loop. The step of 2 in
                            // tmEnclosed passes over the gaps between enclosed texts, as split
                            // does.
                            for (unsigned long n = 1; text.getToken(token, delimiter, n, mode, sides, blanks);
                                 n += mode == tmEnclosed ? 2 : 1)
                            {
                                list.add(token, list.getCount());
                            }
                            bResult = list.getCount() != 0;
                        }
                        std::wostringstream what;
                        what << textOf(text) << L" at " << textOf(delimiter) << L", mode " << mode << L", sides "
                             << whitespace[0] << L", whitespace " << whitespace[1];
                        (bSplit ? bySplit : byToken).push_back({ what.str(), bResult, tokensOf(list) });
                    }
                }
            }
        }
        if (!bSplit)
        {
            // Has to be read before the second pass starts; otherwise the records of getToken and
            // split would arrive together in the comparison after the loops.
            tokenRecords = newLogLines();
        }
    }
    // Delimiters beyond the text's length and overlapping ones are among the cases.
    EXPECT_FALSE(tokenRecords.empty());
    EXPECT_EQ(tokenRecords, newLogLines());
    // Stops the test on unequal counts, because the loop below indexes both vectors by the size of
    // the first.
    ASSERT_EQ(byToken.size(), bySplit.size());
    for (size_t i = 0; i < byToken.size(); ++i)
    {
        SCOPED_TRACE(byToken[i].what);
        EXPECT_EQ(byToken[i].bResult, bySplit[i].bResult);
        EXPECT_EQ(byToken[i].tokens, bySplit[i].tokens);
    }
}

// Every allocation that fails makes its operation fail with its record: a token that
// cannot be stored is never taken for the end of the tokens, and no result is assigned.
TEST_F(WCharStringTokenTest, TokenisingMeetsEveryAllocationFailure)
{
    const CQMXWCharString separated(L"a, b,,c");
    const CQMXWCharString enclosed(L"\"one\" \"two words\"");
    const CQMXWCharString comma(L",");
    const CQMXWCharString quote(L"\"");
    CAllocationSweep sweep(m_logPath);
    // Each run builds its own lists and marker strings, so nothing carries over from a run that
    // failed. Only the four operations go through counted; the input strings are made once, ahead
    // of the sweep.
    sweep.run([&] {
        StringList byComma;
        StringList byQuote;
        CQMXWCharString token(L"keep");
        CQMXWCharString part(L"keep");
        const bool abDone[] = {
            sweep.counted([&] { return separated.split(byComma, comma, tmSeparated, CQMXFlags(3), CQMXFlags(1)); }),
            sweep.counted([&] { return enclosed.split(byQuote, quote, tmEnclosed, CQMXFlags(0), CQMXFlags(0)); }),
            sweep.counted([&] { return separated.getToken(token, comma, 2, tmSeparated, CQMXFlags(3), CQMXFlags(1)); }),
            sweep.counted([&] { return separated.extractPart(part, comma, 2, pmFromStart, true); }),
        };
        // A failed split must leave no partial list: if storing "c" fails, the three tokens before
        // it must not remain either.
        EXPECT_EQ(abDone[0] ? expectedTokens({ L"a", L"b", kInvalid, L"c" }) : Tokens(), tokensOf(byComma));
        EXPECT_EQ(abDone[1] ? expectedTokens({ L"one", L"two words" }) : Tokens(), tokensOf(byQuote));
        EXPECT_EQ(exactly(abDone[2] ? L"b" : L"keep"), storage(token));
        EXPECT_EQ(exactly(abDone[3] ? L"a, b," : L"keep"), storage(part));
        // A run is Correct only if all four operations succeeded; a single failure makes it
        // Failed, even though the other three results were checked as successes.
        return std::all_of(std::begin(abDone), std::end(abDone), [](bool b) { return b; }) ? SweepOutcome::Correct
                                                                                           : SweepOutcome::Failed;
    });
}

TEST_F(WCharStringTokenTest, FindNonWhitespaceFromEitherEnd)
{
    struct Case
    {
        CQMXWCharString text;
        unsigned long ulWhitespace;
        ParseMode mode;
        bool bFound;
        unsigned long ulPos;
    };
    const CQMXWCharString text(L" \ta b\t ");
    // Positions count from the start of the text in both modes. The units are blank, tab, a,
    // blank, b, tab, blank: with blank and tab selected (3) the search stops at 2 from the start
    // and at 4 from the end. With blank alone (1) the tabs at 1 and 5 are found, and with nothing
    // selected the outermost units, 0 and 6.
    const Case cases[] = {
        { text, 3, pmFromStart, true, 2 },
        { text, 3, pmFromEnd, true, 4 },
        { text, 1, pmFromStart, true, 1 },
        { text, 1, pmFromEnd, true, 5 },
        { text, 0, pmFromStart, true, 0 },
        { text, 0, pmFromEnd, true, 6 },
        { text, 3, static_cast<ParseMode>(3), false, 0 },
        { L" \t ", 3, pmFromStart, false, 0 },
        { L" \t ", 3, pmFromEnd, false, 0 },
        { validEmpty(), 0, pmFromStart, false, 0 },
        { CQMXWCharString(), 0, pmFromEnd, false, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.text.getLength() << " units, whitespace " << c.ulWhitespace
                                        << ", mode " << c.mode);
        unsigned long ulPos = 99;
        EXPECT_EQ(c.bFound, c.text.findNonWhitespace(CQMXFlags(c.ulWhitespace), c.mode, ulPos));
        EXPECT_EQ(c.bFound ? c.ulPos : 99u, ulPos);
    }

    // Bit k of the selection selects entry k of the whitespace table, and only it.
    const wchar_t aTable[] = { L' ', L'\t', L'\f', L'\a', L'\n', L'\b', L'\r', L'\v' };
    // For k = 3 the text is two \a characters. The selection 0x08 covers them, so nothing is
    // found; 0xF7 covers the other seven entries, so the search from the end stops at once at
    // index 1. Two units are needed to tell the end from the start.
    for (unsigned long k = 0; k < 8; ++k)
    {
        SCOPED_TRACE(testing::Message() << "bit " << k);
        const CQMXWCharString blanks(std::wstring(2, aTable[k]).c_str());
        unsigned long ulPos = 99;
        EXPECT_FALSE(blanks.findNonWhitespace(CQMXFlags(1ul << k), pmFromStart, ulPos));
        EXPECT_TRUE(blanks.findNonWhitespace(CQMXFlags(0xFF & ~(1ul << k)), pmFromEnd, ulPos));
        EXPECT_EQ(1u, ulPos);
    }
    EXPECT_TRUE(logLinesWithoutLineNumbers().empty());
}

TEST_F(WCharStringTokenTest, RemoveWhitespaceFromOneSideOrEverywhere)
{
    struct Case
    {
        CQMXWCharString text;
        unsigned long ulSides;
        unsigned long ulWhitespace;
        Units expected;
    };
    const CQMXWCharString spaced(L"  a b  ");
    // Side 1 is the start, 2 the end, and 3 also clears the inside: "  a b  " becomes "ab". A
    // selection of 0 or 4 changes nothing and still succeeds. An empty text that has storage keeps
    // it, while a text consisting of selected whitespace ends up without any.
    const Case cases[] = {
        { spaced, 1, 1, exactly(L"a b  ") },
        { spaced, 2, 1, exactly(L"  a b") },
        { spaced, 3, 1, exactly(L"ab") },
        { spaced, 0, 1, storage(spaced) },
        { spaced, 3, 0, storage(spaced) },
        { spaced, 4, 1, storage(spaced) },
        // Only the selected whitespace goes: the tabs stay and end the outer parts.
        { L"\t a \t", 3, 1, exactly(L"\ta\t") },
        { L"\t a \t", 3, 3, exactly(L"a") },
        { L"\t a \t", 1, 2, exactly(L" a \t") },
        // A text of selected whitespace alone loses all of it, whichever side is selected.
        { L" \t ", 1, 3, {} },
        { L" \t ", 2, 3, {} },
        { L" \t ", 3, 3, {} },
        { validEmpty(), 3, 255, storage(validEmpty()) },
        { CQMXWCharString(), 3, 255, {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << textOf(c.text) << ", sides " << c.ulSides << ", whitespace "
                                        << c.ulWhitespace);
        // removeWhitespace changes the string it is called on, so it works on a copy and the row
        // keeps its text.
        CQMXWCharString s = c.text;
        EXPECT_TRUE(s.removeWhitespace(CQMXFlags(c.ulSides), CQMXFlags(c.ulWhitespace)));
        EXPECT_EQ(c.expected, storage(s));
    }
    EXPECT_TRUE(logLinesWithoutLineNumbers().empty());
}
