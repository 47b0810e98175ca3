/*
 * Tests the conversions of CQMXWCharString between text and numbers and between text and byte
 * codes. Most tests walk a table of cases and compare the result, the target and the log records.
 * The predicates tell which digits and markers a text has, stripNumberMarker takes a marker off,
 * toULong and the direct conversions read a number, and the constructors and formatters write one.
 * Numeric targets start with a value that no case expects, so a failure that writes to them shows.
 * The last test repeats conversions of each kind while allocations fail.
 */
#include "qmx_test_allocation_sweep.h"
#include "qmx_test_strings.h"

#include <climits>

namespace
{
using Bytes = std::vector<unsigned char>;

// Copies the bytes into a vector, which the test framework can compare and print and which
// outlives a temporary buffer.
Bytes bytesOf(const CQMXBuffer<unsigned char>& buffer)
{
    return Bytes(buffer.getBuffer(), buffer.getBuffer() + buffer.getSize());
}

class WCharStringConvertTest : public StringLogTest
{
};
}

TEST_F(WCharStringConvertTest, IsNumeric)
{
    struct Case
    {
        CQMXWCharString text;
        bool bAllowSign;
        bool bAllowDecimal;
        bool bNumeric;
    };
    // A minus may stand at the front alone; a plus or a blank is refused even with both flags set.
    // A single point needs a digit after it and something before it: .5 fails, while -.5 passes
    // because the sign precedes the point.
    const Case cases[] = {
        { L"0123456789", false, false, true },
        { L"-12", true, false, true },
        { L"-12", false, false, false },
        { L"12-", true, false, false },
        { L"-", true, false, false },  // a sign alone is no number
        { L"--1", true, false, false },
        { L"1.5", false, true, true },
        { L"1.5", false, false, false },
        { L".5", false, true, false },
        { L"5.", false, true, false },
        { L"1.2.3", false, true, false },
        { L"-1.5", true, true, true },
        { L"-.5", true, true, true },
        { L"-.", true, true, false },
        { L" 1", true, true, false },
        { L"+1", true, true, false },
        { validEmpty(), true, true, false },
        { CQMXWCharString(), true, true, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << textOf(c.text) << (c.bAllowSign ? ", sign" : "")
                                        << (c.bAllowDecimal ? ", decimal" : ""));
        EXPECT_EQ(c.bNumeric, c.text.isNumeric(c.bAllowSign, c.bAllowDecimal));
    }
}

TEST_F(WCharStringConvertTest, DigitAndMarkerTests)
{
    struct Case
    {
        CQMXWCharString text;
        // These look at the bare characters, while the three below ask for digits with exactly one
        // marker, in front or behind.
        bool bBinaryDigits, bHexDigits, bOctalDigits;
        bool bBinaryNumber, bHexNumber, bOctalNumber;
    };
    // The letter b is a hexadecimal digit as well, so 0b101 consists of hexadecimal digits and is
    // a binary number at once. validEmpty passes the digit tests, while a default-constructed
    // string, which has no storage, fails them. A lone 0o is the digit 0 with its suffix, but 0x
    // is no number, since the hexadecimal suffix is h.
    const Case cases[] = {
        { L"0101", true, true, true, false, false, false },
        { L"1777", false, true, true, false, false, false },
        { L"789", false, true, false, false, false, false },
        { L"09afAF", false, true, false, false, false, false },
        { L"g", false, false, false, false, false, false },
        { L"-1", false, false, false, false, false, false },
        { validEmpty(), true, true, true, false, false, false },
        { CQMXWCharString(), false, false, false, false, false, false },
        { L"0b101", false, true, false, true, false, false },
        { L"101b", false, true, false, true, false, false },
        { L"0B1", false, true, false, true, false, false },
        { L"0b", false, true, false, true, false, false },  // the digit 0 with the suffix
        { L"1b", false, true, false, true, false, false },
        { L"1b01", false, true, false, false, false, false },  // a prefix needs its "0"
        { L"0b1b", false, true, false, false, false, false },
        { L"b", false, true, false, false, false, false },
        { L"0x1F", false, false, false, false, true, false },
        { L"0X1f", false, false, false, false, true, false },
        { L"1Fh", false, false, false, false, true, false },
        { L"1FH", false, false, false, false, true, false },
        { L"0x1Fh", false, false, false, false, false, false },
        { L"x1F", false, false, false, false, false, false },
        { L"1x1F", false, false, false, false, false, false },
        { L"0x", false, false, false, false, false, false },  // a marker without digits
        { L"h", false, false, false, false, false, false },
        { L"0o17", false, false, false, false, false, true },
        { L"17O", false, false, false, false, false, true },
        { L"0o8", false, false, false, false, false, false },
        { L"1o7", false, false, false, false, false, false },
        { L"0o", false, false, false, false, false, true },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(textOf(c.text));
        EXPECT_EQ(c.bBinaryDigits, c.text.isBinaryDigits());
        EXPECT_EQ(c.bHexDigits, c.text.isHexDigits());
        EXPECT_EQ(c.bOctalDigits, c.text.isOctalDigits());
        EXPECT_EQ(c.bBinaryNumber, c.text.isBinaryNumber());
        EXPECT_EQ(c.bHexNumber, c.text.isHexNumber());
        EXPECT_EQ(c.bOctalNumber, c.text.isOctalNumber());
    }
}

TEST_F(WCharStringConvertTest, StripNumberMarker)
{
    struct Case
    {
        CQMXWCharString text;
        bool bResult;
        Units expected;
    };
    // A marker goes from either end, and 0b leaves the 0 because b is taken as its suffix. A text
    // without a marker gives false and stays as it was: in 1F the F is a digit.
    const Case cases[] = {
        { L"0b101", true, unitsOf(L"101") },
        { L"101B", true, unitsOf(L"101") },
        { L"0b", true, unitsOf(L"0") },
        { L"0o17", true, unitsOf(L"17") },
        { L"17o", true, unitsOf(L"17") },
        { L"0x1F", true, unitsOf(L"1F") },
        { L"1Fh", true, unitsOf(L"1F") },
        { L"1F", false, unitsOf(L"1F") },
        { L"1b01", false, unitsOf(L"1b01") },
        { CQMXWCharString(), false, {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(textOf(c.text));
        // The case is const and the method changes the string in place, so it works on a copy.
        CQMXWCharString s = c.text;
        EXPECT_EQ(c.bResult, s.stripNumberMarker());
        EXPECT_EQ(c.expected, storage(s));
    }
}

TEST_F(WCharStringConvertTest, ToULongInEveryNumberSystem)
{
    struct Case
    {
        CQMXWCharString text;
        NumberSystem system;
        bool bResult;
        // Compared for successful cases only; a failed conversion must leave the target alone.
        unsigned long ulValue;
        // Empty for text that is no number in the system; overflow and too many digits leave a
        // record.
        Lines log;
    };
    const std::wstring thirtyTwoOnes(32, L'1');
    const std::wstring kHex = L"too many hex digits in string - will overflow unsigned long value";
    const std::wstring kBinary = L"too many binary digits in string - will overflow unsigned long value";
    const std::wstring kOctal = L"too many octal digits in string - will overflow unsigned long value";
    const std::wstring kDecimal = L"decimal value in string will overflow long value";
    // Blanks, tabs and line ends around the number are dropped. In hexadecimal b is a digit and no
    // marker, so 1B is 1 * 16 + 11 = 27. Hexadecimal is limited by its digit count: 0x000000001 is
    // refused for nine digits although its value is 1. Octal takes up to 12 digits if the value
    // fits: 37777777777 is 2^32 - 1, the last one that does. Decimal has the range of a signed
    // long and wraps when negative: -42 gives 4294967296 - 42 = 4294967254.
    const Case cases[] = {
        { L" 0x1F ", nsHex, true, 31, {} },
        { L"\t1Fh\r\n", nsHex, true, 31, {} },
        { L"1F", nsHex, true, 31, {} },
        { L"1B", nsHex, true, 27, {} },
        { L"0B", nsHex, true, 11, {} },
        { L"aBcDeF", nsHex, true, 0xABCDEF, {} },
        { L"FFFFFFFF", nsHex, true, 0xFFFFFFFF, {} },
        { L"0x0000FFFF", nsHex, true, 0xFFFF, {} },
        { L"123456789", nsHex, false, 0, rejected(L"this string", kHex) },
        { L"0x000000001", nsHex, false, 0, rejected(L"this string", kHex) },
        { L"1G", nsHex, false, 0, {} },
        { L"0x", nsHex, false, 0, {} },
        { L" \t ", nsHex, false, 0, {} },
        { L"0b101", nsBin, true, 5, {} },
        { L"101b", nsBin, true, 5, {} },
        { L"1b", nsBin, true, 1, {} },
        { L"0b", nsBin, true, 0, {} },
        { thirtyTwoOnes.c_str(), nsBin, true, 0xFFFFFFFF, {} },
        { (L"0b" + thirtyTwoOnes).c_str(), nsBin, true, 0xFFFFFFFF, {} },
        { (thirtyTwoOnes + L"0").c_str(), nsBin, false, 0, rejected(L"this", kBinary) },
        { L"102", nsBin, false, 0, {} },
        { L"1b01", nsBin, false, 0, {} },
        { L"0o17", nsOct, true, 15, {} },
        { L"17", nsOct, true, 15, {} },
        { L"17o", nsOct, true, 15, {} },
        { L"37777777777", nsOct, true, 0xFFFFFFFF, {} },
        { L"000000000017", nsOct, true, 15, {} },
        { L"40000000000", nsOct, false, 0, rejected(L"this string", kOctal) },  // 2^32
        { L"777777777777", nsOct, false, 0, rejected(L"this string", kOctal) },
        { L"0000000000017", nsOct, false, 0, rejected(L"this string", kOctal) },
        { L"8", nsOct, false, 0, {} },
        { L"-42", nsDec, true, 4294967254, {} },
        { L" -7 ", nsDec, true, 4294967289, {} },
        { L"42", nsDec, true, 42, {} },
        { L"007", nsDec, true, 7, {} },
        { L"2147483647", nsDec, true, 2147483647, {} },
        { L"-2147483648", nsDec, true, 0x80000000, {} },
        { L"2147483648", nsDec, false, 0, rejected(L"this string", kDecimal) },
        { L"-2147483649", nsDec, false, 0, rejected(L"this string", kDecimal) },
        { L"99999999999999999999", nsDec, false, 0, rejected(L"this string", kDecimal) },
        { L"4.2", nsDec, false, 0, {} },
        { L"-", nsDec, false, 0, {} },
        { L"+5", nsDec, false, 0, {} },
        { L"0x1F", nsDec, false, 0, {} },
        { L"1", static_cast<NumberSystem>(3), false, 0, {} },
        { CQMXWCharString(), nsHex, false, 0, {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << textOf(c.text) << " in number system " << c.system);
        unsigned long ulValue = 99;
        EXPECT_EQ(c.bResult, c.text.toULong(ulValue, c.system));
        EXPECT_EQ(c.bResult ? c.ulValue : 99u, ulValue);
        EXPECT_EQ(c.log, newLogLines());
    }
}

TEST_F(WCharStringConvertTest, DirectConversionsTakeTheTextAsItIs)
{
    using Conversion = bool (CQMXWCharString::*)(unsigned long&) const;
    struct Case
    {
        CQMXWCharString text;
        Conversion convert;
        bool bResult;
        unsigned long ulValue;
    };
    // Markers are understood, but blanks aren't dropped as toULong does, so 1F with a space in
    // front is refused. 0o11 is 8 + 1 = 9.
    const Case cases[] = {
        { L"0x1F", &CQMXWCharString::hexToULong, true, 31 },
        { L" 1F", &CQMXWCharString::hexToULong, false, 0 },
        { L"0b11", &CQMXWCharString::binaryToULong, true, 3 },
        { L"11 ", &CQMXWCharString::binaryToULong, false, 0 },
        { L"0o11", &CQMXWCharString::octalToULong, true, 9 },
        { L"\t11", &CQMXWCharString::octalToULong, false, 0 },
        { validEmpty(), &CQMXWCharString::hexToULong, false, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(textOf(c.text));
        unsigned long ulValue = 99;
        EXPECT_EQ(c.bResult, (c.text.*c.convert)(ulValue));
        EXPECT_EQ(c.bResult ? c.ulValue : 99u, ulValue);
    }
    // The refusals above are silent: malformed text leaves no record.
    EXPECT_TRUE(logLinesWithoutLineNumbers().empty());
}

TEST_F(WCharStringConvertTest, NumberTextsWithWidthAndPrefix)
{
    using Format = bool (*)(CQMXWCharString&, unsigned long, unsigned short, bool);
    struct Case
    {
        unsigned long ulValue;
        NumberSystem system;
        // Counts digits without the prefix; 0 means as many as the value needs.
        unsigned short usWidth;
        bool bPrefix;
        const wchar_t* szExpected;
    };
    // A width larger than the number pads with zeros, and a smaller one cuts off the high digits:
    // 0x1234 with width 2 gives 34, and 0xFF, octal 377, with width 1 gives 7. Decimal ignores
    // width and prefix and reads the value as a signed long, so 0xFFFFFFFF gives -1.
    const Case cases[] = {
        { 255, nsHex, 4, true, L"0x00FF" },
        { 0x1234, nsHex, 2, false, L"34" },
        { 0xABCDEF01, nsHex, 10, true, L"0x00ABCDEF01" },
        { 0xFFFFFFFF, nsHex, 0, false, L"FFFFFFFF" },
        { 0, nsHex, 0, false, L"0" },
        { 0, nsHex, 3, true, L"0x000" },
        { 5, nsBin, 0, true, L"0b101" },
        { 5, nsBin, 8, false, L"00000101" },
        { 5, nsBin, 2, false, L"01" },
        { 0xFFFFFFFF, nsBin, 0, false, L"11111111111111111111111111111111" },
        { 0x80000000, nsBin, 34, false, L"0010000000000000000000000000000000" },
        { 8, nsOct, 0, true, L"0o10" },
        { 0xFF, nsOct, 1, false, L"7" },
        { 0xFFFFFFFF, nsOct, 0, false, L"37777777777" },
        { 0xFFFFFFFF, nsOct, 12, false, L"037777777777" },
        { 0xFFFFFFFF, nsDec, 0, false, L"-1" },
        { 1234, nsDec, 2, true, L"1234" },
        { 0x80000000, nsDec, 0, false, L"-2147483648" },
        { 0x7FFFFFFF, nsDec, 0, false, L"2147483647" },
        { 0, nsDec, 0, false, L"0" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.ulValue << " in number system " << c.system << ", width " << c.usWidth
                                        << (c.bPrefix ? ", prefix" : ""));
        EXPECT_EQ(unitsOf(c.szExpected), storage(CQMXWCharString(c.ulValue, c.system, c.usWidth, c.bPrefix)));
        // formatDecimal has another signature, without width and prefix, so decimal is marked with
        // null here and called separately with the value cast to long.
        const Format format = c.system == nsHex   ? &CQMXWCharString::formatHex
                              : c.system == nsBin ? &CQMXWCharString::formatBinary
                              : c.system == nsOct ? &CQMXWCharString::formatOctal
                                                  : nullptr;
        // The old text must be replaced, not added to.
        CQMXWCharString result(L"old");
        EXPECT_TRUE(format != nullptr ? format(result, c.ulValue, c.usWidth, c.bPrefix)
                                      : CQMXWCharString::formatDecimal(result, static_cast<long>(c.ulValue)));
        EXPECT_EQ(unitsOf(c.szExpected), storage(result));
    }

    // LONG_MIN is the value whose negation doesn't fit a long, so a formatter that simply turned
    // the sign round would fail on it.
    for (const long lValue : { 0L, 7L, -42L, LONG_MAX, LONG_MIN })
    {
        SCOPED_TRACE(lValue);
        EXPECT_EQ(unitsOf(std::to_wstring(lValue)), storage(CQMXWCharString(lValue)));
    }
    EXPECT_TRUE(logLinesWithoutLineNumbers().empty());
}

TEST_F(WCharStringConvertTest, UnsupportedNumberSystemThrowsFromTheConstructor)
{
    // toULong answers the same unsupported system with plain false; a constructor has no result to
    // return, so the failure comes as an exception.
    EXPECT_THROW(CQMXWCharString(5ul, static_cast<NumberSystem>(3), 0, false), CQMXBufferInitException);
    // The bad argument is raised and met by the constructor's catch-all like any other.
    Lines expected = rejected(L"asNumberSystem", L"mode isn't supported, must be hex,bin,or oct");
    // The initialization failure is expected twice, after the records of the bad argument.
    const std::wstring initFailed = exception(L"Unable to initialize CQMXBuffer");
    expected.insert(expected.end(), { initFailed, initFailed });
    EXPECT_EQ(expected, logLinesWithoutLineNumbers());
}

TEST_F(WCharStringConvertTest, ByteCodesOfTheWholeStorage)
{
    struct Case
    {
        CQMXWCharString text;
        const wchar_t* szCodes;
    };
    // Units are stored low byte first, so the euro sign U+20AC reads AC 20, and the terminator
    // belongs to the storage: AB gives six bytes. Storage is what counts, not text: validEmpty has
    // three zero units. A string without storage has no codes, marked by null.
    const Case cases[] = {
        { L"AB", L"41 00 42 00 00 00" },
        { L"\u00e9\u20ac", L"E9 00 AC 20 00 00" },
        { withExtraZeros(L"A", 1), L"41 00 00 00 00 00" },
        { validEmpty(), L"00 00 00 00 00 00" },
        { CQMXWCharString(), nullptr },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.text.getSize() << " units");
        const CQMXWCharString codes = c.text.getAsciiCodeString();
        EXPECT_EQ(exactly(c.szCodes), storage(codes));
        // The codes give back the bytes of the storage, extra zeros included.
        EXPECT_EQ(bytesOf(c.text.toByteBuffer()), bytesOf(codes.getBufferFromAsciiCodeString()));
    }
    EXPECT_TRUE(logLinesWithoutLineNumbers().empty());
}

TEST_F(WCharStringConvertTest, BytesFromByteCodes)
{
    struct Case
    {
        CQMXWCharString text;
        Bytes expected;
        Lines log;
    };
    // Codes are read in steps of three characters: two for the code and one skipped as the
    // separator. In 4100 that gives 41, skips the first 0 and finds a single character left, which
    // is recorded. A code that isn't hexadecimal stops the conversion, and the bytes read until
    // then are kept, so 41 zz 42 gives 41 alone.
    const Case cases[] = {
        { L"41 00 1B 0B", { 0x41, 0x00, 0x1B, 0x0B }, {} },
        { L"41", { 0x41 }, {} },
        { L"41 00 ", { 0x41, 0x00 }, {} },
        { L"41-00_ff", { 0x41, 0x00, 0xFF }, {} },  // any separator
        { L" 4 Fh", { 0x04, 0x0F }, {} },              // as toULong reads hexadecimal
        { L"41 0", { 0x41 }, rejected(L"ulStartPos", L"start position is past the end of the string") },
        { L"4100", { 0x41 }, rejected(L"ulStartPos", L"start position is past the end of the string") },
        { L"41 zz 42", { 0x41 },
          { badArgument(L"this string", L"byte code is not hexadecimal - conversion stopped") } },
        { L"   ", {}, { badArgument(L"this string", L"byte code is not hexadecimal - conversion stopped") } },
        { CQMXWCharString(), {}, {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(textOf(c.text));
        EXPECT_EQ(c.expected, bytesOf(c.text.getBufferFromAsciiCodeString()));
        EXPECT_EQ(c.log, newLogLines());
    }
}

TEST_F(WCharStringConvertTest, ByteCodeConversionsAreTraced)
{
    // The entry and exit records depend on this setting, so it has to precede the calls.
    enableDetail(0x0FFF, true);
    const CQMXWCharString text(L"A");
    EXPECT_EQ(unitsOf(L"41 00 00 00"), storage(text.getAsciiCodeString()));
    EXPECT_FALSE(CQMXWCharString().getAsciiCodeString().isValid());
    EXPECT_EQ((Bytes{ 0x41 }), bytesOf(CQMXWCharString(L"41").getBufferFromAsciiCodeString()));
    EXPECT_TRUE(bytesOf(CQMXWCharString().getBufferFromAsciiCodeString()).empty());
    auto stringTrace = [](const wchar_t* szType, const wchar_t* szMethod, const wchar_t* szResult) {
        return traceLine(szType, std::wstring(L"CQMXWCharString::") + szMethod, szResult, L"qmx_wchar_string.cpp");
    };
    Lines traced;
    // Other classes at work in the conversions may trace as well; the filter keeps the records of
    // the string's own methods.
    for (const std::wstring& line : logLinesWithoutLineNumbers())
    {
        if (line.find(L"<CQMXWCharString::") != std::wstring::npos)
        {
            traced.push_back(line);
        }
    }
    // The four calls above leave an entry and an exit each, in call order. The two on strings
    // without storage end as failed.
    EXPECT_EQ((Lines{
                  stringTrace(L"ENTRY", L"getAsciiCodeString", L""),
                  stringTrace(L"EXIT", L"getAsciiCodeString", L"<Passed> "),
                  stringTrace(L"ENTRY", L"getAsciiCodeString", L""),
                  stringTrace(L"EXIT", L"getAsciiCodeString", L"<Failed> "),
                  stringTrace(L"ENTRY", L"getBufferFromAsciiCodeString", L""),
                  stringTrace(L"EXIT", L"getBufferFromAsciiCodeString", L"<Passed> "),
                  stringTrace(L"ENTRY", L"getBufferFromAsciiCodeString", L""),
                  stringTrace(L"EXIT", L"getBufferFromAsciiCodeString", L"<Failed> "),
              }),
              traced);
}

// Every allocation that fails gives the conversion's failure result with a record: the
// empty text or buffer, false with the target untouched, or the constructor's exception.
// A conversion never gives part of its result as a whole one.
TEST_F(WCharStringConvertTest, ConversionsMeetEveryAllocationFailure)
{
    // Built before the sweep, so that their own allocations can't be made to fail.
    const CQMXWCharString codes(L"41 00 1B 0B");
    const CQMXWCharString text(L"AB");
    const CQMXWCharString hex(L" 0x1F ");
    CAllocationSweep sweep(m_logPath);
    sweep.run([&] {
        const Bytes bytes = bytesOf(sweep.counted([&] { return codes.getBufferFromAsciiCodeString(); }));
        const Units ascii = storage(sweep.counted([&] { return text.getAsciiCodeString(); }));
        unsigned long ulValue = 7;
        const bool bValue = sweep.counted([&] { return hex.toULong(ulValue, nsHex); });
        CQMXWCharString marked(L"0b101");
        const bool bStripped = sweep.counted([&] { return marked.stripNumberMarker(); });
        CQMXWCharString decimal(L"keep");
        const bool bDecimal = sweep.counted([&] { return CQMXWCharString::formatDecimal(decimal, -42); });
        // The constructor has no result to return, so its exception is turned into a string
        // without storage, which can be judged like the other results.
        const Units number = storage(sweep.counted([&] {
            try
            {
                return CQMXWCharString(255ul, nsHex, 4, true);
            }
            catch (const CQMXBufferInitException&)
            {
                return CQMXWCharString();
            }
        }));
        // Both arrays must list the conversions in the same order, as the loop pairs them by
        // index.
        const bool abCorrect[] = {
            bytes == Bytes{ 0x41, 0x00, 0x1B, 0x0B },
            ascii == unitsOf(L"41 00 42 00 00 00"),
            bValue && ulValue == 31,
            bStripped && storage(marked) == unitsOf(L"101"),
            bDecimal && storage(decimal) == unitsOf(L"-42"),
            number == unitsOf(L"0x00FF"),
        };
        // The failure half of the contract: besides the result, a target must still hold what it
        // started with.
        const bool abFailed[] = {
            bytes.empty(),
            ascii.empty(),
            false,  // needs no storage
            !bStripped && storage(marked) == unitsOf(L"0b101"),
            !bDecimal && storage(decimal) == unitsOf(L"keep"),
            number.empty(),
        };
        SweepOutcome outcome = SweepOutcome::Correct;
        for (size_t i = 0; i < std::size(abCorrect); ++i)
        {
            // A result in neither array is a partial one and fails the test with the conversion's
            // index.
            EXPECT_TRUE(abCorrect[i] || abFailed[i]) << "conversion " << i;
            // One failed conversion marks the whole run as Failed, and a later success doesn't
            // undo that.
            outcome = abCorrect[i] ? outcome : SweepOutcome::Failed;
        }
        return outcome;
    });
}
