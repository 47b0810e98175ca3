/*
 * Runs the editing methods of CQMXWCharString, which find, cut, insert, remove, replace and
 * truncate, against tables of expected outcomes. A table test loops over constant rows, calls one
 * method on the row's text or on a copy of it, then compares the return value, the resulting text
 * or number and, in all but the first test, the log lines the call added. Edited texts are
 * compared as stored units, so the terminator and spare zeros count as well as the characters.
 * Reading the new log lines after each call keeps the records of one row out of the next. The last
 * two tests run the edits while allocations fail and expect the text to stay as it was.
 */
#include "qmx_test_allocation_sweep.h"
#include "qmx_test_strings.h"

#include <functional>

namespace
{
const wchar_t* const kInvalid = nullptr;  // the expected text of a string without storage

// Both messages are shared by several tables and compared with the log word for word, so their
// spelling has to match what the string class writes, including the argument name inside kTooFew.
const std::wstring kPastStart = L"start position is past the end of the string";
const std::wstring kTooFew = L"there aren't enough strings to accommodate ulOccurrance";

// Adds nothing to its base. It gives these tests a suite name of their own, while the log access,
// such as newLogLines( ) and m_logPath, is used from inside the test bodies.
class WCharStringEditTest : public StringLogTest
{
};
}

// Turns a position into the number of the occurrence that starts exactly there. Overlapping
// occurrences count: "aa" starts at 0, 1 and 2 in "aaaa", so position 2 is number 3 from the start
// and number 1 from the end.
TEST_F(WCharStringEditTest, OccurrenceNumbersInBothDirections)
{
    struct Case
    {
        CQMXWCharString text;
        CQMXWCharString sub;
        unsigned long ulPos;
        ParseMode mode;
        bool bFound;
        // Compared just for rows with bFound set. For the others the output has to keep the value
        // it had before the call.
        unsigned long ulNumber;
    };
    // The commas of "a,b,c" stand at 1 and 3, so position 3 is number 2 from the start and 1 from
    // the end. The failing rows cover a position inside the text with no match, one far past its
    // end, a mode outside the enumeration, and an invalid string on either side.
    const Case cases[] = {
        { L"aaaa", L"aa", 0, pmFromStart, true, 1 },
        { L"aaaa", L"aa", 2, pmFromStart, true, 3 },
        { L"aaaa", L"aa", 0, pmFromEnd, true, 3 },
        { L"aaaa", L"aa", 2, pmFromEnd, true, 1 },
        { L"aaaa", L"aa", 3, pmFromStart, false, 0 },  // "a" alone starts there
        { L"a,b,c", L",", 3, pmFromStart, true, 2 },
        { L"a,b,c", L",", 3, pmFromEnd, true, 1 },
        { L"a,b,c", L",", 2, pmFromStart, false, 0 },
        { L"a,b,c", L",", 9, pmFromStart, false, 0 },
        { L"a,b,c", L",", 1, static_cast<ParseMode>(3), false, 0 },
        { L"a,b,c", CQMXWCharString(), 1, pmFromStart, false, 0 },
        { CQMXWCharString(), L",", 0, pmFromStart, false, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << textOf(c.sub) << " at " << c.ulPos << " in " << textOf(c.text)
                                        << ", mode " << c.mode);
        // No row expects 99, so finding it after the call proves that a failed search did not
        // write to the output argument.
        unsigned long ulNumber = 99;
        EXPECT_EQ(c.bFound, c.text.getOccurrenceNumber(c.sub, c.ulPos, c.mode, ulNumber));
        EXPECT_EQ(c.bFound ? c.ulNumber : 99u, ulNumber);
    }
    // Checked once after the loop because none of the rows may write a record, not even the ones
    // with a bad mode or an invalid string.
    EXPECT_TRUE(logLinesWithoutLineNumbers().empty());
}

// The same occurrence is numbered from the opposite end, which is total - number + 1 in both
// modes. "aa" occurs 3 times in "aaaa", so number 1 becomes 3 and number 3 becomes 1.
TEST_F(WCharStringEditTest, ConvertOccurrenceCountsFromTheOtherEnd)
{
    struct Case
    {
        CQMXWCharString text;
        CQMXWCharString sub;
        unsigned long ulOccurrance;
        ParseMode mode;
        bool bFound;
        unsigned long ulResult;
        Lines log;
    };
    const std::wstring impossible = L"value is impossible since it is larger than the length of this string";
    // Two limits behave differently. Number 4 of "aa" in "aaaa" exceeds the 3 occurrences but not
    // the length 4, and fails without a record; number 5 exceeds the length and is logged. In the
    // last row both strings are invalid and nothing is logged, so the text has to be looked at
    // before the substring, whose own error would otherwise appear.
    const Case cases[] = {
        { L"a,b,c", L",", 1, pmFromStart, true, 2, {} },
        { L"a,b,c", L",", 2, pmFromStart, true, 1, {} },
        { L"a,b,c", L",", 1, pmFromEnd, true, 2, {} },
        { L"aaaa", L"aa", 1, pmFromStart, true, 3, {} },
        { L"aaaa", L"aa", 3, pmFromEnd, true, 1, {} },
        { L"aaaa", L"aa", 4, pmFromStart, false, 0, {} },
        { L"aaaa", L"aa", 5, pmFromStart, false, 0, { badArgument(L"ulOccurrance", impossible) } },
        { L"aaaa", L"aa", 0, pmFromEnd, false, 0,
          { badArgument(L"ulOccurrance", L"value must be greater than 0") } },
        { L"aaaa", CQMXWCharString(), 1, pmFromStart, false, 0,
          rejected(L"subString", L"must contain a string") },
        { L"aaaa", validEmpty(), 1, pmFromStart, false, 0, rejected(L"subString", L"must contain a string") },
        { L"aaaa", L"aa", 1, static_cast<ParseMode>(3), false, 0, rejected(L"parseMode", L"invalid parse mode") },
        { CQMXWCharString(), CQMXWCharString(), 1, pmFromStart, false, 0, {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "occurrence " << c.ulOccurrance << " of " << textOf(c.sub) << " in "
                                        << textOf(c.text) << ", mode " << c.mode);
        unsigned long ulResult = 99;
        EXPECT_EQ(c.bFound, c.text.convertOccurrence(c.sub, c.ulOccurrance, c.mode, ulResult));
        EXPECT_EQ(c.bFound ? c.ulResult : 99u, ulResult);
        EXPECT_EQ(c.log, newLogLines());
    }
}

// With start before end, the characters strictly between the two positions go; with start after
// end, everything outside them goes, from the start position to the end of the text and from its
// beginning to the end position. The two flags decide whether the characters at the positions
// themselves go too.
TEST_F(WCharStringEditTest, DeleteRangeBetweenOrAroundTwoPositions)
{
    struct Case
    {
        CQMXWCharString text;
        unsigned long ulStart;
        unsigned long ulEnd;
        bool bDeleteStart;
        bool bDeleteEnd;
        bool bResult;
        Units expected;
        Lines log;
    };
    const Units abcdef = unitsOf(L"abcdef");
    // In "abcdef", 1 to 4 without flags drops "cd" and leaves "abef", while 4 to 1 drops "f" and
    // "a" and leaves "bcde". Start 2 and end 1 with both flags covers all six characters, so no
    // storage remains. The rows with spare zeros show that a call with nothing to delete keeps
    // them, and one that deletes gives storage of exact size. For 6 to 6 the bounds error is the
    // one expected, so it takes precedence over the equal positions.
    const Case cases[] = {
        { L"abcdef", 1, 4, false, false, true, exactly(L"abef"), {} },
        { L"abcdef", 1, 4, true, true, true, exactly(L"af"), {} },
        { L"abcdef", 1, 4, true, false, true, exactly(L"aef"), {} },
        { L"abcdef", 1, 4, false, true, true, exactly(L"abf"), {} },
        { L"abcdef", 1, 2, false, false, true, abcdef, {} },
        { L"abcdef", 0, 5, true, true, true, exactly(kInvalid), {} },
        // Wrapped round the end: only the range from the end to the start position stays.
        { L"abcdef", 4, 1, false, false, true, exactly(L"bcde"), {} },
        { L"abcdef", 4, 1, true, true, true, exactly(L"cd"), {} },
        { L"abcdef", 4, 1, true, false, true, exactly(L"bcd"), {} },
        { L"abcdef", 4, 1, false, true, true, exactly(L"cde"), {} },
        { L"abcdef", 5, 0, false, false, true, abcdef, {} },
        { L"abcdef", 5, 0, true, true, true, exactly(L"bcde"), {} },
        { L"abcdef", 2, 1, true, true, true, exactly(kInvalid), {} },
        { withExtraZeros(L"abc", 2), 2, 0, false, false, true, { L'a', L'b', L'c', 0, 0, 0 }, {} },
        { withExtraZeros(L"abc", 2), 0, 2, false, false, true, exactly(L"ac"), {} },
        // Failures leave the text as it was.
        { L"abcdef", 2, 2, false, false, false, abcdef,
          rejected(L"ulEndPos & ulStartPos", L"start and end positions can't be equal") },
        { L"abcdef", 0, 6, false, false, false, abcdef,
          rejected(L"ulEndPos", L"end position is past the end of the string") },
        { L"abcdef", 6, 1, true, true, false, abcdef, rejected(L"ulStartPos", kPastStart) },
        { L"abcdef", 6, 6, false, false, false, abcdef, rejected(L"ulStartPos", kPastStart) },
        { validEmpty(), 0, 1, false, false, false, storage(validEmpty()), rejected(L"ulStartPos", kPastStart) },
        { CQMXWCharString(), 0, 1, false, false, false, {}, {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.ulStart << " to " << c.ulEnd << " of " << textOf(c.text)
                                        << (c.bDeleteStart ? ", start" : "") << (c.bDeleteEnd ? ", end" : ""));
        // The rows are const and deleteRange( ) edits in place, so each call gets its own copy. On
        // failure this copy is what must still equal the original units.
        CQMXWCharString s = c.text;
        EXPECT_EQ(c.bResult, s.deleteRange(c.ulStart, c.ulEnd, c.bDeleteStart, c.bDeleteEnd));
        EXPECT_EQ(c.expected, storage(s));
        EXPECT_EQ(c.log, newLogLines());
    }
}

// Copies the characters between two positions into another string, with a flag for each end. Start
// may equal end but not exceed it, since there is no wrapped form here as there is in deleteRange(
// ).
TEST_F(WCharStringEditTest, ExtractCopiesARangeAndLeavesTheResultAloneOnFailure)
{
    struct Case
    {
        CQMXWCharString text;
        unsigned long ulStart;
        unsigned long ulEnd;
        bool bIncludeStart;
        bool bIncludeEnd;
        bool bResult;
        // The text of the result string, not of the source. kInvalid stands for a successful call
        // that selected no characters, and "keep" for a failed call that left the result alone.
        const wchar_t* szExpected;
        Lines log;
    };
    // Without flags, 1 to 3 of "abcdef" leaves just the character at 2, "c". For equal positions
    // one flag is enough to get the character, and with neither flag the call still succeeds with
    // an empty result. An invalid source fails without a record, even at position 0.
    const Case cases[] = {
        { L"abcdef", 1, 3, true, true, true, L"bcd", {} },
        { L"abcdef", 1, 3, false, false, true, L"c", {} },
        { L"abcdef", 1, 3, true, false, true, L"bc", {} },
        { L"abcdef", 1, 3, false, true, true, L"cd", {} },
        { L"abcdef", 0, 5, true, true, true, L"abcdef", {} },
        { L"abcdef", 0, 1, false, false, true, kInvalid, {} },
        { L"abcdef", 2, 2, false, false, true, kInvalid, {} },
        { L"abcdef", 2, 2, true, false, true, L"c", {} },
        { L"abcdef", 2, 2, false, true, true, L"c", {} },
        { L"abcdef", 3, 1, true, true, false, L"keep",
          rejected(L"ulStartPos", L"start position can't be greater than end position - use extractOutside( ) "
                                  L"or deleteRange( ) instead") },
        { L"abcdef", 1, 6, true, true, false, L"keep", rejected(L"ulStartPos", kPastStart) },
        { L"abcdef", 6, 6, false, false, false, L"keep", rejected(L"ulStartPos", kPastStart) },
        { L"abcdef", 6, 6, true, true, false, L"keep", rejected(L"ulStartPos", kPastStart) },
        { CQMXWCharString(), 0, 0, true, true, false, L"keep", {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.ulStart << " to " << c.ulEnd << " of " << textOf(c.text)
                                        << (c.bIncludeStart ? ", start" : "") << (c.bIncludeEnd ? ", end" : ""));
        // Filled in advance so that an untouched result can be told from an emptied one: a failed
        // call has to leave "keep", while an empty selection has to clear it.
        CQMXWCharString result(L"keep");
        EXPECT_EQ(c.bResult, c.text.extract(result, c.ulStart, c.ulEnd, c.bIncludeStart, c.bIncludeEnd));
        EXPECT_EQ(exactly(c.szExpected), storage(result));
        EXPECT_EQ(c.log, newLogLines());
    }

    // Here the source is also the destination. The wanted characters have to be taken out of the
    // old storage before it is replaced, otherwise "bcd" could not be read any more.
    CQMXWCharString s(L"abcdef");
    EXPECT_TRUE(s.extract(s, 1, 3, true, true));
    EXPECT_EQ(unitsOf(L"bcd"), storage(s));
}

// Finds two delimiters and extracts what lies between them, with each flag adding one whole
// delimiter rather than one character. In "a<<b>>c" the text without flags is "b", and with both
// flags it is "<<b>>".
TEST_F(WCharStringEditTest, ExtractBetweenTwoDelimiters)
{
    struct Case
    {
        CQMXWCharString text;
        CQMXWCharString start;
        unsigned long ulStartOccurrance;
        CQMXWCharString end;
        unsigned long ulEndOccurrance;
        bool bIncludeStart;
        bool bIncludeEnd;
        bool bResult;
        const wchar_t* szExpected;
        Lines log;
    };
    // The commas of "a,b,c,d" stand at 1, 3 and 5. Numbers 1 and 1 select the ones at 1 and 5,
    // giving "b,c"; numbers 2 and 2 both select the one at 3, so including the start yields that
    // comma alone. A delimiter that isn't found fails without a record. When the end delimiter
    // comes first, as in "]ab[", the failure is logged with the same message as a reversed range
    // in extract( ).
    const Case cases[] = {
        { L"x[ab]y", L"[", 1, L"]", 1, false, false, true, L"ab", {} },
        { L"x[ab]y", L"[", 1, L"]", 1, true, true, true, L"[ab]", {} },
        { L"x[ab]y", L"[", 1, L"]", 1, true, false, true, L"[ab", {} },
        { L"x[ab]y", L"[", 1, L"]", 1, false, true, true, L"ab]", {} },
        { L"a<<b>>c", L"<<", 1, L">>", 1, false, false, true, L"b", {} },
        { L"a<<b>>c", L"<<", 1, L">>", 1, true, true, true, L"<<b>>", {} },
        { L"a<<b>>c", L"<<", 1, L">>", 1, true, false, true, L"<<b", {} },
        { L"a<<b>>c", L"<<", 1, L">>", 1, false, true, true, L"b>>", {} },
        // The start occurrence counts from the start, the end occurrence from the end.
        { L"a,b,c,d", L",", 1, L",", 1, false, false, true, L"b,c", {} },
        { L"a,b,c,d", L",", 2, L",", 2, true, false, true, L",", {} },
        { L"a,b,c,d", L",", 1, L",", 2, false, false, true, L"b", {} },
        { L"x[]y", L"[", 1, L"]", 1, false, false, true, kInvalid, {} },
        { L"x[ab]y", L"(", 1, L"]", 1, false, false, false, L"keep", {} },
        { L"x[ab]y", L"[", 2, L"]", 1, false, false, false, L"keep", {} },
        { L"]ab[", L"[", 1, L"]", 1, false, false, false, L"keep",
          rejected(L"ulStartPos", L"start position can't be greater than end position - use extractOutside( ) "
                                  L"or deleteRange( ) instead") },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << textOf(c.start) << c.ulStartOccurrance << " to " << textOf(c.end)
                                        << c.ulEndOccurrance << " in " << textOf(c.text)
                                        << (c.bIncludeStart ? ", start" : "") << (c.bIncludeEnd ? ", end" : ""));
        CQMXWCharString result(L"keep");
        EXPECT_EQ(c.bResult, c.text.extractBetween(result, c.start, c.ulStartOccurrance, c.end, c.ulEndOccurrance,
                                                   c.bIncludeStart, c.bIncludeEnd));
        EXPECT_EQ(exactly(c.szExpected), storage(result));
        EXPECT_EQ(c.log, newLogLines());
    }
}

// Valid positions run from 0 to the length inclusive, where the length itself means appending.
// Position 7 in the six characters of "abcdef" is the first one refused.
TEST_F(WCharStringEditTest, InsertAtEveryPosition)
{
    struct Case
    {
        CQMXWCharString text;
        CQMXWCharString inserted;
        unsigned long ulPos;
        bool bResult;
        Units expected;
        Lines log;
    };
    const Units abcdef = unitsOf(L"abcdef");
    // Spare zeros of both strings are dropped when the new text is built, so "XY" goes directly
    // after "abc". An invalid text acts like one of length 0: insertion at 0 gives it the new
    // text, at 1 it fails without a record. An empty but valid insertion succeeds and changes
    // nothing, whereas an invalid one is refused and logged.
    const Case cases[] = {
        { L"abcdef", L"XY", 0, true, exactly(L"XYabcdef"), {} },
        { L"abcdef", L"XY", 3, true, exactly(L"abcXYdef"), {} },
        { L"abcdef", L"XY", 6, true, exactly(L"abcdefXY"), {} },
        { withExtraZeros(L"abc", 2), withExtraZeros(L"XY", 2), 3, true, exactly(L"abcXY"), {} },
        { withExtraZeros(L"abc", 2), withExtraZeros(L"XY", 2), 0, true, exactly(L"XYabc"), {} },
        { L"abcdef", validEmpty(), 2, true, abcdef, {} },
        { CQMXWCharString(), L"XY", 0, true, exactly(L"XY"), {} },
        { CQMXWCharString(), L"XY", 1, false, {}, {} },
        { L"abcdef", L"XY", 7, false, abcdef, rejected(L"ulPos", L"position is out of string bounds") },
        { L"abcdef", CQMXWCharString(), 0, false, abcdef, rejected(L"string", L"can't insert an invalid string") },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << textOf(c.inserted) << " at " << c.ulPos << " into " << textOf(c.text));
        CQMXWCharString s = c.text;
        EXPECT_EQ(c.bResult, s.insert(c.inserted, c.ulPos));
        EXPECT_EQ(c.expected, storage(s));
        EXPECT_EQ(c.log, newLogLines());
    }

    // The inserted string is the edited one itself. Its three characters have to be read in full
    // before its storage changes: "a" + "abc" + "bc" gives "aabcbc".
    CQMXWCharString s(L"abc");
    EXPECT_TRUE(s.insert(s, 1));
    EXPECT_EQ(unitsOf(L"aabcbc"), storage(s));
}

// The number has a different meaning in each mode: ssmOccur removes just the occurrence with that
// number, ssmNum removes that many from the front, and ssmAll ignores it, which the rows with 0
// and 99 show.
TEST_F(WCharStringEditTest, RemoveInEveryMode)
{
    struct Case
    {
        CQMXWCharString text;
        CQMXWCharString sub;
        unsigned long ulOccurrance;
        SubStringMode mode;
        bool bResult;
        const wchar_t* szExpected;
        Lines log;
    };
    const SubStringMode kMode3 = static_cast<SubStringMode>(3);
    // "ab" occurs twice in "aabbxab", so ssmAll makes two passes: the first leaves "abxab", the
    // second removes the newly joined "ab" and leaves "xab", whose last "ab" stays because the
    // passes are used up. For "ana" in "banana" the first pass leaves "bna"; the second finds
    // nothing, which still counts as success. A bad mode is logged when the substring occurs but
    // not when it is absent, so the search has to come before the mode check.
    const Case cases[] = {
        { L"banana", L"a", 0, ssmAll, true, L"bnn", {} },
        { L"banana", L"a", 99, ssmAll, true, L"bnn", {} },
        { L"banana", L"a", 2, ssmOccur, true, L"banna", {} },
        { L"banana", L"a", 3, ssmOccur, true, L"banan", {} },
        { L"banana", L"a", 2, ssmNum, true, L"bnna", {} },
        { L"banana", L"a", 3, ssmNum, true, L"bnn", {} },
        { L"banana", L"banana", 1, ssmOccur, true, kInvalid, {} },
        { withExtraZeros(L"aXa", 1), L"X", 1, ssmOccur, true, L"aa", {} },
        // Each pass works on the text the one before left: what a removal joins is removed
        // by a later pass, as many passes as the text had occurrences; an overlapping
        // occurrence vanishes with the one removed before it.
        { L"aabbxab", L"ab", 0, ssmAll, true, L"xab", {} },
        { L"aabbxab", L"ab", 1, ssmNum, true, L"abxab", {} },
        { L"aabbxab", L"ab", 2, ssmNum, true, L"xab", {} },
        { L"aabbxab", L"ab", 2, ssmOccur, true, L"aabbx", {} },
        { L"aabb", L"ab", 0, ssmAll, true, L"ab", {} },
        { L"aababa", L"aba", 0, ssmAll, true, kInvalid, {} },
        { L"banana", L"ana", 0, ssmAll, true, L"bna", {} },
        { L"banana", L"ana", 2, ssmOccur, true, L"ban", {} },
        // Failures leave the text as it was.
        { L"banana", L"a", 4, ssmOccur, false, L"banana", rejected(L"ulOccurrance", kTooFew) },
        { L"banana", L"a", 4, ssmNum, false, L"banana", rejected(L"ulOccurrance", kTooFew) },
        { L"banana", L"a", 0, ssmOccur, false, L"banana",
          rejected(L"ulOccurrance", L"ssmOccur mode requires ulOccurrance to be greater than 0") },
        { L"banana", L"a", 0, ssmNum, false, L"banana",
          rejected(L"ulOccurrance", L"ssmNum mode requires ulOccurrance to be greater than 0") },
        { L"banana", L"a", 1, kMode3, false, L"banana", rejected(L"subStringMode", L"invalid mode") },
        { L"banana", L"x", 1, kMode3, false, L"banana", {} },
        { L"banana", CQMXWCharString(), 1, ssmAll, false, L"banana", {} },
        { CQMXWCharString(), L"a", 1, ssmAll, false, kInvalid, {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << textOf(c.sub) << " from " << textOf(c.text) << ", occurrence "
                                        << c.ulOccurrance << ", mode " << c.mode);
        CQMXWCharString s = c.text;
        // Taken before the edit so that a failure can be held to the exact storage of this copy,
        // including any spare zeros.
        const Units before = storage(s);
        EXPECT_EQ(c.bResult, s.remove(c.sub, c.ulOccurrance, c.mode));
        // szExpected counts for successful rows alone; a failed row is compared with the snapshot
        // instead.
        EXPECT_EQ(c.bResult ? exactly(c.szExpected) : before, storage(s));
        EXPECT_EQ(c.log, newLogLines());
    }
}

// New text is passed over when the next occurrence is sought, as long as the match lies wholly
// inside it. A match made of new text and a neighbouring character is still replaced, so the name
// holds for whole matches within the insertion and not for each inserted character.
TEST_F(WCharStringEditTest, ReplaceInEveryModeNeverEditsWhatItInserted)
{
    struct Case
    {
        CQMXWCharString text;
        CQMXWCharString oldString;
        CQMXWCharString newString;
        unsigned long ulOccurrance;
        SubStringMode mode;
        bool bResult;
        const wchar_t* szExpected;
        Lines log;
    };
    const SubStringMode kMode3 = static_cast<SubStringMode>(3);
    // Replacing "an" by "ann" in "banana" first gives "bannana"; the "an" inside the insertion is
    // skipped and the one at 4 is replaced, giving "bannanna". Without that skip the second pass
    // would work on the first insertion again. In "aabab" with "ab" to "ba", the first pass gives
    // "abaab"; the "ab" at 0 joins an old "a" to a new "b", so the second pass replaces it and
    // gives "baaab". An invalid new string makes the call a removal.
    const Case cases[] = {
        { L"banana", L"a", L"o", 0, ssmAll, true, L"bonono", {} },
        { L"banana", L"a", L"o", 2, ssmOccur, true, L"banona", {} },
        { L"banana", L"a", L"o", 2, ssmNum, true, L"bonona", {} },
        { L"banana", L"a", L"o", 3, ssmNum, true, L"bonono", {} },
        { L"banana", L"an", L"ann", 0, ssmAll, true, L"bannanna", {} },
        { L"banana", L"a", L"aa", 0, ssmAll, true, L"baanaanaa", {} },
        { L"banana", L"a", CQMXWCharString(), 0, ssmAll, true, L"bnn", {} },
        { L"banana", L"banana", L"x", 1, ssmOccur, true, L"x", {} },
        // An overlapping occurrence goes with the one replaced before it; the edit is done.
        { L"banana", L"ana", L"X", 0, ssmAll, true, L"bXna", {} },
        // The new text inside the old one: every occurrence is still replaced.
        { L"abab", L"ab", L"b", 0, ssmAll, true, L"bb", {} },
        // Each pass works on the text the one before left, so occurrences that the new
        // text forms with its neighbours are replaced by later passes.
        { L"aabbxab", L"ab", CQMXWCharString(), 0, ssmAll, true, L"xab", {} },
        { L"aabbxab", L"ab", L"X", 0, ssmAll, true, L"aXbxX", {} },
        { L"aabab", L"ab", L"ba", 0, ssmAll, true, L"baaab", {} },
        { L"aaa", L"aa", L"ba", 0, ssmAll, true, L"bba", {} },
        // Bad arguments are written once, without a catch-all record.
        { L"banana", L"a", L"o", 5, ssmOccur, false, L"banana",
          { badArgument(L"ulOccurrance", L"occurrance is out of bounds") } },
        { L"banana", L"a", L"o", 4, ssmNum, false, L"banana", { badArgument(L"ulOccurrance", kTooFew) } },
        { L"banana", L"a", L"o", 0, ssmOccur, false, L"banana",
          { badArgument(L"ulOccurrance", L"ssmOccur mode requires ulOccurrance to be greater than 0") } },
        { L"banana", L"a", L"o", 0, ssmNum, false, L"banana",
          { badArgument(L"ulOccurrance", L"ssmNum mode requires ulOccurrance to be greater than 0") } },
        { L"banana", L"a", L"o", 1, kMode3, false, L"banana", { badArgument(L"subStringMode", L"invalid mode") } },
        { L"banana", CQMXWCharString(), L"o", 1, ssmAll, false, L"banana",
          { badArgument(L"oldString", L"string is invalid") } },
        { L"banana", L"x", L"o", 1, kMode3, false, L"banana", {} },
        { CQMXWCharString(), L"a", L"o", 1, ssmAll, false, kInvalid, {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << textOf(c.oldString) << " by " << textOf(c.newString) << " in "
                                        << textOf(c.text) << ", occurrence " << c.ulOccurrance << ", mode "
                                        << c.mode);
        CQMXWCharString s = c.text;
        EXPECT_EQ(c.bResult, s.replace(c.oldString, c.newString, c.ulOccurrance, c.mode));
        EXPECT_EQ(exactly(c.szExpected), storage(s));
        EXPECT_EQ(c.log, newLogLines());
    }

    // The text to look for is the edited string itself, so it has to stay readable until the
    // replacement is built. The new text is a separate string made by s + s.
    CQMXWCharString s(L"ab");
    EXPECT_TRUE(s.replace(s, s + s, 1, ssmOccur));
    EXPECT_EQ(unitsOf(L"abab"), storage(s));
}

// From the start, the part after the chosen occurrence is kept; from the end, the part before it.
// The occurrence itself stays at the edge of the kept part unless bRemove is set, and then it goes
// as a whole, even with several characters.
TEST_F(WCharStringEditTest, TruncateAtAnOccurrence)
{
    struct Case
    {
        CQMXWCharString text;
        CQMXWCharString sub;
        unsigned long ulOccurrance;
        ParseMode mode;
        bool bRemove;
        bool bResult;
        const wchar_t* szExpected;
        Lines log;
    };
    // Number 2 from the start in "a,b,c" is the comma at 3: with removal "c" stays, without it
    // ",c". Number 1 from the end is the same comma and keeps "a,b" or "a,b,". If nothing lies on
    // the kept side, as in "a,b," cut at its last comma, the call succeeds and the string has no
    // storage. A missing occurrence and a bad mode fail without a record, but number 0 is logged.
    const Case cases[] = {
        { L"a,b,c", L",", 2, pmFromStart, true, true, L"c", {} },
        { L"a,b,c", L",", 2, pmFromStart, false, true, L",c", {} },
        { L"a,b,c", L",", 1, pmFromStart, true, true, L"b,c", {} },
        { L"a,b,c", L",", 1, pmFromEnd, false, true, L"a,b,", {} },
        { L"a,b,c", L",", 1, pmFromEnd, true, true, L"a,b", {} },
        { L"a,b,c", L",", 2, pmFromEnd, true, true, L"a", {} },
        { L"a<>b<>c", L"<>", 1, pmFromEnd, true, true, L"a<>b", {} },
        { L"a<>b<>c", L"<>", 1, pmFromStart, false, true, L"<>b<>c", {} },
        { L"a,b,", L",", 2, pmFromStart, true, true, kInvalid, {} },
        { L",a", L",", 1, pmFromEnd, true, true, kInvalid, {} },
        { L"a,b,c", L";", 1, pmFromStart, true, false, L"a,b,c", {} },
        { L"a,b,c", L",", 3, pmFromEnd, true, false, L"a,b,c", {} },
        { L"a,b,c", L",", 1, static_cast<ParseMode>(3), true, false, L"a,b,c", {} },
        { L"a,b,c", L",", 0, pmFromStart, true, false, L"a,b,c",
          { badArgument(L"ulOccurrance", L"value must be greater than 0") } },
        { CQMXWCharString(), L",", 1, pmFromStart, true, false, kInvalid, {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "occurrence " << c.ulOccurrance << " of " << textOf(c.sub) << " in "
                                        << textOf(c.text) << ", mode " << c.mode
                                        << (c.bRemove ? ", removed" : ""));
        CQMXWCharString s = c.text;
        EXPECT_EQ(c.bResult, s.truncateAt(c.sub, c.ulOccurrance, c.mode, c.bRemove));
        EXPECT_EQ(exactly(c.szExpected), storage(s));
        EXPECT_EQ(c.log, newLogLines());
    }
}

// Each edit is run under a failing allocation and has to report false with its text intact. An
// edit that needed no new storage would succeed and break the test, so the rows are chosen to need
// some; even "a" to "o", which keeps the length, is expected to fail.
TEST_F(WCharStringEditTest, EditsThatCannotGetStorageChangeNothing)
{
    // These strings are built while allocation still works, and the lambdas hold references to
    // them, so they have to outlive the table of cases.
    const CQMXWCharString a(L"a");
    const CQMXWCharString o(L"o");
    const CQMXWCharString n(L"n");
    CQMXWCharString result(L"keep");
    struct Case
    {
        const char* name;
        std::function<bool(CQMXWCharString&)> edit;
    };
    const Case cases[] = {
        { "deleteRange", [](CQMXWCharString& s) { return s.deleteRange(1, 4, false, false); } },
        { "wrapped deleteRange", [](CQMXWCharString& s) { return s.deleteRange(4, 1, false, false); } },
        { "insert", [&](CQMXWCharString& s) { return s.insert(o, 2); } },
        { "remove", [&](CQMXWCharString& s) { return s.remove(a, 0, ssmAll); } },
        { "replace", [&](CQMXWCharString& s) { return s.replace(a, o, 0, ssmAll); } },
        { "truncateAt", [&](CQMXWCharString& s) { return s.truncateAt(n, 1, pmFromStart, true); } },
        { "removeWhitespace", [](CQMXWCharString& s) { return s.removeWhitespace(CQMXFlags(3), CQMXFlags(1)); } },
        { "trim", [](CQMXWCharString& s) { return s.trim(L' ', CQMXFlags(3), CQMXFlags(0)); } },
        { "extract", [&](CQMXWCharString& s) { return s.extract(result, 1, 4, true, true); } },
    };
    // One record is expected for each failed edit, and the same one whichever method was called.
    const Lines noMemory{ exception(L"Unable to allocate memory ( m_pBuffer )", L"qmx_buffer.h") };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CQMXWCharString s(L" banana ");
        {
            // Lives just for the edit. The string s is built before it, and the checks below run
            // after it is gone, so the failure can strike nothing but the call under test.
            CTestBufferStorage failure(1);
            EXPECT_FALSE(c.edit(s));
        }
        EXPECT_EQ(unitsOf(L" banana "), storage(s));
        EXPECT_EQ(noMemory, newLogLines());
    }
    // One check after the loop is enough, as the extract row is the only one that passes this
    // string as a destination.
    EXPECT_EQ(unitsOf(L"keep"), storage(result));
}

// Every allocation that fails leaves the text as it was, with a record, and an edit that
// tells its outcome then reports false; an edit that succeeds gives what it gives with
// memory to spare.
TEST_F(WCharStringEditTest, EditsMeetEveryAllocationFailure)
{
    // The arguments are built once, ahead of the sweep, and captured by reference. Building them
    // inside an edit would add their allocations to those of the method being examined.
    const CQMXWCharString a(L"a");
    const CQMXWCharString o(L"o");
    const CQMXWCharString ab(L"ab");
    const CQMXWCharString an(L"an");
    const CQMXWCharString ann(L"ann");
    const CQMXWCharString xy(L"XY");
    const CQMXWCharString comma(L",");
    struct Edit
    {
        const char* name;
        CQMXWCharString text;
        std::function<bool(CQMXWCharString&)> edit;
        bool bTells;  // false for the operators, which give *this
    };
    // The operators and cutLeft( ) are wrapped in comma expressions that give true whatever
    // happened, hence bTells is false for them. The order matters as well: the results are kept by
    // index and looked up by the same index later.
    const Edit edits[] = {
        { "insert", L"abcdef", [&](CQMXWCharString& s) { return s.insert(xy, 3); }, true },
        { "remove", L"aabbxab", [&](CQMXWCharString& s) { return s.remove(ab, 0, ssmAll); }, true },
        { "replace", L"banana", [&](CQMXWCharString& s) { return s.replace(a, o, 0, ssmAll); }, true },
        { "replace, longer", L"banana", [&](CQMXWCharString& s) { return s.replace(an, ann, 0, ssmAll); }, true },
        { "deleteRange", L"abcdef", [](CQMXWCharString& s) { return s.deleteRange(1, 4, false, false); }, true },
        { "wrapped deleteRange", L"abcdef", [](CQMXWCharString& s) { return s.deleteRange(4, 1, true, false); }, true },
        { "truncateAt", L"a,b,c", [&](CQMXWCharString& s) { return s.truncateAt(comma, 2, pmFromStart, true); }, true },
        { "trim", L"\t  x y \r\n", [](CQMXWCharString& s) { return s.trim(L' ', CQMXFlags(3), CQMXFlags(255)); }, true },
        { "removeWhitespace", L"  a b  ",
          [](CQMXWCharString& s) { return s.removeWhitespace(CQMXFlags(3), CQMXFlags(1)); }, true },
        { "compact", withExtraZeros(L"abc", 2), [](CQMXWCharString& s) { return s.compact(); }, true },
        { "+=", L"abc", [&](CQMXWCharString& s) { return (s += xy, true); }, false },
        { "cutLeft", L"hello", [](CQMXWCharString& s) { return (s.cutLeft(2), true); }, false },
        { "operator=", L"old", [&](CQMXWCharString& s) { return (s = xy, true); }, false },
        { "assign", L"old", [&](CQMXWCharString& s) { return s.assign(xy); }, true },
    };
    // What each edit gives when nothing fails.
    std::vector<Units> done;
    // Runs before the sweep, when no failure is arranged, so the stored units are the reference
    // for full success. They are gathered from the methods themselves; the tables above check the
    // actual texts for most of them.
    for (const Edit& edit : edits)
    {
        CQMXWCharString s = edit.text;
        EXPECT_TRUE(edit.edit(s)) << edit.name;
        done.push_back(storage(s));
        // An edit that left its storage unchanged would make success and failure look alike in the
        // sweep. For compact( ) the difference lies in the spare zeros alone, which is why storage
        // is compared and not text.
        EXPECT_NE(storage(edit.text), done.back()) << edit.name;
    }
    CAllocationSweep sweep(m_logPath);
    sweep.run([&] {
        // Stays Correct when each edit gave its full result, and becomes Failed as soon as one
        // left its text unedited. The loop still goes on to the remaining edits.
        SweepOutcome outcome = SweepOutcome::Correct;
        for (size_t i = 0; i < std::size(edits); ++i)
        {
            SCOPED_TRACE(edits[i].name);
            // The copy is made outside counted( ), so that call covers the edit and not the
            // preparation of its text.
            CQMXWCharString s = edits[i].text;
            const bool bDone = sweep.counted([&] { return edits[i].edit(s); });
            // The storage decides which of two outcomes is allowed: the complete result or, below,
            // the untouched original. A half-finished edit matches neither and fails the test.
            if (storage(s) == done[i])
            {
                EXPECT_TRUE(bDone);
                continue;
            }
            EXPECT_EQ(storage(edits[i].text), storage(s));
            // For an edit that tells its outcome, bDone has to be false here. For an operator the
            // wrapper gave true, so both sides are false and the comparison holds.
            EXPECT_EQ(edits[i].bTells, !bDone);
            outcome = SweepOutcome::Failed;
        }
        return outcome;
    });
}
