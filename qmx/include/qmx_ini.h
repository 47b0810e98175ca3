#pragma once

#include "qmx_call_frame.h"
#include "qmx_dbllist.h"
#include "qmx_wchar_string.h"

// A list of texts, each with the identifier 0.
using CQMXStringList = CQMXDblList<CQMXObjNode<CQMXWCharString>>;

namespace qmx
{
// What a read of a section's lines or of the section names came to.
enum class ProfileListing
{
    Listed,   // the list holds them
    Nothing,  // no such section, or nothing in it
    TooLong,  // the block was too long to be read
    Failed,   // it could not be read or stored (which is logged)
};
}

// One initialisation file (sections of key=value lines) read and written through the
// private-profile functions, which cache the file and rewrite it on every write. Every
// operation is traced under the class name "CQMXIni", returns whether it succeeded and
// never throws; a failed operation leaves its output argument untouched.
//
// Texts go to the platform zero-terminated; an empty string goes as a null text, which
// makes a write a deletion: a null value deletes the key, a null key the whole section.
// An empty file name is refused with a bad-argument record ("fileName"): the platform
// would take it for win.ini.
//
// A write that stores text into a file that does not exist yet, or into an empty one,
// first makes the file UTF-16LE with a byte-order mark, so that the platform keeps
// Unicode text in it (in a file it creates itself it would write the ANSI code page, and
// characters outside it would come back as "?"). Any other file keeps its own encoding,
// which other programs may rely on: a write of text that encoding cannot hold (outside
// the ANSI code page, or a lone surrogate in UTF-8) is refused, with the write's record
// and the error ERROR_NO_UNICODE_TRANSLATION, rather than stored altered.
//
// Writes refuse, with a bad-argument record naming the argument, a section, key or value
// that holds a line break and a key that begins with "[" (after blanks): each would be
// read back as lines of their own, a section header among them.
class CQMXIni
{
public:
    // Stores the name; no file is opened or checked.
    explicit CQMXIni(CQMXWCharString fileName);
    virtual ~CQMXIni();

    // Asks the platform to create the section (WritePrivateProfileSectionW without
    // entries, which writes nothing for a new section). A section that exists already is
    // left as it is and gives true: the platform call would delete it with its entries.
    virtual bool createProfileSection(const CQMXWCharString& section);
    // False for a missing key and for a stored -1 alike (the platform's answer for both
    // is the default -1); both write the record "GetPrivateProfileInt( ) failed.". An
    // empty section or key name is refused with a bad-argument record.
    virtual bool getProfileInt(const CQMXWCharString& section, const CQMXWCharString& keyName, int& value);
    // The section's lines as stored ("a=1"), in file order, replacing the list's contents.
    // False, with the list untouched, for an absent or empty section, for a section of
    // 32765 code units or more (its lines, each with a zero), and when the lines cannot
    // all be stored (which is logged): a list is given whole or not at all.
    virtual bool getProfileSection(const CQMXWCharString& section, CQMXStringList& entries);
    // The file's section names, in file order, as getProfileSection lists lines.
    virtual bool getProfileSectionNames(CQMXStringList& names);
    // False for a missing key, an empty value, the value "Not Found" (the default the
    // platform gives for a missing key) and a value of 1022 characters or more (the
    // platform cuts values to 1023; 1022 is its report of a cut list of keys). An empty
    // section or key name is refused with a bad-argument record: the platform would give
    // the list of names instead of a value.
    virtual bool getProfileString(const CQMXWCharString& section, const CQMXWCharString& keyName,
                                  CQMXWCharString& value);
    // Writes the signed decimal text of value. A failure is followed by the record of the
    // catch-all clause, "An unhandled exception occurred".
    virtual bool setProfileInt(const CQMXWCharString& section, const CQMXWCharString& keyName, int value);
    virtual bool setProfileString(const CQMXWCharString& section, const CQMXWCharString& keyName,
                                  const CQMXWCharString& value);

    // As the two reads above, also telling what the read came to.
    bool getProfileSection(const CQMXWCharString& section, CQMXStringList& entries,
                           qmx::ProfileListing& listing);
    bool getProfileSectionNames(CQMXStringList& names, qmx::ProfileListing& listing);

private:
    // The file name for the platform; throws the bad-argument record when it is empty.
    const wchar_t* fileName() const;
    // Whether the file has the section, named in any case, however long its list of
    // names; throws when the names cannot be read into memory.
    bool hasSection(const CQMXWCharString& section) const;
    // Reads a section (szSection) or, with a null szSection, the section names into list;
    // listing says what the read came to.
    bool readList(const wchar_t* szSection, CQMXStringList& list, qmx::ProfileListing& listing) const;
    // WritePrivateProfileStringW after the checks above, raising
    // CQMXWritePrivateProfileStringException on failure.
    void writeString(const CQMXWCharString& section, const CQMXWCharString& keyName,
                     const wchar_t* szValue, const CQMXCallSite& site) const;
    // Makes a missing or empty file an empty UTF-16LE file with a byte-order mark.
    void createUnicodeFile() const;

    CQMXWCharString m_szFileName;
};

namespace qmx
{
// How the private-profile functions read and write an existing file: by its byte-order
// mark as UTF-16LE, UTF-16BE or UTF-8, and otherwise, an empty file too, in the ANSI
// code page.
enum class ProfileEncoding
{
    Missing,
    Utf16Le,
    Utf16Be,
    Utf8,
    Ansi,
};
ProfileEncoding profileEncoding(const wchar_t* szFileName);

// The blanks that the profile functions trim around names and lines.
inline bool isProfileBlank(wchar_t wc)
{
    return wc == L' ' || (wc >= L'\t' && wc <= L'\r') || wc == 0x1A;
}

// Whether the text holds a CR or an LF; a null text holds none.
bool holdsLineBreak(const wchar_t* szText);

// Whether a line that begins with the text is read as a section header: the profile
// functions drop the blanks before it.
bool opensSection(const wchar_t* szText);
}

// "Unable to write profile string ( section: <section>, key name: <key name> )" with the
// platform's last error.
class CQMXWritePrivateProfileStringException : public CQMXLogException1
{
public:
    CQMXWritePrivateProfileStringException(const wchar_t* szSection, const wchar_t* szKeyName,
                                           unsigned long ulErrorCode, const CQMXCallSite& site);
};

// "Unable to write profile section ( section: <section> )" with the platform's last error.
class CQMXWritePrivateProfileSectionException : public CQMXLogException1
{
public:
    CQMXWritePrivateProfileSectionException(const wchar_t* szSection, unsigned long ulErrorCode,
                                            const CQMXCallSite& site);
};
