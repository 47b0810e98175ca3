#pragma once

#include "qmx_buffer.h"
#include "qmx_dbllist.h"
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

// Which occurrences remove and replace edit.
enum SubStringMode
{
    ssmAll = 1,    // every occurrence; the occurrence number is ignored
    ssmOccur = 2,  // only the given occurrence, counted from the start
    ssmNum = 4,    // the first so many occurrences
};

// The text forms of a 32-bit value.
enum NumberSystem
{
    nsHex = 1,  // "0x" prefix or "h" suffix
    nsBin = 2,  // "0b" prefix or "b" suffix
    nsOct = 4,  // "0o" prefix or "o" suffix
    nsDec = 8,  // signed decimal
};

// How a delimiter delimits tokens.
enum TokenMode
{
    tmSeparated = 1,  // between delimiters and before the first and after the last
    tmEnclosed = 2,   // inside pairs of delimiters, as between quotation marks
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
    CQMXWCharString(CQMXWCharString&& s) noexcept = default;
    CQMXWCharString(const wchar_t* szText);
    CQMXWCharString(const CQMXBuffer<unsigned short>& buffer);
    CQMXWCharString(wchar_t wc);
    // The signed decimal text of lValue.
    explicit CQMXWCharString(long lValue);
    // ulValue as formatHex, formatBinary or formatOctal make it; nsDec gives the decimal
    // text of ulValue read as signed (width and prefix do not apply). Another number
    // system is logged as a bad argument before the CQMXBufferInitException.
    CQMXWCharString(unsigned long ulValue, NumberSystem asNumberSystem, unsigned short usWidth, bool bPrefix);

    // The assignments keep the old text when the new storage cannot be had, which only
    // the log tells; code that must know uses assign.
    // An exact copy of s's storage, extra zeros included; an invalid s empties this one.
    CQMXWCharString& operator=(const CQMXWCharString& s);
    // Exchanges the storage with s.
    CQMXWCharString& operator=(CQMXWCharString&& s) noexcept = default;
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

    // The checked copy: as operator=, and true when this string holds the copy. When the
    // storage cannot be had (which is logged) the string is unchanged and the result false.
    bool assign(const CQMXWCharString& s);

    // Places s's whole storage over this string's terminator; an s of length 0 changes
    // nothing, and so does a failure (which is logged). A failed operator+ gives the empty
    // string. Code that builds a path or a name from parts uses append, so that a failure
    // never leaves a shorter text that would name something else.
    CQMXWCharString& operator+=(const CQMXWCharString& s);
    CQMXWCharString operator+(const CQMXWCharString& s) const;
    // The checked append: as operator+=, and true when this string holds the joined text
    // (an s of length 0 included). False, with the string unchanged, when the storage
    // cannot be had (which is logged).
    bool append(const CQMXWCharString& s);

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
    // size; an all-blank text stays valid with length 0. The start is counted over the text
    // as it was before, so with a wcExtra of 0 an all-blank text trimmed on both sides is
    // emptied instead.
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

    // The operations from here on change nothing and assign no result when they fail. A
    // bad argument is logged when it is met and followed by the "An unhandled exception
    // occurred" record of the operation's catch-all clause, unless said otherwise.

    // Search and editing by positions and occurrences. Positions count from 0, occurrences
    // from 1, overlapping ones included. An invalid string makes these fail without a
    // record (insert accepts position 0).

    // Which occurrence of subString, counted in parseMode's direction, starts at ulPos.
    bool getOccurrenceNumber(const CQMXWCharString& subString, unsigned long ulPos, ParseMode parseMode,
                             unsigned long& ulOccurrance) const;
    // The number, counted from the other end, of occurrence ulOccurrance counted in
    // parseMode's direction.
    bool convertOccurrence(const CQMXWCharString& subString, unsigned long ulOccurrance, ParseMode parseMode,
                           unsigned long& ulResult) const;
    // Start before end: deletes the characters between the two positions. Start after
    // end: the range wraps round the end of the text, and only the characters from the
    // end position to the start position stay. bDeleteStart and bDeleteEnd also delete
    // the characters at the positions themselves. Both positions lie within the text and
    // differ.
    bool deleteRange(unsigned long ulStartPos, unsigned long ulEndPos, bool bDeleteStart, bool bDeleteEnd);
    // The characters from ulStartPos to ulEndPos, each end included when asked; equal
    // positions give that one character or, with neither end included, the empty text.
    bool extract(CQMXWCharString& result, unsigned long ulStartPos, unsigned long ulEndPos, bool bIncludeStart,
                 bool bIncludeEnd) const;
    // The text between occurrence ulStartOccurrance of startString, counted from the
    // start, and occurrence ulEndOccurrance of endString, counted from the end; each
    // delimiter included when asked.
    bool extractBetween(CQMXWCharString& result, const CQMXWCharString& startString,
                        unsigned long ulStartOccurrance, const CQMXWCharString& endString,
                        unsigned long ulEndOccurrance, bool bIncludeStart, bool bIncludeEnd) const;
    // Inserts string's text before position ulPos; ulPos may be the length.
    bool insert(const CQMXWCharString& string, unsigned long ulPos);
    // remove and replace edit pass by pass, each pass on the text the one before left.
    // ssmOccur edits occurrence ulOccurrance once; ssmAll edits the first occurrence as
    // many times as the text had occurrences, ssmNum ulOccurrance times, so that what an
    // edit joins is edited by a later pass. replace moves on, pass by pass, past the
    // occurrences its new text brings along, and so never edits those. A pass that finds
    // no occurrence (an overlapping one went with the one before it) ends the edit, which
    // succeeds. ssmOccur and ssmNum need an occurrence number from 1 to the number of
    // occurrences. Without any occurrence both fail and check nothing more.
    bool remove(const CQMXWCharString& subString, unsigned long ulOccurrance, SubStringMode subStringMode);
    // An invalid newString makes this a removal. Bad arguments are logged without the
    // catch-all record.
    bool replace(const CQMXWCharString& oldString, const CQMXWCharString& newString, unsigned long ulOccurrance,
                 SubStringMode subStringMode);
    // pmFromStart: deletes what comes before occurrence ulOccurrance (and the occurrence
    // too with bRemoveSubString); pmFromEnd: deletes what comes after it, counted from the end.
    bool truncateAt(const CQMXWCharString& subString, unsigned long ulOccurrance, ParseMode parseMode,
                    bool bRemoveSubString);

    // Number classification and conversion. Marked numbers carry their marker either as
    // a prefix ("0x", "0b", "0o") or as a suffix ("h", "b", "o"), in either case, and at
    // least one digit besides it. The tests are false on an invalid string.

    // Decimal digits, with bAllowSign a leading '-', with bAllowDecimal one '.' that is
    // neither first nor last; at least one digit.
    bool isNumeric(bool bAllowSign, bool bAllowDecimal) const;
    // Every character is a digit of the base; true for a valid text of length 0.
    bool isBinaryDigits() const;
    bool isHexDigits() const;
    bool isOctalDigits() const;
    // Digits of the base with the base's marker.
    bool isBinaryNumber() const;
    bool isHexNumber() const;
    bool isOctalNumber() const;
    // Removes the marker of a marked binary, octal or hexadecimal number (tested in this order).
    bool stripNumberMarker();
    // The value of plain or marked digits. ulValue is set only on success; texts longer
    // than 8 hexadecimal, 32 binary or 12 octal digits, and octal values beyond 32 bits,
    // are logged as bad arguments.
    bool hexToULong(unsigned long& ulValue) const;
    bool binaryToULong(unsigned long& ulValue) const;
    bool octalToULong(unsigned long& ulValue) const;
    // The text without surrounding blanks (space and the eight whitespace characters) as
    // asNumberSystem reads it. nsDec takes a signed decimal text within the range of a
    // long, logged as a bad argument beyond it, and gives its bit pattern.
    bool toULong(unsigned long& ulValue, NumberSystem asNumberSystem) const;

    // The digits of ulValue, 'A' to 'F' in upper case. A usWidth other than 0 pads with
    // leading zeros or keeps only the usWidth lowest digits; bPrefix adds "0x", "0b" or
    // "0o" in front, outside the width.
    static bool formatHex(CQMXWCharString& result, unsigned long ulValue, unsigned short usWidth, bool bPrefix);
    static bool formatBinary(CQMXWCharString& result, unsigned long ulValue, unsigned short usWidth, bool bPrefix);
    static bool formatOctal(CQMXWCharString& result, unsigned long ulValue, unsigned short usWidth, bool bPrefix);
    static bool formatDecimal(CQMXWCharString& result, long lValue);

    // Traced. Every byte of the storage (terminator and extra zeros included, each code
    // unit low byte first) as two upper-case hexadecimal digits, separated by spaces.
    // Empty for an invalid string.
    CQMXWCharString getAsciiCodeString() const;
    // Traced. The bytes of such a text: a token of two characters is read as toULong
    // reads hexadecimal, then one separator character is skipped. A token that is not
    // hexadecimal is logged as a bad argument, without the catch-all record, and ends the
    // conversion; a lone last character is logged as the failed extraction of a token and
    // dropped. The bytes before either are kept. Storage that cannot be had gives the
    // empty buffer, never part of the bytes: code that must tell that from a text without
    // codes uses the checked form.
    CQMXBuffer<unsigned char> getBufferFromAsciiCodeString() const;
    // The checked form, traced under the same name: bytes := the bytes; false, with bytes
    // unchanged, when storage cannot be had (which is logged).
    bool getBufferFromAsciiCodeString(CQMXBuffer<unsigned char>& bytes) const;

    // Tokenising. Whitespace selections and trim sides are CQMXFlags values as for trim.

    // The text before delimiter ulOccurrance counted from the start (pmFromStart), or
    // after it counted from the end (pmFromEnd); with bIncludeDelimiter, with the delimiter.
    bool extractPart(CQMXWCharString& result, const CQMXWCharString& delimiter, unsigned long ulOccurrance,
                     ParseMode parseMode, bool bIncludeDelimiter) const;
    // Token ulOccurrance (from 1) with removeWhitespace(trimSides, whitespace) applied.
    // Adjacent delimiters and a delimiter at either end give empty tokens; a text without
    // the delimiter is its own token 1. tmEnclosed token e lies between delimiters e and e + 1.
    bool getToken(CQMXWCharString& result, const CQMXWCharString& delimiter, unsigned long ulOccurrance,
                  TokenMode tokenMode, const CQMXFlags& trimSides, const CQMXFlags& whitespace) const;
    // Every token into list, identified 0, 1, 2, ...; tmEnclosed takes the odd tokens,
    // the texts inside the pairs of delimiters. The tokens are those getToken gives for
    // 1, 2, 3, ... up to the first it cannot give, with the records it writes for that
    // one, found in one walk over the text. False, with the list untouched, for an empty
    // text or delimiter; false, with an empty list, when no token was found or a token
    // could not be stored (which is logged).
    bool split(CQMXDblList<CQMXObjNode<CQMXWCharString>>& list, const CQMXWCharString& delimiter,
               TokenMode tokenMode, const CQMXFlags& trimSides, const CQMXFlags& whitespace) const;
    // The index of the first (pmFromStart) or last (pmFromEnd) character that is not
    // selected whitespace. Writes no record.
    bool findNonWhitespace(const CQMXFlags& whitespace, ParseMode parseMode, unsigned long& ulPos) const;
    // Deletes the selected whitespace before the first other character (trimSides bit
    // tsLeading), after the last one (tsTrailing), and with both bits everywhere. A text
    // of selected whitespace only loses all of it. An invalid string is left alone.
    bool removeWhitespace(const CQMXFlags& trimSides, const CQMXFlags& whitespace);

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
    // The bytes of the byte-code text; throws when their storage cannot be had.
    CQMXBuffer<unsigned char> decodeAsciiCodes() const;
    // result := the text with the ulRemoved units at ulPos replaced by the ulInserted
    // units at pInserted, in storage of exactly length + 1.
    bool splice(unsigned long ulPos, unsigned long ulRemoved, const unsigned short* pInserted,
                unsigned long ulInserted, CQMXWCharString& result) const;
    // Replaces occurrences of oldString by newString's text in up to ulPasses passes, the
    // first on occurrence ulFirst, as remove and replace describe. Changes nothing on failure.
    bool editOccurrences(const CQMXWCharString& oldString, const CQMXWCharString& newString,
                         unsigned long ulFirst, unsigned long ulPasses);
    // Negative, 0 or positive as this string orders before, with or after s.
    int compare(const CQMXWCharString& s) const;
};
