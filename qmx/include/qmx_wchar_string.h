#pragma once

#include "qmx_buffer.h"
#include "qmx_flags.h"

#include <cstddef>

// Direction in which occurrences are counted.
enum ParseMode
{
    pmFromStart = 1,  // from the first character forwards
    pmFromEnd = 2,    // from the last character backwards
};

// Sides of a text that trim works on, as bits of a CQMXFlags value.
enum TrimSide : unsigned long
{
    tsLeading = 1,
    tsTrailing = 2,
};

// The library's text type: UTF-16 code units in a CQMXBuffer<unsigned short>, ended by a
// zero code unit that is part of the storage.
//
// A string without storage is empty and invalid. Assigning or constructing from a text
// gives storage of exactly length + 1; trimming at the end may leave extra zeros after
// the terminator, which copies keep and compact() removes. A valid string of length 0
// (an all-blank text after trim) is not equal to the invalid one.
//
// Characters are code units compared by value; no locale is used. Apart from the
// constructors and the inherited operator[], no operation lets an exception out: each
// logs what went wrong and returns its failure result.
class CQMXWCharString : public CQMXBuffer<unsigned short>
{
public:
    // The constructors throw CQMXBufferInitException when the storage cannot be had (the
    // failure itself is logged first).
    CQMXWCharString() = default;
    CQMXWCharString(const CQMXWCharString& s) = default;
    // Takes s's storage; s is left empty.
    CQMXWCharString(CQMXWCharString&& s) noexcept;
    CQMXWCharString(const wchar_t* szText);
    CQMXWCharString(const CQMXBuffer<unsigned short>& buffer);
    CQMXWCharString(wchar_t wc);

    // The assignments keep the old text when the new storage cannot be had.
    // An exact copy of s's storage, extra zeros included; an invalid s empties this one.
    CQMXWCharString& operator=(const CQMXWCharString& s);
    // Exchanges the storage with s.
    CQMXWCharString& operator=(CQMXWCharString&& s) noexcept;
    // Null or "" empties the string.
    CQMXWCharString& operator=(const wchar_t* szText);
    // The buffer's units up to its first zero (all of them when it has none).
    CQMXWCharString& operator=(const CQMXBuffer<unsigned short>& buffer);
    // The one-character text; the zero character empties the string.
    CQMXWCharString& operator=(wchar_t wc);

    bool isValid() const;
    // The number of code units before the first zero; 0 when invalid.
    unsigned long getLength() const;
    // The text, zero-terminated; null when the string is empty.
    const wchar_t* getText() const;

    // Places s's whole storage over this string's terminator; an s of length 0 changes
    // nothing, and so does a failure (which is logged).
    CQMXWCharString& operator+=(const CQMXWCharString& s);
    CQMXWCharString operator+(const CQMXWCharString& s) const;

    // Equal: both invalid, or both valid with the same text (extra zeros do not count).
    bool operator==(const CQMXWCharString& s) const;
    bool operator!=(const CQMXWCharString& s) const;
    // Lexicographic by code unit; the invalid string orders before every valid one.
    bool operator<(const CQMXWCharString& s) const;
    bool operator<=(const CQMXWCharString& s) const;
    bool operator>(const CQMXWCharString& s) const;
    bool operator>=(const CQMXWCharString& s) const;

    // These return false on an invalid string and edit nothing then.
    // 'A' to 'Z' become 'a' to 'z'; nothing else changes.
    bool toLower();
    bool reverse();
    // Drops extra zeros after the terminator; a text of length 0 empties the string.
    bool compact();

    // The text without its last (first) ulCount characters; cutting 0 leaves the
    // storage as it is, cutting the whole length or more gives the empty string. A failed
    // cut leaves the string as it was; a failed getCut gives the empty string.
    CQMXWCharString getCutRight(unsigned long ulCount) const;
    CQMXWCharString getCutLeft(unsigned long ulCount) const;
    CQMXWCharString& cutRight(unsigned long ulCount);
    CQMXWCharString& cutLeft(unsigned long ulCount);

    // Removes from the sides selected by trimSides (TrimSide bits) every character that
    // is wcExtra or a whitespace character selected in whitespace (bit k selects entry k
    // of " \t\f\a\n\b\r\v"). The end is overwritten with zeros, so the storage keeps its
    // size; an all-blank text stays valid with length 0.
    bool trim(wchar_t wcExtra, const CQMXFlags& trimSides, const CQMXFlags& whitespace);

    // The start index of the ulOccurrance-th occurrence of subString (counting from 1,
    // overlapping occurrences included) in parseMode's direction. ulPos is set only on
    // success. An occurrence number of 0 or above this length is logged as a bad argument;
    // an invalid or zero-length subString, or one longer than this text, finds nothing.
    bool findOccurrence(const CQMXWCharString& subString, unsigned long ulOccurrance,
                        ParseMode parseMode, unsigned long& ulPos) const;
    // Overlapping occurrences count: "aa" occurs twice in "aaa".
    unsigned long countOccurrences(const CQMXWCharString& subString) const;
    bool contains(const CQMXWCharString& subString) const;
    // Traced; nothing begins or ends with an empty string.
    bool beginsWith(const CQMXWCharString& s) const;
    bool endsWith(const CQMXWCharString& s) const;

private:
    // Constructs from ulCount units at pUnits, throwing CQMXBufferInitException on failure.
    void construct(const void* pUnits, std::size_t ulCount);
    // Gives this string storage of ulSize units that begins with the ulCount units at
    // pUnits (which may lie in its own storage) and is zero after them; a size of 0
    // empties it. On failure the string is unchanged.
    bool replaceStorage(const void* pUnits, std::size_t ulCount, std::size_t ulSize);
    // The text of ulCount units at pUnits, in storage of exactly ulCount + 1.
    bool assignUnits(const void* pUnits, std::size_t ulCount);
    // Drops ulLeft units at the start and ulRight at the end of the text; dropping the
    // whole length or more empties the string, dropping nothing keeps the storage.
    bool dropUnits(unsigned long ulLeft, unsigned long ulRight);
    // result := this text followed by s's whole storage.
    bool join(const CQMXWCharString& s, CQMXWCharString& result) const;
    // Exchanges the storage of two strings.
    void swapStorage(CQMXWCharString& s) noexcept;
    // Negative, 0 or positive as this string orders before, with or after s.
    int compare(const CQMXWCharString& s) const;
};
