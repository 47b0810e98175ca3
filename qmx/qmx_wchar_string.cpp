#include "qmx_wchar_string.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <emmintrin.h>
#include <utility>

// The string's operations catch what they raise with one catch-all (qmx::CatchAllOnly), so
// every failure is followed by an "An unhandled exception occurred" record. findOccurrence
// writes a caught record instead, and replace drops its bad arguments without a record.
#define QMX_STRING_SITE(szMethodName) QMX_SITE(L"CQMXWCharString", szMethodName)

namespace
{
// The whitespace table: bit k of a whitespace selection selects entry k; 0xFFFF ends it.
const wchar_t g_szWhitespace[] = L" \t\f\a\n\b\r\v\xFFFF";

// What trim removes: one extra character and the selected whitespace characters.
class CTrimSet
{
public:
    CTrimSet(wchar_t wcExtra, const CQMXFlags& whitespace)
        : m_usExtra(static_cast<unsigned short>(wcExtra))
    {
        unsigned long ulBit = 1;
        for (const wchar_t* pwc = g_szWhitespace; *pwc != L'\xFFFF'; ++pwc, ulBit <<= 1)
        {
            if (whitespace.hasFlags(ulBit))
            {
                m_usChars[m_ulCount++] = static_cast<unsigned short>(*pwc);
            }
        }
    }

    bool contains(unsigned short usUnit) const
    {
        return usUnit == m_usExtra ||
               std::find(m_usChars, m_usChars + m_ulCount, usUnit) != m_usChars + m_ulCount;
    }

private:
    unsigned short m_usExtra;
    unsigned short m_usChars[8] = {};
    unsigned long m_ulCount = 0;
};

// Every operation measures the text, so this looks at eight units at a time; it never
// reads past the ulSize units of storage.
unsigned long unitsBeforeZero(const unsigned short* pUnits, unsigned long ulSize)
{
    const __m128i zero = _mm_setzero_si128();
    unsigned long i = 0;
    for (; ulSize - i >= 8; i += 8)
    {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pUnits + i));
        const unsigned int uZeroBytes =
            static_cast<unsigned int>(_mm_movemask_epi8(_mm_cmpeq_epi16(block, zero)));
        if (uZeroBytes != 0)
        {
            return i + static_cast<unsigned long>(__builtin_ctz(uZeroBytes)) / 2;
        }
    }
    return static_cast<unsigned long>(std::find(pUnits + i, pUnits + ulSize, 0) - pUnits);
}

bool sameUnits(const unsigned short* pLeft, const unsigned short* pRight, unsigned long ulCount)
{
    return std::equal(pLeft, pLeft + ulCount, pRight);
}

// Bit 2k is set when the unit at pText + k equals the pattern's first unit and, with
// bPair, the unit after it equals the pattern's second, for k from 0 to 7. Reads pText[0..7]
// and, with bPair, pText[1..8].
unsigned int candidates(const unsigned short* pText, __m128i first, __m128i second, bool bPair)
{
    __m128i hits = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pText)), first);
    if (bPair)
    {
        hits = _mm_and_si128(hits, _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pText + 1)), second));
    }
    // One bit per unit is enough.
    return static_cast<unsigned int>(_mm_movemask_epi8(hits)) & 0x5555u;
}

// Counts the occurrences of the ulSubLength units at pSub (at least one, at most
// ulLength) in the ulLength units at pText, overlapping ones included, in parseMode's
// direction, and stops at the ulLimit-th. ulPos receives the start of the last one counted.
// Eight starts at a time are tested on their first two units; only those that pass are
// compared in full. Nothing outside the ulLength units is read.
unsigned long countMatches(const unsigned short* pText, unsigned long ulLength,
                           const unsigned short* pSub, unsigned long ulSubLength,
                           ParseMode parseMode, unsigned long ulLimit, unsigned long& ulPos)
{
    const unsigned long ulStarts = ulLength - ulSubLength + 1;
    // A pattern of two units or more makes ulStarts at most ulLength - 1, so a block of
    // eight starts that ends within ulStarts also has the unit after its last start.
    const bool bPair = ulSubLength >= 2;
    const __m128i first = _mm_set1_epi16(static_cast<short>(pSub[0]));
    const __m128i second = _mm_set1_epi16(static_cast<short>(bPair ? pSub[1] : 0));
    const unsigned long ulChecked = bPair ? 2 : 1;
    unsigned long ulFound = 0;
    // Counts the match at ulStart; true when it is the ulLimit-th.
    auto isLast = [&](unsigned long ulStart) {
        if (sameUnits(pText + ulStart + ulChecked, pSub + ulChecked, ulSubLength - ulChecked) &&
            ++ulFound == ulLimit)
        {
            ulPos = ulStart;
            return true;
        }
        return false;
    };
    auto startsHere = [&](unsigned long ulStart) {
        return pText[ulStart] == pSub[0] && (!bPair || pText[ulStart + 1] == pSub[1]);
    };
    if (parseMode == pmFromStart)
    {
        unsigned long ulBlock = 0;
        for (; ulStarts - ulBlock >= 8; ulBlock += 8)
        {
            for (unsigned int uHits = candidates(pText + ulBlock, first, second, bPair); uHits != 0;
                 uHits &= uHits - 1)
            {
                if (isLast(ulBlock + static_cast<unsigned long>(__builtin_ctz(uHits)) / 2))
                {
                    return ulFound;
                }
            }
        }
        for (unsigned long ulStart = ulBlock; ulStart < ulStarts; ++ulStart)
        {
            if (startsHere(ulStart) && isLast(ulStart))
            {
                break;
            }
        }
    }
    else if (parseMode == pmFromEnd)
    {
        unsigned long ulBlockEnd = ulStarts;
        for (; ulBlockEnd >= 8; ulBlockEnd -= 8)
        {
            const unsigned long ulBlock = ulBlockEnd - 8;
            for (unsigned int uHits = candidates(pText + ulBlock, first, second, bPair); uHits != 0;)
            {
                const unsigned int uTop = 31u - static_cast<unsigned int>(__builtin_clz(uHits));
                if (isLast(ulBlock + uTop / 2))
                {
                    return ulFound;
                }
                uHits &= ~(1u << uTop);
            }
        }
        for (unsigned long ulStart = ulBlockEnd; ulStart-- > 0;)
        {
            if (startsHere(ulStart) && isLast(ulStart))
            {
                break;
            }
        }
    }
    return ulFound;
}

void copyUnits(unsigned short* pTo, const unsigned short* pFrom, unsigned long ulCount)
{
    if (ulCount != 0)
    {
        std::memcpy(pTo, pFrom, ulCount * sizeof(unsigned short));
    }
}

// Writes a bad argument and returns false, for the operations that end quietly on one.
bool noteBadArgument(const wchar_t* szArgName, const wchar_t* szReason, const wchar_t* szSourceFile,
                     unsigned long ulLine)
{
    CQMXBadArgException(szArgName, szReason, szSourceFile, ulLine, OutputText, true, false);
    return false;
}

// Raises a bad argument, which is written at once.
[[noreturn]] void rejectArgument(const wchar_t* szArgName, const wchar_t* szReason, const wchar_t* szSourceFile,
                                 unsigned long ulLine)
{
    throw CQMXBadArgException(szArgName, szReason, szSourceFile, ulLine, OutputText, true, false);
}

// The occurrences an edit of remove or replace covers, or why it cannot be made.
struct CEditRange
{
    unsigned long ulFirst = 1;   // the occurrence the first pass edits
    unsigned long ulPasses = 0;
    const wchar_t* szArgName = nullptr;  // set when the arguments are bad
    const wchar_t* szReason = nullptr;
};

// The edit of subStringMode for occurrence number ulOccurrance when there are ulFound
// occurrences; szTooFew is the reason given in ssmOccur mode for too high a number.
CEditRange editRange(unsigned long ulOccurrance, unsigned long ulFound, SubStringMode subStringMode,
                     const wchar_t* szTooFew)
{
    CEditRange range;
    switch (subStringMode)
    {
    case ssmAll:
        range.ulPasses = ulFound;
        return range;
    case ssmOccur:
        range.ulFirst = ulOccurrance;
        range.ulPasses = 1;
        break;
    case ssmNum:
        range.ulPasses = ulOccurrance;
        szTooFew = L"there aren't enough strings to accommodate ulOccurrance";
        break;
    default:
        range.szArgName = L"subStringMode";
        range.szReason = L"invalid mode";
        return range;
    }
    if (ulOccurrance == 0)
    {
        range.szArgName = L"ulOccurrance";
        range.szReason = subStringMode == ssmOccur ? L"ssmOccur mode requires ulOccurrance to be greater than 0"
                                                   : L"ssmNum mode requires ulOccurrance to be greater than 0";
    }
    else if (ulFound < ulOccurrance)
    {
        range.szArgName = L"ulOccurrance";
        range.szReason = szTooFew;
    }
    return range;
}

unsigned short lowerUnit(unsigned short usUnit)
{
    return usUnit >= L'A' && usUnit <= L'Z' ? static_cast<unsigned short>(usUnit + 0x20) : usUnit;
}

// The value of a digit of base 2, 8 or 16; ulBase for a unit that is none.
unsigned long digitValue(unsigned short usUnit, unsigned long ulBase)
{
    unsigned long ulDigit = ulBase;
    if (usUnit >= L'0' && usUnit <= L'9')
    {
        ulDigit = usUnit - L'0';
    }
    else if (usUnit >= L'a' && usUnit <= L'f')
    {
        ulDigit = usUnit - L'a' + 10;
    }
    else if (usUnit >= L'A' && usUnit <= L'F')
    {
        ulDigit = usUnit - L'A' + 10;
    }
    return ulDigit < ulBase ? ulDigit : ulBase;
}

bool allDigits(const unsigned short* pUnits, unsigned long ulCount, unsigned long ulBase)
{
    return std::all_of(pUnits, pUnits + ulCount,
                       [&](unsigned short usUnit) { return digitValue(usUnit, ulBase) < ulBase; });
}

enum class MarkerForm
{
    None,
    Prefix,  // "0" and the letter, then the digits
    Suffix,  // the digits, then the letter
};

// How the ulLength units at pText mark digits of base 2, 8 or 16. A marker needs at least
// one digit besides it, and the prefix a "0" in front, so that no digit is lost with it:
// "0b" is the digit 0 with the suffix.
MarkerForm markerForm(const unsigned short* pText, unsigned long ulLength, unsigned long ulBase)
{
    const wchar_t wcPrefix = ulBase == 16 ? L'x' : (ulBase == 8 ? L'o' : L'b');
    const wchar_t wcSuffix = ulBase == 16 ? L'h' : wcPrefix;
    if (ulLength >= 3 && pText[0] == L'0' && lowerUnit(pText[1]) == wcPrefix &&
        allDigits(pText + 2, ulLength - 2, ulBase))
    {
        return MarkerForm::Prefix;
    }
    if (ulLength >= 2 && lowerUnit(pText[ulLength - 1]) == wcSuffix && allDigits(pText, ulLength - 1, ulBase))
    {
        return MarkerForm::Suffix;
    }
    return MarkerForm::None;
}

// Decimal digits, with bAllowSign a leading '-', with bAllowDecimal one '.' that is
// neither first nor last; at least one digit.
bool numericUnits(const unsigned short* pUnits, unsigned long ulLength, bool bAllowSign, bool bAllowDecimal)
{
    bool bDigit = false;
    bool bPoint = false;
    for (unsigned long i = 0; i < ulLength; ++i)
    {
        const unsigned short usUnit = pUnits[i];
        if (usUnit >= L'0' && usUnit <= L'9')
        {
            bDigit = true;
        }
        else if (usUnit == L'-' && bAllowSign && i == 0)
        {
        }
        else if (usUnit == L'.' && bAllowDecimal && !bPoint && i != 0 && i != ulLength - 1)
        {
            bPoint = true;
        }
        else
        {
            return false;
        }
    }
    return bDigit;
}

// The value of the ulLength plain or marked digits of base 2, 8 or 16 at pUnits; ulValue
// is set only on success. Too many digits are refused as a bad argument.
bool digitsToULong(const unsigned short* pUnits, unsigned long ulLength, unsigned long ulBase, unsigned long& ulValue)
{
    const unsigned short* pDigits = pUnits;
    unsigned long ulDigits = ulLength;
    if (!allDigits(pDigits, ulDigits, ulBase))
    {
        switch (markerForm(pDigits, ulDigits, ulBase))
        {
        case MarkerForm::Prefix:
            pDigits += 2;
            ulDigits -= 2;
            break;
        case MarkerForm::Suffix:
            ulDigits -= 1;
            break;
        case MarkerForm::None:
            return false;
        }
    }
    if (ulDigits == 0)
    {
        return false;
    }
    const wchar_t* szArgName = L"this string";
    const wchar_t* szReason = L"too many hex digits in string - will overflow unsigned long value";
    unsigned long ulMaxDigits = 8;
    if (ulBase == 2)
    {
        szArgName = L"this";
        szReason = L"too many binary digits in string - will overflow unsigned long value";
        ulMaxDigits = 32;
    }
    else if (ulBase == 8)
    {
        szReason = L"too many octal digits in string - will overflow unsigned long value";
        ulMaxDigits = 12;
    }
    if (ulDigits > ulMaxDigits)
    {
        rejectArgument(szArgName, szReason, QMX_HERE);
    }
    unsigned long long ullValue = 0;
    for (unsigned long i = 0; i < ulDigits; ++i)
    {
        ullValue = ullValue * ulBase + digitValue(pDigits[i], ulBase);
    }
    // Only octal digits within the limit can go past 32 bits; their low bits are not the value.
    if (ullValue > 0xFFFFFFFFu)
    {
        rejectArgument(szArgName, szReason, QMX_HERE);
    }
    ulValue = static_cast<unsigned long>(ullValue);
    return true;
}

// The bit pattern of the signed decimal text of ulLength units at pUnits; beyond the
// range of a long it is refused as a bad argument.
bool decimalToULong(const unsigned short* pUnits, unsigned long ulLength, unsigned long& ulValue)
{
    if (!numericUnits(pUnits, ulLength, true, false))
    {
        return false;
    }
    const bool bNegative = pUnits[0] == L'-';
    // A long reaches 2^31 - 1 upwards and -2^31 downwards.
    const unsigned long long ullLimit = bNegative ? 0x80000000u : 0x7FFFFFFFu;
    unsigned long long ullMagnitude = 0;
    for (unsigned long i = bNegative ? 1 : 0; i < ulLength; ++i)
    {
        ullMagnitude = ullMagnitude * 10 + (pUnits[i] - L'0');
        if (ullMagnitude > ullLimit)
        {
            rejectArgument(L"this string", L"decimal value in string will overflow long value", QMX_HERE);
        }
    }
    const unsigned long ulMagnitude = static_cast<unsigned long>(ullMagnitude);
    ulValue = bNegative ? 0ul - ulMagnitude : ulMagnitude;
    return true;
}

// The value of the ulLength units at pUnits as toULong reads them: without the space and
// the whitespace characters at either end, in asNumberSystem. Needs no storage.
bool unitsToULong(const unsigned short* pUnits, unsigned long ulLength, NumberSystem asNumberSystem,
                  unsigned long& ulValue)
{
    const CTrimSet blanks(L' ', CQMXFlags(0xFF));
    while (ulLength > 0 && blanks.contains(pUnits[ulLength - 1]))
    {
        --ulLength;
    }
    while (ulLength > 0 && blanks.contains(pUnits[0]))
    {
        ++pUnits;
        --ulLength;
    }
    switch (asNumberSystem)
    {
    case nsHex:
        return digitsToULong(pUnits, ulLength, 16, ulValue);
    case nsBin:
        return digitsToULong(pUnits, ulLength, 2, ulValue);
    case nsOct:
        return digitsToULong(pUnits, ulLength, 8, ulValue);
    case nsDec:
        return decimalToULong(pUnits, ulLength, ulValue);
    }
    return false;
}

// The digits of ulValue in a base of 2^ulBits, most significant first, as formatHex and
// its siblings describe them; wcMarker is the prefix letter.
bool formatDigits(CQMXWCharString& result, unsigned long ulValue, unsigned long ulBits, unsigned short usWidth,
                  bool bPrefix, wchar_t wcMarker)
{
    unsigned long ulDigits = 1;
    while (ulDigits * ulBits < 32 && (ulValue >> (ulDigits * ulBits)) != 0)
    {
        ++ulDigits;
    }
    if (usWidth != 0)
    {
        ulDigits = usWidth;
    }
    const unsigned long ulPrefix = bPrefix ? 2 : 0;
    CQMXWCharString text;
    if (!text.allocate(ulPrefix + ulDigits + 1))
    {
        return false;
    }
    unsigned short* const pText = text.getBuffer();
    if (bPrefix)
    {
        pText[0] = L'0';
        pText[1] = static_cast<unsigned short>(wcMarker);
    }
    const unsigned long ulMask = (1ul << ulBits) - 1;
    for (unsigned long i = 0; i < ulDigits; ++i)
    {
        const unsigned long ulShift = i * ulBits;
        const unsigned long ulDigit = ulShift < 32 ? (ulValue >> ulShift) & ulMask : 0;
        pText[ulPrefix + ulDigits - 1 - i] = static_cast<unsigned short>(L"0123456789ABCDEF"[ulDigit]);
    }
    result = std::move(text);
    return true;
}
}

CQMXWCharString::CQMXWCharString(const wchar_t* szText)
{
    construct(szText, szText != nullptr ? std::wcslen(szText) : 0);
}

CQMXWCharString::CQMXWCharString(const CQMXBuffer<unsigned short>& buffer)
{
    construct(buffer.getBuffer(), unitsBeforeZero(buffer.getBuffer(), buffer.getSize()));
}

CQMXWCharString::CQMXWCharString(wchar_t wc)
{
    construct(&wc, wc != 0 ? 1 : 0);
}

CQMXWCharString::CQMXWCharString(long lValue)
{
    if (!qmx::frame<qmx::CatchAllOnly>(QMX_STRING_SITE(L"Constructor"), false, [&] { return formatDecimal(*this, lValue); }))
    {
        throwInitFailure(QMX_HERE);
    }
}

CQMXWCharString::CQMXWCharString(unsigned long ulValue, NumberSystem asNumberSystem, unsigned short usWidth,
                                 bool bPrefix)
{
    const bool bBuilt = qmx::frame<qmx::CatchAllOnly>(QMX_STRING_SITE(L"Constructor"), false, [&] {
        switch (asNumberSystem)
        {
        case nsHex:
            return formatHex(*this, ulValue, usWidth, bPrefix);
        case nsBin:
            return formatBinary(*this, ulValue, usWidth, bPrefix);
        case nsOct:
            return formatOctal(*this, ulValue, usWidth, bPrefix);
        case nsDec:
            return formatDecimal(*this, static_cast<long>(ulValue));
        }
        rejectArgument(L"asNumberSystem", L"mode isn't supported, must be hex,bin,or oct", QMX_HERE);
    });
    if (!bBuilt)
    {
        throwInitFailure(QMX_HERE);
    }
}

CQMXWCharString& CQMXWCharString::operator=(const CQMXWCharString& s)
{
    assign(s);
    return *this;
}

bool CQMXWCharString::assign(const CQMXWCharString& s)
{
    return qmx::frame<qmx::CatchAllOnly>(QMX_STRING_SITE(L"operator="), false,
                                         [&] { return replaceStorage(s.m_pBuffer, s.m_ulSize, s.m_ulSize); });
}

CQMXWCharString& CQMXWCharString::operator=(const wchar_t* szText)
{
    qmx::frame<qmx::CatchAllOnly>(QMX_STRING_SITE(L"operator="), false,
                 [&] { return assignUnits(szText, szText != nullptr ? std::wcslen(szText) : 0); });
    return *this;
}

CQMXWCharString& CQMXWCharString::operator=(const CQMXBuffer<unsigned short>& buffer)
{
    qmx::frame<qmx::CatchAllOnly>(QMX_STRING_SITE(L"operator="), false, [&] {
        return assignUnits(buffer.getBuffer(), unitsBeforeZero(buffer.getBuffer(), buffer.getSize()));
    });
    return *this;
}

CQMXWCharString& CQMXWCharString::operator=(wchar_t wc)
{
    qmx::frame<qmx::CatchAllOnly>(QMX_STRING_SITE(L"operator="), false, [&] { return assignUnits(&wc, wc != 0 ? 1 : 0); });
    return *this;
}

bool CQMXWCharString::isValid() const
{
    return m_pBuffer != nullptr && m_ulSize != 0;
}

unsigned long CQMXWCharString::getLength() const
{
    return unitsBeforeZero(m_pBuffer, m_ulSize);
}

const wchar_t* CQMXWCharString::getText() const
{
    return reinterpret_cast<const wchar_t*>(m_pBuffer);
}

CQMXWCharString& CQMXWCharString::operator+=(const CQMXWCharString& s)
{
    append(s);
    return *this;
}

bool CQMXWCharString::append(const CQMXWCharString& s)
{
    return qmx::frame<qmx::CatchAllOnly>(QMX_STRING_SITE(L"operator+="), false, [&] {
        CQMXWCharString joined;
        if (s.getLength() == 0)
        {
            return true;
        }
        if (!join(s, joined))
        {
            return false;
        }
        swapStorage(joined);
        return true;
    });
}

CQMXWCharString CQMXWCharString::operator+(const CQMXWCharString& s) const
{
    return qmx::frame<qmx::CatchAllOnly>(QMX_STRING_SITE(L"operator+"), CQMXWCharString(), [&] {
        if (s.getLength() == 0)
        {
            return *this;
        }
        CQMXWCharString joined;
        join(s, joined);
        return joined;
    });
}

bool CQMXWCharString::operator==(const CQMXWCharString& s) const
{
    return compare(s) == 0;
}

bool CQMXWCharString::operator!=(const CQMXWCharString& s) const
{
    return compare(s) != 0;
}

bool CQMXWCharString::operator<(const CQMXWCharString& s) const
{
    return compare(s) < 0;
}

bool CQMXWCharString::operator<=(const CQMXWCharString& s) const
{
    return compare(s) <= 0;
}

bool CQMXWCharString::operator>(const CQMXWCharString& s) const
{
    return compare(s) > 0;
}

bool CQMXWCharString::operator>=(const CQMXWCharString& s) const
{
    return compare(s) >= 0;
}

bool CQMXWCharString::toLower()
{
    unsigned short* const pEnd = m_pBuffer + getLength();
    for (unsigned short* p = m_pBuffer; p != pEnd; ++p)
    {
        if (*p >= L'A' && *p <= L'Z')
        {
            *p += 0x20;
        }
    }
    return isValid();
}

bool CQMXWCharString::reverse()
{
    std::reverse(m_pBuffer, m_pBuffer + getLength());
    return isValid();
}

bool CQMXWCharString::compact()
{
    return qmx::frame<qmx::CatchAllOnly>(QMX_STRING_SITE(L"compact"), false, [&] {
        const unsigned long ulLength = getLength();
        return isValid() && (m_ulSize == ulLength + 1 || assignUnits(m_pBuffer, ulLength));
    });
}

CQMXWCharString CQMXWCharString::getCutRight(unsigned long ulCount) const
{
    return qmx::frame<qmx::CatchAllOnly>(QMX_STRING_SITE(L"getCutRight"), CQMXWCharString(), [&] {
        CQMXWCharString cut(*this);
        if (!cut.dropUnits(0, ulCount))
        {
            cut.release();
        }
        return cut;
    });
}

CQMXWCharString CQMXWCharString::getCutLeft(unsigned long ulCount) const
{
    return qmx::frame<qmx::CatchAllOnly>(QMX_STRING_SITE(L"getCutLeft"), CQMXWCharString(), [&] {
        CQMXWCharString cut(*this);
        if (!cut.dropUnits(ulCount, 0))
        {
            cut.release();
        }
        return cut;
    });
}

CQMXWCharString& CQMXWCharString::cutRight(unsigned long ulCount)
{
    qmx::frame<qmx::CatchAllOnly>(QMX_STRING_SITE(L"cutRight"), false, [&] { return dropUnits(0, ulCount); });
    return *this;
}

CQMXWCharString& CQMXWCharString::cutLeft(unsigned long ulCount)
{
    qmx::frame<qmx::CatchAllOnly>(QMX_STRING_SITE(L"cutLeft"), false, [&] { return dropUnits(ulCount, 0); });
    return *this;
}

bool CQMXWCharString::trim(wchar_t wcExtra, const CQMXFlags& trimSides, const CQMXFlags& whitespace)
{
    return qmx::frame<qmx::CatchAllOnly>(QMX_STRING_SITE(L"trim"), false, [&] {
        if (!isValid())
        {
            return false;
        }
        const CTrimSet trimmed(wcExtra, whitespace);
        const unsigned long ulLength = getLength();
        unsigned long ulEnd = ulLength;
        if (trimSides.hasFlags(tsTrailing))
        {
            while (ulEnd > 0 && trimmed.contains(m_pBuffer[ulEnd - 1]))
            {
                --ulEnd;
            }
        }
        unsigned long ulCount = 0;
        if (trimSides.hasFlags(tsLeading))
        {
            // Counted over the text as it was, the trailing part already zeros, so a
            // wcExtra of 0 also counts those, and a text trimmed away at its end is then
            // cut away entirely.
            while (ulCount < ulLength && trimmed.contains(ulCount < ulEnd ? m_pBuffer[ulCount] : 0))
            {
                ++ulCount;
            }
        }
        if (ulCount == 0)
        {
            // The end is overwritten in place: the storage keeps its size.
            std::fill(m_pBuffer + ulEnd, m_pBuffer + ulLength, static_cast<unsigned short>(0));
            return true;
        }
        // The new storage comes first, so that a failure changes nothing.
        return ulCount >= ulEnd ? release() : assignUnits(m_pBuffer + ulCount, ulEnd - ulCount);
    });
}

bool CQMXWCharString::findOccurrence(const CQMXWCharString& subString, unsigned long ulOccurrance,
                                     ParseMode parseMode, unsigned long& ulPos) const
{
    return qmx::guarded(QMX_STRING_SITE(L"findOccurrence"), false, [&] {
        const unsigned long ulLength = getLength();
        const unsigned long ulSubLength = subString.getLength();
        if (ulSubLength == 0 || ulSubLength > ulLength)
        {
            return false;
        }
        if (ulOccurrance > ulLength)
        {
            throw CQMXBadArgException(
                L"ulOccurrance", L"value is impossible since it is larger than the length of this string",
                QMX_HERE, OutputText, true, false);
        }
        if (ulOccurrance == 0)
        {
            throw CQMXBadArgException(L"ulOccurrance", L"value must be greater than 0", QMX_HERE,
                                      OutputText, true, false);
        }
        unsigned long ulStart = 0;
        if (countMatches(m_pBuffer, ulLength, subString.m_pBuffer, ulSubLength, parseMode,
                         ulOccurrance, ulStart) != ulOccurrance)
        {
            return false;
        }
        ulPos = ulStart;
        return true;
    });
}

unsigned long CQMXWCharString::countOccurrences(const CQMXWCharString& subString) const
{
    const unsigned long ulLength = getLength();
    const unsigned long ulSubLength = subString.getLength();
    if (ulSubLength == 0 || ulSubLength > ulLength)
    {
        return 0;
    }
    unsigned long ulLast = 0;
    return countMatches(m_pBuffer, ulLength, subString.m_pBuffer, ulSubLength, pmFromStart,
                        ulLength, ulLast);
}

bool CQMXWCharString::contains(const CQMXWCharString& subString) const
{
    unsigned long ulPos = 0;
    return findOccurrence(subString, 1, pmFromStart, ulPos);
}

bool CQMXWCharString::beginsWith(const CQMXWCharString& s) const
{
    return qmx::compared(QMX_STRING_SITE(L"beginsWith"), false, [&] {
        const unsigned long ulPrefix = s.getLength();
        return ulPrefix > 0 && ulPrefix <= getLength() && sameUnits(m_pBuffer, s.m_pBuffer, ulPrefix);
    });
}

bool CQMXWCharString::endsWith(const CQMXWCharString& s) const
{
    return qmx::compared(QMX_STRING_SITE(L"endsWith"), false, [&] {
        const unsigned long ulLength = getLength();
        const unsigned long ulSuffix = s.getLength();
        return ulSuffix > 0 && ulSuffix <= ulLength &&
               sameUnits(m_pBuffer + (ulLength - ulSuffix), s.m_pBuffer, ulSuffix);
    });
}

bool CQMXWCharString::getOccurrenceNumber(const CQMXWCharString& subString, unsigned long ulPos,
                                          ParseMode parseMode, unsigned long& ulOccurrance) const
{
    const unsigned long ulLength = getLength();
    const unsigned long ulSubLength = subString.getLength();
    if (ulSubLength == 0 || ulPos >= ulLength || ulSubLength > ulLength - ulPos ||
        !sameUnits(m_pBuffer + ulPos, subString.m_pBuffer, ulSubLength))
    {
        return false;
    }
    // The occurrences that start at ulPos or before it, respectively at ulPos or after it;
    // a limit of 0 counts them all.
    unsigned long ulLast = 0;
    if (parseMode == pmFromStart)
    {
        ulOccurrance = countMatches(m_pBuffer, ulPos + ulSubLength, subString.m_pBuffer, ulSubLength,
                                    pmFromStart, 0, ulLast);
        return true;
    }
    if (parseMode == pmFromEnd)
    {
        ulOccurrance = countMatches(m_pBuffer + ulPos, ulLength - ulPos, subString.m_pBuffer, ulSubLength,
                                    pmFromStart, 0, ulLast);
        return true;
    }
    return false;
}

bool CQMXWCharString::convertOccurrence(const CQMXWCharString& subString, unsigned long ulOccurrance,
                                        ParseMode parseMode, unsigned long& ulResult) const
{
    return qmx::frame<qmx::CatchAllOnly>(QMX_STRING_SITE(L"convertOccurrence"), false, [&] {
        if (!isValid())
        {
            return false;
        }
        if (subString.getLength() == 0)
        {
            rejectArgument(L"subString", L"must contain a string", QMX_HERE);
        }
        if (parseMode != pmFromStart && parseMode != pmFromEnd)
        {
            rejectArgument(L"parseMode", L"invalid parse mode", QMX_HERE);
        }
        unsigned long ulPos = 0;
        if (!findOccurrence(subString, ulOccurrance, parseMode, ulPos))
        {
            return false;
        }
        ulResult = countOccurrences(subString) - ulOccurrance + 1;
        return true;
    });
}

bool CQMXWCharString::deleteRange(unsigned long ulStartPos, unsigned long ulEndPos, bool bDeleteStart,
                                  bool bDeleteEnd)
{
    return qmx::frame<qmx::CatchAllOnly>(QMX_STRING_SITE(L"deleteRange"), false, [&] {
        if (!isValid())
        {
            return false;
        }
        const unsigned long ulLength = getLength();
        if (ulStartPos >= ulLength)
        {
            rejectArgument(L"ulStartPos", L"start position is past the end of the string", QMX_HERE);
        }
        if (ulEndPos >= ulLength)
        {
            rejectArgument(L"ulEndPos", L"end position is past the end of the string", QMX_HERE);
        }
        if (ulStartPos == ulEndPos)
        {
            rejectArgument(L"ulEndPos & ulStartPos", L"start and end positions can't be equal", QMX_HERE);
        }
        if (ulStartPos > ulEndPos)
        {
            // Wrapped: only the characters from the end position to the start position stay.
            return dropUnits(ulEndPos + (bDeleteEnd ? 1 : 0), ulLength - 1 - ulStartPos + (bDeleteStart ? 1 : 0));
        }
        const unsigned long ulFrom = ulStartPos + (bDeleteStart ? 0 : 1);
        const unsigned long ulTo = ulEndPos + (bDeleteEnd ? 1 : 0);
        CQMXWCharString rest;
        if (!splice(ulFrom, ulTo - ulFrom, nullptr, 0, rest))
        {
            return false;
        }
        swapStorage(rest);
        return true;
    });
}

bool CQMXWCharString::extract(CQMXWCharString& result, unsigned long ulStartPos, unsigned long ulEndPos,
                              bool bIncludeStart, bool bIncludeEnd) const
{
    return qmx::frame<qmx::CatchAllOnly>(QMX_STRING_SITE(L"extract"), false, [&] {
        if (ulStartPos > ulEndPos)
        {
            rejectArgument(L"ulStartPos",
                           L"start position can't be greater than end position - use extractOutside( ) or "
                           L"deleteRange( ) instead",
                           QMX_HERE);
        }
        if (!isValid())
        {
            return false;
        }
        CQMXWCharString part;
        if (ulStartPos == ulEndPos)
        {
            if (ulStartPos >= getLength())
            {
                rejectArgument(L"ulStartPos", L"start position is past the end of the string", QMX_HERE);
            }
            if ((bIncludeStart || bIncludeEnd) && !part.assignUnits(m_pBuffer + ulStartPos, 1))
            {
                return false;
            }
        }
        else
        {
            // The range kept is the wrapped one of deleteRange, from the end position round
            // to the start position, which also checks the positions.
            if (!part.assign(*this) || !part.deleteRange(ulEndPos, ulStartPos, !bIncludeEnd, !bIncludeStart))
            {
                return false;
            }
        }
        result = std::move(part);
        return true;
    });
}

bool CQMXWCharString::extractBetween(CQMXWCharString& result, const CQMXWCharString& startString,
                                     unsigned long ulStartOccurrance, const CQMXWCharString& endString,
                                     unsigned long ulEndOccurrance, bool bIncludeStart, bool bIncludeEnd) const
{
    return qmx::frame<qmx::CatchAllOnly>(QMX_STRING_SITE(L"extractBetween"), false, [&] {
        unsigned long ulStart = 0;
        unsigned long ulEnd = 0;
        if (!findOccurrence(startString, ulStartOccurrance, pmFromStart, ulStart) ||
            !findOccurrence(endString, ulEndOccurrance, pmFromEnd, ulEnd))
        {
            return false;
        }
        // An included delimiter lies wholly in the range; of an excluded one only the
        // character next to the text ends the range, and extract leaves it out.
        if (!bIncludeStart)
        {
            ulStart += startString.getLength() - 1;
        }
        if (bIncludeEnd)
        {
            ulEnd += endString.getLength() - 1;
        }
        return extract(result, ulStart, ulEnd, bIncludeStart, bIncludeEnd);
    });
}

bool CQMXWCharString::insert(const CQMXWCharString& string, unsigned long ulPos)
{
    return qmx::frame<qmx::CatchAllOnly>(QMX_STRING_SITE(L"insert"), false, [&] {
        if (!isValid() && ulPos != 0)
        {
            return false;
        }
        if (!string.isValid())
        {
            rejectArgument(L"string", L"can't insert an invalid string", QMX_HERE);
        }
        if (ulPos > getLength())
        {
            rejectArgument(L"ulPos", L"position is out of string bounds", QMX_HERE);
        }
        CQMXWCharString joined;
        if (!splice(ulPos, 0, string.m_pBuffer, string.getLength(), joined))
        {
            return false;
        }
        swapStorage(joined);
        return true;
    });
}

bool CQMXWCharString::remove(const CQMXWCharString& subString, unsigned long ulOccurrance,
                             SubStringMode subStringMode)
{
    return qmx::frame<qmx::CatchAllOnly>(QMX_STRING_SITE(L"remove"), false, [&] {
        const unsigned long ulFound = countOccurrences(subString);
        if (ulFound == 0)
        {
            return false;
        }
        const CEditRange range = editRange(ulOccurrance, ulFound, subStringMode,
                                           L"there aren't enough strings to accommodate ulOccurrance");
        if (range.szReason != nullptr)
        {
            rejectArgument(range.szArgName, range.szReason, QMX_HERE);
        }
        return editOccurrences(subString, CQMXWCharString(), range.ulFirst, range.ulPasses);
    });
}

bool CQMXWCharString::replace(const CQMXWCharString& oldString, const CQMXWCharString& newString,
                              unsigned long ulOccurrance, SubStringMode subStringMode)
{
    return qmx::guarded(QMX_STRING_SITE(L"replace"), false, [&] {
        if (!isValid())
        {
            return false;
        }
        if (!oldString.isValid())
        {
            return noteBadArgument(L"oldString", L"string is invalid", QMX_HERE);
        }
        const unsigned long ulFound = countOccurrences(oldString);
        if (ulFound == 0)
        {
            return false;
        }
        const CEditRange range = editRange(ulOccurrance, ulFound, subStringMode, L"occurrance is out of bounds");
        if (range.szReason != nullptr)
        {
            return noteBadArgument(range.szArgName, range.szReason, QMX_HERE);
        }
        return editOccurrences(oldString, newString, range.ulFirst, range.ulPasses);
    });
}

bool CQMXWCharString::truncateAt(const CQMXWCharString& subString, unsigned long ulOccurrance,
                                 ParseMode parseMode, bool bRemoveSubString)
{
    return qmx::frame<qmx::CatchAllOnly>(QMX_STRING_SITE(L"truncateAt"), false, [&] {
        unsigned long ulPos = 0;
        if ((parseMode != pmFromStart && parseMode != pmFromEnd) ||
            !findOccurrence(subString, ulOccurrance, parseMode, ulPos))
        {
            return false;
        }
        const unsigned long ulSubLength = subString.getLength();
        if (parseMode == pmFromStart)
        {
            return dropUnits(ulPos + (bRemoveSubString ? ulSubLength : 0), 0);
        }
        return dropUnits(0, getLength() - ulPos - (bRemoveSubString ? 0 : ulSubLength));
    });
}

bool CQMXWCharString::isNumeric(bool bAllowSign, bool bAllowDecimal) const
{
    return numericUnits(m_pBuffer, getLength(), bAllowSign, bAllowDecimal);
}

bool CQMXWCharString::isBinaryDigits() const
{
    return isValid() && allDigits(m_pBuffer, getLength(), 2);
}

bool CQMXWCharString::isHexDigits() const
{
    return isValid() && allDigits(m_pBuffer, getLength(), 16);
}

bool CQMXWCharString::isOctalDigits() const
{
    return isValid() && allDigits(m_pBuffer, getLength(), 8);
}

bool CQMXWCharString::isBinaryNumber() const
{
    return markerForm(m_pBuffer, getLength(), 2) != MarkerForm::None;
}

bool CQMXWCharString::isHexNumber() const
{
    return markerForm(m_pBuffer, getLength(), 16) != MarkerForm::None;
}

bool CQMXWCharString::isOctalNumber() const
{
    return markerForm(m_pBuffer, getLength(), 8) != MarkerForm::None;
}

bool CQMXWCharString::stripNumberMarker()
{
    return qmx::frame<qmx::CatchAllOnly>(QMX_STRING_SITE(L"stripNumberMarker"), false, [&] {
        const unsigned long ulLength = getLength();
        for (const unsigned long ulBase : { 2ul, 8ul, 16ul })
        {
            switch (markerForm(m_pBuffer, ulLength, ulBase))
            {
            case MarkerForm::Prefix:
                return dropUnits(2, 0);
            case MarkerForm::Suffix:
                return dropUnits(0, 1);
            case MarkerForm::None:
                break;
            }
        }
        return false;
    });
}

bool CQMXWCharString::hexToULong(unsigned long& ulValue) const
{
    return qmx::frame<qmx::CatchAllOnly>(QMX_STRING_SITE(L"hexToULong"), false,
                                         [&] { return isValid() && digitsToULong(m_pBuffer, getLength(), 16, ulValue); });
}

bool CQMXWCharString::binaryToULong(unsigned long& ulValue) const
{
    return qmx::frame<qmx::CatchAllOnly>(QMX_STRING_SITE(L"binaryToULong"), false,
                                         [&] { return isValid() && digitsToULong(m_pBuffer, getLength(), 2, ulValue); });
}

bool CQMXWCharString::octalToULong(unsigned long& ulValue) const
{
    return qmx::frame<qmx::CatchAllOnly>(QMX_STRING_SITE(L"octalToULong"), false,
                                         [&] { return isValid() && digitsToULong(m_pBuffer, getLength(), 8, ulValue); });
}

bool CQMXWCharString::toULong(unsigned long& ulValue, NumberSystem asNumberSystem) const
{
    return qmx::frame<qmx::CatchAllOnly>(QMX_STRING_SITE(L"toULong"), false, [&] {
        return isValid() && unitsToULong(m_pBuffer, getLength(), asNumberSystem, ulValue);
    });
}

bool CQMXWCharString::formatHex(CQMXWCharString& result, unsigned long ulValue, unsigned short usWidth,
                                bool bPrefix)
{
    return qmx::frame<qmx::CatchAllOnly>(QMX_STRING_SITE(L"formatHex"), false,
                        [&] { return formatDigits(result, ulValue, 4, usWidth, bPrefix, L'x'); });
}

bool CQMXWCharString::formatBinary(CQMXWCharString& result, unsigned long ulValue, unsigned short usWidth,
                                   bool bPrefix)
{
    return qmx::frame<qmx::CatchAllOnly>(QMX_STRING_SITE(L"formatBinary"), false,
                        [&] { return formatDigits(result, ulValue, 1, usWidth, bPrefix, L'b'); });
}

bool CQMXWCharString::formatOctal(CQMXWCharString& result, unsigned long ulValue, unsigned short usWidth,
                                  bool bPrefix)
{
    return qmx::frame<qmx::CatchAllOnly>(QMX_STRING_SITE(L"formatOctal"), false,
                        [&] { return formatDigits(result, ulValue, 3, usWidth, bPrefix, L'o'); });
}

bool CQMXWCharString::formatDecimal(CQMXWCharString& result, long lValue)
{
    return qmx::frame<qmx::CatchAllOnly>(QMX_STRING_SITE(L"formatDecimal"), false, [&] {
        // Negated as an unsigned value, so that the most negative value has its digits too.
        unsigned long ulMagnitude = static_cast<unsigned long>(lValue);
        if (lValue < 0)
        {
            ulMagnitude = 0ul - ulMagnitude;
        }
        wchar_t szDigits[12] = {};
        wchar_t* pFirst = szDigits + 11;
        do
        {
            *--pFirst = static_cast<wchar_t>(L'0' + ulMagnitude % 10);
            ulMagnitude /= 10;
        } while (ulMagnitude != 0);
        if (lValue < 0)
        {
            *--pFirst = L'-';
        }
        CQMXWCharString text;
        if (!text.assignUnits(pFirst, static_cast<std::size_t>(szDigits + 11 - pFirst)))
        {
            return false;
        }
        result = std::move(text);
        return true;
    });
}

CQMXWCharString CQMXWCharString::getAsciiCodeString() const
{
    return qmx::frame<qmx::Traced | qmx::CatchAllOnly>(QMX_STRING_SITE(L"getAsciiCodeString"), CQMXWCharString(), [&] {
        CQMXWCharString text;
        if (!isValid())
        {
            return text;
        }
        // Three characters a byte, two bytes a code unit, less the separator after the last.
        if (!text.replaceStorage(nullptr, 0, std::size_t{ m_ulSize } * 6))
        {
            return text;
        }
        const wchar_t szHexDigits[] = L"0123456789ABCDEF";
        unsigned short* pText = text.m_pBuffer;
        for (unsigned long i = 0; i < m_ulSize; ++i)
        {
            const unsigned short aBytes[] = { static_cast<unsigned short>(m_pBuffer[i] & 0xFF),
                                              static_cast<unsigned short>(m_pBuffer[i] >> 8) };
            for (const unsigned short usByte : aBytes)
            {
                if (pText != text.m_pBuffer)
                {
                    *pText++ = L' ';
                }
                *pText++ = static_cast<unsigned short>(szHexDigits[usByte >> 4]);
                *pText++ = static_cast<unsigned short>(szHexDigits[usByte & 0xF]);
            }
        }
        return text;
    });
}

CQMXBuffer<unsigned char> CQMXWCharString::getBufferFromAsciiCodeString() const
{
    return qmx::frame<qmx::Traced | qmx::CatchAllOnly>(QMX_STRING_SITE(L"getBufferFromAsciiCodeString"),
                                                       CQMXBuffer<unsigned char>(), [&] { return decodeAsciiCodes(); });
}

bool CQMXWCharString::getBufferFromAsciiCodeString(CQMXBuffer<unsigned char>& bytes) const
{
    return qmx::frame<qmx::Traced | qmx::CatchAllOnly>(QMX_STRING_SITE(L"getBufferFromAsciiCodeString"), false, [&] {
        bytes = decodeAsciiCodes();
        return true;
    });
}

bool CQMXWCharString::extractPart(CQMXWCharString& result, const CQMXWCharString& delimiter,
                                  unsigned long ulOccurrance, ParseMode parseMode, bool bIncludeDelimiter) const
{
    return qmx::frame<qmx::CatchAllOnly>(QMX_STRING_SITE(L"extractPart"), false, [&] {
        // The delimiter's number from the other end tells truncateAt where to cut.
        unsigned long ulOther = 0;
        if (!convertOccurrence(delimiter, ulOccurrance, parseMode, ulOther))
        {
            return false;
        }
        CQMXWCharString part(*this);
        if (!part.truncateAt(delimiter, ulOther, parseMode == pmFromStart ? pmFromEnd : pmFromStart,
                             !bIncludeDelimiter))
        {
            return false;
        }
        result = std::move(part);
        return true;
    });
}

bool CQMXWCharString::getToken(CQMXWCharString& result, const CQMXWCharString& delimiter,
                               unsigned long ulOccurrance, TokenMode tokenMode, const CQMXFlags& trimSides,
                               const CQMXFlags& whitespace) const
{
    return qmx::frame<qmx::CatchAllOnly>(QMX_STRING_SITE(L"getToken"), false, [&] {
        if (getLength() == 0 || delimiter.getLength() == 0)
        {
            return false;
        }
        const unsigned long ulDelimiters = countOccurrences(delimiter);
        if (ulOccurrance == 0)
        {
            rejectArgument(L"ulOccurrance", L"ulOccurrance must be greater than 0", QMX_HERE);
        }
        CQMXWCharString token;
        unsigned long ulOther = 0;
        bool bFound = false;
        if (ulDelimiters == 0)
        {
            if (ulOccurrance != 1)
            {
                return false;
            }
            bFound = token.assign(*this);
        }
        else if (ulOccurrance - 1 > ulDelimiters)
        {
            return false;
        }
        else if (tokenMode == tmSeparated && ulOccurrance == 1)
        {
            bFound = extractPart(token, delimiter, 1, pmFromStart, false);
        }
        else if (tokenMode == tmSeparated && ulOccurrance == ulDelimiters + 1)
        {
            bFound = extractPart(token, delimiter, 1, pmFromEnd, false);
        }
        else if (tokenMode == tmSeparated)
        {
            bFound = convertOccurrence(delimiter, ulOccurrance, pmFromStart, ulOther) &&
                     extractBetween(token, delimiter, ulOccurrance - 1, delimiter, ulOther, false, false);
        }
        else if (tokenMode == tmEnclosed)
        {
            bFound = convertOccurrence(delimiter, ulOccurrance + 1, pmFromStart, ulOther) &&
                     extractBetween(token, delimiter, ulOccurrance, delimiter, ulOther, false, false);
        }
        if (!bFound || !token.removeWhitespace(trimSides, whitespace))
        {
            return false;
        }
        result = std::move(token);
        return true;
    });
}

bool CQMXWCharString::split(CQMXDblList<CQMXObjNode<CQMXWCharString>>& list, const CQMXWCharString& delimiter,
                            TokenMode tokenMode, const CQMXFlags& trimSides, const CQMXFlags& whitespace) const
{
    const unsigned long ulLength = getLength();
    const unsigned long ulDelimiter = delimiter.getLength();
    if (ulLength == 0 || ulDelimiter == 0)
    {
        return false;
    }
    // The tokens getToken gives for 1, 2, 3, ... (tmEnclosed: 1, 3, 5, ...) up to the first
    // it cannot give, found in one walk over the delimiters, with the records getToken
    // writes for that last one.
    const bool bSplit = qmx::frame<qmx::CatchAllOnly>(QMX_STRING_SITE(L"split"), false, [&] {
        list.clear();
        // The start of the next delimiter at or after ulFrom, overlapping ones included.
        auto nextDelimiter = [&](unsigned long ulFrom, unsigned long& ulPos) {
            unsigned long ulAt = 0;
            if (ulDelimiter > ulLength - ulFrom ||
                countMatches(m_pBuffer + ulFrom, ulLength - ulFrom, delimiter.m_pBuffer, ulDelimiter, pmFromStart,
                             1, ulAt) == 0)
            {
                return false;
            }
            ulPos = ulFrom + ulAt;
            return true;
        };
        // Adds the ulCount units from ulFrom (none: the empty token) without the selected
        // whitespace.
        auto addToken = [&](unsigned long ulFrom, unsigned long ulCount) {
            CQMXWCharString token;
            return (ulCount == 0 || token.assignUnits(m_pBuffer + ulFrom, ulCount)) &&
                   token.removeWhitespace(trimSides, whitespace) && list.add(token, list.getCount());
        };
        auto addBetween = [&](unsigned long ulOpening, unsigned long ulClosing) {
            const unsigned long ulFrom = ulOpening + ulDelimiter;
            return addToken(ulFrom, ulClosing > ulFrom ? ulClosing - ulFrom : 0);
        };
        // Delimiters that overlap by more than one unit hold no token between them: the
        // positions are refused as getToken's extraction refuses them.
        auto overlap = [&](unsigned long ulOpening, unsigned long ulClosing) {
            if (ulClosing + 1 >= ulOpening + ulDelimiter)
            {
                return false;
            }
            CQMXWCharString token;
            extract(token, ulOpening + ulDelimiter - 1, ulClosing, false, false);
            return true;
        };
        // getToken looks the closing delimiter of an enclosed token up by its number,
        // which is refused with a record when it exceeds the text's length.
        auto lookUpClosing = [&](unsigned long ulNumber) {
            unsigned long ulPos = 0;
            if (ulNumber > ulLength)
            {
                findOccurrence(delimiter, ulNumber, pmFromStart, ulPos);
            }
            return true;
        };
        unsigned long ulPos = 0;
        if (!nextDelimiter(0, ulPos))
        {
            // A text without the delimiter is its own first token, storage and all.
            CQMXWCharString token;
            return token.assign(*this) && token.removeWhitespace(trimSides, whitespace) && list.add(token, 0);
        }
        if (tokenMode == tmSeparated)
        {
            if (!addToken(0, ulPos))
            {
                return false;
            }
            for (unsigned long ulNext = 0; nextDelimiter(ulPos + 1, ulNext); ulPos = ulNext)
            {
                if (overlap(ulPos, ulNext))
                {
                    return true;
                }
                if (!addBetween(ulPos, ulNext))
                {
                    return false;
                }
            }
            return addToken(ulPos + ulDelimiter, ulLength - ulPos - ulDelimiter);
        }
        if (tokenMode != tmEnclosed)
        {
            return true;
        }
        // Delimiter ulNumber, at ulPos, opens a token and the next one closes it.
        for (unsigned long ulNumber = 1;; ulNumber += 2)
        {
            unsigned long ulClosing = 0;
            if (!nextDelimiter(ulPos + 1, ulClosing))
            {
                return lookUpClosing(ulNumber + 1);
            }
            if (overlap(ulPos, ulClosing))
            {
                return true;
            }
            if (!addBetween(ulPos, ulClosing))
            {
                return false;
            }
            if (!nextDelimiter(ulClosing + 1, ulPos))
            {
                return lookUpClosing(ulNumber + 3);
            }
        }
    });
    if (!bSplit)
    {
        list.clear();
    }
    return bSplit && list.getCount() != 0;
}

bool CQMXWCharString::findNonWhitespace(const CQMXFlags& whitespace, ParseMode parseMode,
                                        unsigned long& ulPos) const
{
    // No zero stands in the text, so it serves as the extra character that is never there.
    const CTrimSet blanks(L'\0', whitespace);
    const unsigned long ulLength = getLength();
    if (parseMode == pmFromStart)
    {
        for (unsigned long i = 0; i < ulLength; ++i)
        {
            if (!blanks.contains(m_pBuffer[i]))
            {
                ulPos = i;
                return true;
            }
        }
    }
    else if (parseMode == pmFromEnd)
    {
        for (unsigned long i = ulLength; i-- > 0;)
        {
            if (!blanks.contains(m_pBuffer[i]))
            {
                ulPos = i;
                return true;
            }
        }
    }
    return false;
}

bool CQMXWCharString::removeWhitespace(const CQMXFlags& trimSides, const CQMXFlags& whitespace)
{
    return qmx::frame<qmx::CatchAllOnly>(QMX_STRING_SITE(L"removeWhitespace"), false, [&] {
        const bool bLeading = trimSides.hasFlags(tsLeading);
        const bool bTrailing = trimSides.hasFlags(tsTrailing);
        if (!isValid() || !(bLeading || bTrailing))
        {
            return true;
        }
        const CTrimSet blanks(L'\0', whitespace);
        const unsigned long ulLength = getLength();
        unsigned long ulBegin = 0;
        while (ulBegin < ulLength && blanks.contains(m_pBuffer[ulBegin]))
        {
            ++ulBegin;
        }
        if (ulBegin == ulLength)
        {
            // Only whitespace: it leads and trails at once.
            return ulLength == 0 || release();
        }
        unsigned long ulEnd = ulLength;
        while (blanks.contains(m_pBuffer[ulEnd - 1]))
        {
            --ulEnd;
        }
        // What stays: the outer whitespace of an unselected side, the text between, and
        // with both sides selected only its characters that are not whitespace. Counted
        // first, so that a text that keeps everything needs no storage.
        auto stays = [&](unsigned long i) {
            const bool bOuter = i < ulBegin || i >= ulEnd;
            return !(bOuter ? (i < ulBegin ? bLeading : bTrailing)
                            : (bLeading && bTrailing && blanks.contains(m_pBuffer[i])));
        };
        unsigned long ulKept = 0;
        for (unsigned long i = 0; i < ulLength; ++i)
        {
            ulKept += stays(i) ? 1 : 0;
        }
        if (ulKept == ulLength)
        {
            return true;
        }
        CQMXWCharString kept;
        if (!kept.replaceStorage(nullptr, 0, std::size_t{ ulKept } + 1))
        {
            return false;
        }
        for (unsigned long i = 0, ulTo = 0; i < ulLength; ++i)
        {
            if (stays(i))
            {
                kept.m_pBuffer[ulTo++] = m_pBuffer[i];
            }
        }
        swapStorage(kept);
        return true;
    });
}

void CQMXWCharString::construct(const void* pUnits, std::size_t ulCount)
{
    if (!qmx::frame<qmx::CatchAllOnly>(QMX_STRING_SITE(L"Constructor"), false,
                      [&] { return assignUnits(pUnits, ulCount); }))
    {
        throwInitFailure(QMX_HERE);
    }
}

bool CQMXWCharString::replaceStorage(const void* pUnits, std::size_t ulCount, std::size_t ulSize)
{
    if (ulSize == 0)
    {
        return release();
    }
    if (ulSize > 0xFFFFFFFFu)
    {
        throw CQMXMemAllocException(L"m_pBuffer", QMX_HERE, OutputText, true, false);
    }
    // Built aside and then exchanged, so that pUnits may point into this string's storage
    // and a failure leaves the string as it was.
    CQMXWCharString storage;
    if (!storage.allocate(static_cast<unsigned long>(ulSize)))
    {
        return false;
    }
    if (ulCount != 0)
    {
        std::memcpy(storage.m_pBuffer, pUnits, ulCount * sizeof(unsigned short));
    }
    swapStorage(storage);
    return true;
}

bool CQMXWCharString::assignUnits(const void* pUnits, std::size_t ulCount)
{
    return replaceStorage(pUnits, ulCount, ulCount != 0 ? ulCount + 1 : 0);
}

bool CQMXWCharString::dropUnits(unsigned long ulLeft, unsigned long ulRight)
{
    if (ulLeft == 0 && ulRight == 0)
    {
        return true;
    }
    const unsigned long ulLength = getLength();
    if (ulLeft >= ulLength || ulRight >= ulLength - ulLeft)
    {
        return release();
    }
    return assignUnits(m_pBuffer + ulLeft, ulLength - ulLeft - ulRight);
}

CQMXBuffer<unsigned char> CQMXWCharString::decodeAsciiCodes() const
{
    // Tokens of two characters start at every third one. They are read in place, so
    // that the one allocation is the result's: a failure is never taken for the end
    // of the codes.
    const unsigned long ulLength = getLength();
    const unsigned long ulTokens = ulLength >= 2 ? (ulLength - 2) / 3 + 1 : 0;
    unsigned long ulByte = 0;
    unsigned long ulBytes = 0;
    while (ulBytes < ulTokens && unitsToULong(m_pBuffer + 3 * ulBytes, 2, nsHex, ulByte))
    {
        ++ulBytes;
    }
    CQMXBuffer<unsigned char> bytes(ulBytes);
    for (unsigned long i = 0; i < ulBytes; ++i)
    {
        unitsToULong(m_pBuffer + 3 * i, 2, nsHex, ulByte);
        bytes[i] = static_cast<unsigned char>(ulByte);
    }
    if (ulBytes != ulTokens)
    {
        noteBadArgument(L"this string", L"byte code is not hexadecimal - conversion stopped", QMX_HERE);
    }
    else if (3 * ulTokens + 1 == ulLength)
    {
        // The lone last character fails to give a token of two, which is logged.
        CQMXWCharString token;
        CQMXWCharString(static_cast<wchar_t>(m_pBuffer[ulLength - 1])).extract(token, 0, 1, true, true);
    }
    return bytes;
}

bool CQMXWCharString::join(const CQMXWCharString& s, CQMXWCharString& result) const
{
    const unsigned long ulLength = getLength();
    if (!result.replaceStorage(m_pBuffer, ulLength, std::size_t{ ulLength } + s.m_ulSize))
    {
        return false;
    }
    std::memcpy(result.m_pBuffer + ulLength, s.m_pBuffer, s.m_ulSize * sizeof(unsigned short));
    return true;
}

bool CQMXWCharString::splice(unsigned long ulPos, unsigned long ulRemoved, const unsigned short* pInserted,
                             unsigned long ulInserted, CQMXWCharString& result) const
{
    const unsigned long ulTail = getLength() - ulPos - ulRemoved;
    const std::size_t ulTotal = std::size_t{ ulPos } + ulInserted + ulTail;
    if (ulTotal == 0)
    {
        return result.release();
    }
    if (!result.replaceStorage(m_pBuffer, ulPos, ulTotal + 1))
    {
        return false;
    }
    copyUnits(result.m_pBuffer + ulPos, pInserted, ulInserted);
    copyUnits(result.m_pBuffer + ulPos + ulInserted, m_pBuffer + ulPos + ulRemoved, ulTail);
    return true;
}

bool CQMXWCharString::editOccurrences(const CQMXWCharString& oldString, const CQMXWCharString& newString,
                                      unsigned long ulFirst, unsigned long ulPasses)
{
    const unsigned short* const pOld = oldString.m_pBuffer;
    const unsigned long ulOldLength = oldString.getLength();
    const unsigned short* const pNew = newString.m_pBuffer;
    const unsigned long ulNewLength = newString.getLength();
    // Each pass moves the occurrence number on past the occurrences the new text brings.
    const unsigned long ulSkip = newString.countOccurrences(oldString);
    // The edited text is built unit by unit from the text and, before the rest of it,
    // each new text put in, which is searched together with its neighbours like the rest:
    // pending holds those units, the next one last. An occurrence is recognised when its
    // last unit is put, which finds the occurrences in the order of the text as it stands.
    CQMXWCharString edited;
    CQMXWCharString pending;
    unsigned long ulEdited = 0;
    unsigned long ulPending = 0;
    // Puts a unit after the ulUsed units of storage, which doubles when it is full.
    auto put = [](CQMXWCharString& storage, unsigned long& ulUsed, unsigned short usUnit) {
        if (ulUsed == storage.m_ulSize &&
            !storage.replaceStorage(storage.m_pBuffer, ulUsed, std::size_t{ ulUsed } * 2 + 16))
        {
            return false;
        }
        storage.m_pBuffer[ulUsed++] = usUnit;
        return true;
    };
    // Whether an occurrence ends just before ulEnd in the edited text.
    auto endsAt = [&](unsigned long ulEnd) {
        return ulEnd >= ulOldLength && sameUnits(edited.m_pBuffer + ulEnd - ulOldLength, pOld, ulOldLength);
    };
    if (!edited.replaceStorage(nullptr, 0, std::size_t{ getLength() } + 1))
    {
        return false;
    }
    const unsigned short* pText = m_pBuffer;
    const unsigned short* const pTextEnd = m_pBuffer + getLength();
    unsigned long ulTarget = ulFirst;
    unsigned long ulFound = 0;  // occurrences ending within the edited units
    for (unsigned long ulDone = 0; ulPending != 0 || pText != pTextEnd;)
    {
        if (!put(edited, ulEdited, ulPending != 0 ? pending.m_pBuffer[--ulPending] : *pText++))
        {
            return false;
        }
        if (ulDone == ulPasses || !endsAt(ulEdited) || ++ulFound != ulTarget)
        {
            continue;
        }
        // The occurrences overlapping this one end within it; they were counted and go with it.
        unsigned long ulOverlapping = 0;
        for (unsigned long ulEnd = ulEdited - ulOldLength + 1; ulEnd < ulEdited; ++ulEnd)
        {
            ulOverlapping += endsAt(ulEnd) ? 1 : 0;
        }
        ulEdited -= ulOldLength;
        ulFound = ulTarget - 1 - ulOverlapping;
        ulTarget += ulSkip;
        ++ulDone;
        for (unsigned long i = ulNewLength; i-- > 0;)
        {
            if (!put(pending, ulPending, pNew[i]))
            {
                return false;
            }
        }
    }
    if (ulEdited == 0)
    {
        return release();
    }
    if (!edited.assignUnits(edited.m_pBuffer, ulEdited))
    {
        return false;
    }
    swapStorage(edited);
    return true;
}

int CQMXWCharString::compare(const CQMXWCharString& s) const
{
    if (!isValid() || !s.isValid())
    {
        return int{ isValid() } - int{ s.isValid() };
    }
    const unsigned long ulLength = getLength();
    const unsigned long ulOther = s.getLength();
    const unsigned long ulCommon = std::min(ulLength, ulOther);
    const auto mismatch = std::mismatch(m_pBuffer, m_pBuffer + ulCommon, s.m_pBuffer);
    if (mismatch.first != m_pBuffer + ulCommon)
    {
        return *mismatch.first < *mismatch.second ? -1 : 1;
    }
    return ulLength < ulOther ? -1 : (ulLength > ulOther ? 1 : 0);
}
