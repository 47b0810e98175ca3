#include "qmx_wchar_string.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <emmintrin.h>
#include <utility>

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
    for (unsigned long i = 0; i < ulCount; ++i)
    {
        if (pLeft[i] != pRight[i])
        {
            return false;
        }
    }
    return true;
}

// Counts the occurrences of the ulSubLength units at pSub (at least one, at most
// ulLength) in the ulLength units at pText, overlapping ones included, in parseMode's
// direction, and stops at the ulLimit-th. ulPos receives the start of the last one counted.
unsigned long countMatches(const unsigned short* pText, unsigned long ulLength,
                           const unsigned short* pSub, unsigned long ulSubLength,
                           ParseMode parseMode, unsigned long ulLimit, unsigned long& ulPos)
{
    const unsigned short usFirst = pSub[0];
    const unsigned long ulStarts = ulLength - ulSubLength + 1;
    unsigned long ulFound = 0;
    if (parseMode == pmFromStart)
    {
        const unsigned short* const pEnd = pText + ulStarts;
        for (const unsigned short* p = std::find(pText, pEnd, usFirst); p != pEnd;
             p = std::find(p + 1, pEnd, usFirst))
        {
            if (sameUnits(p + 1, pSub + 1, ulSubLength - 1) && ++ulFound == ulLimit)
            {
                ulPos = static_cast<unsigned long>(p - pText);
                break;
            }
        }
    }
    else if (parseMode == pmFromEnd)
    {
        for (unsigned long ulStart = ulStarts; ulStart-- > 0;)
        {
            if (pText[ulStart] == usFirst &&
                sameUnits(pText + ulStart + 1, pSub + 1, ulSubLength - 1) && ++ulFound == ulLimit)
            {
                ulPos = ulStart;
                break;
            }
        }
    }
    return ulFound;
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

CQMXWCharString::CQMXWCharString(CQMXWCharString&& s) noexcept
{
    swapStorage(s);
}

CQMXWCharString& CQMXWCharString::operator=(CQMXWCharString&& s) noexcept
{
    swapStorage(s);
    return *this;
}

CQMXWCharString& CQMXWCharString::operator=(const CQMXWCharString& s)
{
    qmx::guarded(QMX_STRING_SITE(L"operator="), false,
                 [&] { return replaceStorage(s.m_pBuffer, s.m_ulSize, s.m_ulSize); });
    return *this;
}

CQMXWCharString& CQMXWCharString::operator=(const wchar_t* szText)
{
    qmx::guarded(QMX_STRING_SITE(L"operator="), false,
                 [&] { return assignUnits(szText, szText != nullptr ? std::wcslen(szText) : 0); });
    return *this;
}

CQMXWCharString& CQMXWCharString::operator=(const CQMXBuffer<unsigned short>& buffer)
{
    qmx::guarded(QMX_STRING_SITE(L"operator="), false, [&] {
        return assignUnits(buffer.getBuffer(), unitsBeforeZero(buffer.getBuffer(), buffer.getSize()));
    });
    return *this;
}

CQMXWCharString& CQMXWCharString::operator=(wchar_t wc)
{
    qmx::guarded(QMX_STRING_SITE(L"operator="), false, [&] { return assignUnits(&wc, wc != 0 ? 1 : 0); });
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
    qmx::guarded(QMX_STRING_SITE(L"operator+="), false, [&] {
        CQMXWCharString joined;
        if (s.getLength() == 0 || !join(s, joined))
        {
            return false;
        }
        swapStorage(joined);
        return true;
    });
    return *this;
}

CQMXWCharString CQMXWCharString::operator+(const CQMXWCharString& s) const
{
    return qmx::guarded(QMX_STRING_SITE(L"operator+"), CQMXWCharString(), [&] {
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
    return qmx::guarded(QMX_STRING_SITE(L"compact"), false, [&] {
        const unsigned long ulLength = getLength();
        return isValid() && (m_ulSize == ulLength + 1 || assignUnits(m_pBuffer, ulLength));
    });
}

CQMXWCharString CQMXWCharString::getCutRight(unsigned long ulCount) const
{
    return qmx::guarded(QMX_STRING_SITE(L"getCutRight"), CQMXWCharString(), [&] {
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
    return qmx::guarded(QMX_STRING_SITE(L"getCutLeft"), CQMXWCharString(), [&] {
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
    qmx::guarded(QMX_STRING_SITE(L"cutRight"), false, [&] { return dropUnits(0, ulCount); });
    return *this;
}

CQMXWCharString& CQMXWCharString::cutLeft(unsigned long ulCount)
{
    qmx::guarded(QMX_STRING_SITE(L"cutLeft"), false, [&] { return dropUnits(ulCount, 0); });
    return *this;
}

bool CQMXWCharString::trim(wchar_t wcExtra, const CQMXFlags& trimSides, const CQMXFlags& whitespace)
{
    return qmx::guarded(QMX_STRING_SITE(L"trim"), false, [&] {
        if (!isValid())
        {
            return false;
        }
        const CTrimSet trimmed(wcExtra, whitespace);
        unsigned long ulLength = getLength();
        if (trimSides.hasFlags(tsTrailing))
        {
            // Overwritten in place: the storage keeps its size.
            while (ulLength > 0 && trimmed.contains(m_pBuffer[ulLength - 1]))
            {
                m_pBuffer[--ulLength] = 0;
            }
        }
        if (trimSides.hasFlags(tsLeading))
        {
            unsigned long ulCount = 0;
            while (ulCount < ulLength && trimmed.contains(m_pBuffer[ulCount]))
            {
                ++ulCount;
            }
            return dropUnits(ulCount, 0);
        }
        return true;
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

void CQMXWCharString::construct(const void* pUnits, std::size_t ulCount)
{
    if (!qmx::guarded(QMX_STRING_SITE(L"Constructor"), false,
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

void CQMXWCharString::swapStorage(CQMXWCharString& s) noexcept
{
    std::swap(m_pBuffer, s.m_pBuffer);
    std::swap(m_ulSize, s.m_ulSize);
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
