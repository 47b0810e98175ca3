// Generated inputs through the string parsers and editors: nothing crashes, every string
// keeps its storage rule, and the results agree with simple models on std::wstring.
#include "qmx_test_strings.h"

#include <random>

namespace
{
// Enough inputs to meet the corner cases of short texts, few enough to stay quick.
const int kInputs = 3000;

// A valid string has a terminator within its storage; an invalid one has no storage.
testing::AssertionResult sound(const CQMXWCharString& s)
{
    const unsigned short* const pUnits = s.getBuffer();
    if (pUnits == nullptr || s.getSize() == 0)
    {
        if (pUnits == nullptr && s.getSize() == 0)
        {
            return testing::AssertionSuccess();
        }
        return testing::AssertionFailure() << "storage and size disagree";
    }
    if (std::find(pUnits, pUnits + s.getSize(), 0) == pUnits + s.getSize())
    {
        return testing::AssertionFailure() << "no terminator in " << s.getSize() << " units";
    }
    return testing::AssertionSuccess();
}

std::wstring textIn(const CQMXWCharString& s)
{
    return std::wstring(s.isValid() ? s.getText() : L"", s.getLength());
}

// Edits left to right without overlaps, from occurrence ulFirst (overlapping ones
// counted) on, never searching what was inserted.
std::wstring modelEdit(const std::wstring& text, const std::wstring& oldText, const std::wstring& newText,
                       unsigned long ulFirst, unsigned long ulCount)
{
    std::size_t pos = text.find(oldText);
    for (unsigned long n = 1; n < ulFirst && pos != std::wstring::npos; ++n)
    {
        pos = text.find(oldText, pos + 1);
    }
    std::wstring result;
    std::size_t read = 0;
    for (unsigned long ulDone = 0; pos != std::wstring::npos && ulDone < ulCount; ++ulDone)
    {
        result += text.substr(read, pos - read) + newText;
        read = pos + oldText.size();
        pos = text.find(oldText, read);
    }
    return result + text.substr(read);
}

std::size_t countIn(const std::wstring& text, const std::wstring& sub, bool bOverlapping)
{
    std::size_t count = 0;
    for (std::size_t pos = text.find(sub); pos != std::wstring::npos;
         pos = text.find(sub, pos + (bOverlapping ? 1 : sub.size())))
    {
        ++count;
    }
    return count;
}

class CInputs
{
public:
    unsigned long below(unsigned long ulLimit)
    {
        return std::uniform_int_distribution<unsigned long>(0, ulLimit - 1)(m_random);
    }

    // A number near the range of a text of ulLength, now and then a huge one.
    unsigned long around(unsigned long ulLength) { return below(20) == 0 ? 0xFFFFFFFF : below(ulLength + 3); }

    std::wstring text(const wchar_t* szAlphabet, unsigned long ulMaxLength)
    {
        const std::wstring alphabet(szAlphabet);
        std::wstring text(below(ulMaxLength + 1), L' ');
        for (wchar_t& wc : text)
        {
            wc = alphabet[below(static_cast<unsigned long>(alphabet.size()))];
        }
        return text;
    }

    // Now and then invalid, a valid one of length 0, or one with extra zeros.
    CQMXWCharString string(const wchar_t* szAlphabet, unsigned long ulMaxLength)
    {
        switch (below(12))
        {
        case 0:
            return CQMXWCharString();
        case 1:
            return withExtraZeros(L"", 1 + below(3));
        case 2:
            return withExtraZeros(text(szAlphabet, ulMaxLength), 1 + below(3));
        }
        return CQMXWCharString(text(szAlphabet, ulMaxLength).c_str());
    }

    template <typename Enum>
    Enum mode(unsigned long ulLimit)
    {
        return static_cast<Enum>(below(ulLimit));
    }

private:
    std::mt19937 m_random{ 20240611 };
};

const wchar_t kEditAlphabet[] = L"ab,";
const wchar_t kNumberAlphabet[] = L"01789afAFxXhHbBoO- \t.";

class WCharStringPropertyTest : public LoggingTest
{
protected:
    void SetUp() override
    {
        LoggingTest::SetUp();
        setLogValue(L"Logging", 0);
    }
};
}

TEST_F(WCharStringPropertyTest, EditorsKeepTheStorageRuleAndAgreeWithModels)
{
    CInputs inputs;
    for (int i = 0; i < kInputs; ++i)
    {
        const CQMXWCharString text = inputs.string(kEditAlphabet, 10);
        const CQMXWCharString sub = inputs.string(kEditAlphabet, 3);
        const CQMXWCharString other = inputs.string(kEditAlphabet, 3);
        const std::wstring plain = textIn(text);
        const std::wstring subText = textIn(sub);
        const std::wstring otherText = textIn(other);
        const unsigned long ulLength = text.getLength();
        const unsigned long ulA = inputs.around(ulLength);
        const unsigned long ulB = inputs.around(ulLength);
        const bool bX = inputs.below(2) == 0;
        const bool bY = inputs.below(2) == 0;
        SCOPED_TRACE(testing::Message() << "input " << i << ": \"" << plain << "\", \"" << subText << "\", \""
                                        << otherText << "\", " << ulA << ", " << ulB << ", " << bX << bY);
        CQMXWCharString s;

        s = text;
        const bool bDeleted = s.deleteRange(ulA, ulB, bX, bY);
        ASSERT_TRUE(sound(s));
        EXPECT_EQ(bDeleted, text.isValid() && ulA < ulLength && ulB < ulLength && ulA != ulB);
        if (bDeleted && ulA < ulB)
        {
            EXPECT_EQ(plain.substr(0, ulA + !bX) + plain.substr(ulB + bY), textIn(s));
        }
        else if (bDeleted)
        {
            const unsigned long ulFrom = ulB + bY;
            const unsigned long ulTo = ulA + 1 - bX;
            EXPECT_EQ(ulFrom < ulTo ? plain.substr(ulFrom, ulTo - ulFrom) : L"", textIn(s));
        }

        CQMXWCharString part(L"old");
        if (text.extract(part, ulA, ulB, true, true))
        {
            EXPECT_EQ(plain.substr(ulA, ulB - ulA + 1), textIn(part));
        }
        ASSERT_TRUE(sound(part));
        text.extractBetween(part, sub, ulA, other, ulB, bX, bY);
        ASSERT_TRUE(sound(part));

        s = text;
        if (s.insert(sub, ulA))
        {
            EXPECT_EQ(std::wstring(plain).insert(ulA, subText), textIn(s));
        }
        ASSERT_TRUE(sound(s));

        const unsigned long ulFound =
            static_cast<unsigned long>(subText.empty() ? 0 : countIn(plain, subText, true));
        s = text;
        const SubStringMode mode = inputs.mode<SubStringMode>(6);
        const bool bReplaced = s.replace(sub, other, ulA, mode);
        ASSERT_TRUE(sound(s));
        const bool bOccurrenceFits = (mode == ssmOccur || mode == ssmNum) && ulA > 0 && ulA <= ulFound;
        EXPECT_EQ(bReplaced, text.isValid() && ulFound > 0 && (mode == ssmAll || bOccurrenceFits));
        if (bReplaced)
        {
            const unsigned long ulFirst = mode == ssmOccur ? ulA : 1;
            const unsigned long ulCount = mode == ssmAll ? ulFound : (mode == ssmOccur ? 1 : ulA);
            EXPECT_EQ(modelEdit(plain, subText, otherText, ulFirst, ulCount), textIn(s));
        }
        s = text;
        if (s.remove(sub, 0, ssmAll))
        {
            EXPECT_EQ(modelEdit(plain, subText, L"", 1, ulFound), textIn(s));
        }
        ASSERT_TRUE(sound(s));

        s = text;
        s.truncateAt(sub, ulA, inputs.mode<ParseMode>(4), bX);
        ASSERT_TRUE(sound(s));

        // Each occurrence's number, and its number from the other end.
        for (unsigned long n = 1; n <= ulFound; ++n)
        {
            unsigned long ulPos = 0;
            unsigned long ulNumber = 0;
            unsigned long ulOther = 0;
            ASSERT_TRUE(text.findOccurrence(sub, n, pmFromStart, ulPos));
            EXPECT_TRUE(text.getOccurrenceNumber(sub, ulPos, pmFromStart, ulNumber));
            EXPECT_EQ(n, ulNumber);
            EXPECT_TRUE(text.convertOccurrence(sub, n, pmFromStart, ulOther));
            EXPECT_EQ(ulFound - n + 1, ulOther);
        }
    }
}

TEST_F(WCharStringPropertyTest, TokensRebuildTheirText)
{
    CInputs inputs;
    for (int i = 0; i < kInputs; ++i)
    {
        const CQMXWCharString text = inputs.string(L"ab, \t\"", 12);
        const CQMXWCharString delimiter = inputs.string(L",\"", 2);
        const std::wstring plain = textIn(text);
        const std::wstring delimiterText = textIn(delimiter);
        SCOPED_TRACE(testing::Message() << "input " << i << ": \"" << plain << "\" at \"" << delimiterText
                                        << "\"");
        CQMXDblList<CQMXObjNode<CQMXWCharString>> list;
        const TokenMode mode = inputs.mode<TokenMode>(4);
        const CQMXFlags sides(inputs.below(4));
        const CQMXFlags whitespace(inputs.below(256));
        const bool bSplit = text.split(list, delimiter, mode, sides, whitespace);
        EXPECT_EQ(bSplit, list.getCount() != 0);

        // Separated tokens with nothing removed, joined at the delimiter, are the text
        // again, unless delimiters overlap one another.
        if (!plain.empty() && !delimiterText.empty() &&
            countIn(plain, delimiterText, true) == countIn(plain, delimiterText, false))
        {
            ASSERT_TRUE(text.split(list, delimiter, tmSeparated, CQMXFlags(0), CQMXFlags(0)));
            EXPECT_EQ(countIn(plain, delimiterText, true) + 1, list.getCount());
            std::wstring joined;
            CQMXWCharString token;
            list.moveFirst();
            do
            {
                ASSERT_TRUE(list.getCurrent(token));
                ASSERT_TRUE(sound(token));
                joined += delimiterText + textIn(token);
            } while (list.moveNext());
            EXPECT_EQ(delimiterText + plain, joined);
        }

        CQMXWCharString s = text;
        s.removeWhitespace(sides, whitespace);
        ASSERT_TRUE(sound(s));
        CQMXWCharString part(L"old");
        text.extractPart(part, delimiter, inputs.around(text.getLength()), inputs.mode<ParseMode>(4),
                         inputs.below(2) == 0);
        ASSERT_TRUE(sound(part));
    }
}

TEST_F(WCharStringPropertyTest, NumbersAndByteCodesGoThereAndBack)
{
    CInputs inputs;
    const NumberSystem systems[] = { nsHex, nsBin, nsOct, nsDec };
    for (int i = 0; i < kInputs; ++i)
    {
        const unsigned long ulValue =
            inputs.below(2) == 0 ? inputs.below(300) : inputs.below(0xFFFFFFFF) + inputs.below(2);
        const NumberSystem system = systems[inputs.below(4)];
        const bool bPrefix = inputs.below(2) == 0;
        const CQMXWCharString number(ulValue, system, 0, bPrefix);
        SCOPED_TRACE(testing::Message() << "input " << i << ": " << ulValue << " as \"" << textIn(number)
                                        << "\"");
        unsigned long ulBack = 0;
        EXPECT_TRUE(number.toULong(ulBack, system));
        EXPECT_EQ(ulValue, ulBack);

        // Texts that merely look like numbers: nothing crashes.
        CQMXWCharString text = inputs.string(kNumberAlphabet, 14);
        for (const NumberSystem any : systems)
        {
            text.toULong(ulBack, any);
        }
        text.isNumeric(true, true);
        text.stripNumberMarker();
        ASSERT_TRUE(sound(text));

        const CQMXWCharString codes = text.getAsciiCodeString();
        ASSERT_TRUE(sound(codes));
        const CQMXBuffer<unsigned char> bytes = codes.getBufferFromAsciiCodeString();
        EXPECT_TRUE(bytes == text.toByteBuffer());
        const CQMXBuffer<unsigned char> garbled =
            inputs.string(L"0123456789ABCDEFabcdefg -", 12).getBufferFromAsciiCodeString();
        EXPECT_EQ(garbled.getBuffer() == nullptr, garbled.getSize() == 0);
    }
}

// The search against a plain scan of every start, on texts long enough to be searched
// several units at a time and with every length of tail, both directions, overlapping
// occurrences included. Units above 0x7FFF check that no sign creeps into the compare.
TEST_F(WCharStringPropertyTest, SearchAgreesWithAPlainScanOfEveryStart)
{
    const wchar_t* const kAlphabets[] = { L"a", L"ab", L"abc", L"a\x8000\xFFFF" };
    CInputs inputs;
    for (int i = 0; i < kInputs; ++i)
    {
        const wchar_t* const szAlphabet = kAlphabets[inputs.below(4)];
        const CQMXWCharString text = inputs.string(szAlphabet, inputs.below(4) == 0 ? 300 : 40);
        const CQMXWCharString sub = inputs.string(szAlphabet, 5);
        const std::wstring plain = textIn(text);
        const std::wstring subText = textIn(sub);
        SCOPED_TRACE(testing::Message() << "input " << i << ": " << plain.size() << " units, pattern of "
                                        << subText.size());
        std::vector<unsigned long> starts;
        for (std::size_t j = 0; !subText.empty() && j + subText.size() <= plain.size(); ++j)
        {
            if (plain.compare(j, subText.size(), subText) == 0)
            {
                starts.push_back(static_cast<unsigned long>(j));
            }
        }
        const unsigned long ulFound = static_cast<unsigned long>(starts.size());
        EXPECT_EQ(ulFound, text.countOccurrences(sub));
        const unsigned long ulLength = text.getLength();
        for (unsigned long n = 1; n <= ulLength && n <= ulFound + 1; ++n)
        {
            unsigned long ulFromStart = 0xDEAD;
            unsigned long ulFromEnd = 0xDEAD;
            EXPECT_EQ(n <= ulFound, text.findOccurrence(sub, n, pmFromStart, ulFromStart));
            EXPECT_EQ(n <= ulFound, text.findOccurrence(sub, n, pmFromEnd, ulFromEnd));
            EXPECT_EQ(n <= ulFound ? starts[n - 1] : 0xDEAD, ulFromStart) << "occurrence " << n;
            EXPECT_EQ(n <= ulFound ? starts[ulFound - n] : 0xDEAD, ulFromEnd) << "occurrence " << n;
        }
    }
}
