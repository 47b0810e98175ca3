#pragma once

#include "qmx_call_frame.h"
#include "qmx_dbllist.h"
#include "qmx_wchar_string.h"

// A list of texts, each with the identifier 0.
using CQMXStringList = CQMXDblList<CQMXObjNode<CQMXWCharString>>;

// One initialisation file (sections of key=value lines) read and written through the
// private-profile functions, which cache the file and rewrite it on every write. Every
// operation is traced under the class name "CQMXIni", returns whether it succeeded and
// never throws; a failed operation leaves its output argument untouched.
//
// Texts go to the platform zero-terminated; an empty string goes as a null text, which
// makes a write a deletion: a null value deletes the key, a null key the whole section.
//
// A write that stores text into a file that does not exist yet first creates the file
// as empty UTF-16LE with a byte-order mark, so that the platform keeps Unicode text in
// it (in a file it creates itself it would write the ANSI code page, and characters
// outside it would come back as "?"). An existing file keeps its own encoding.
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
    // is the default -1); both write the record "GetPrivateProfileInt( ) failed.".
    virtual bool getProfileInt(const CQMXWCharString& section, const CQMXWCharString& keyName, int& value);
    // The section's lines as stored ("a=1"), in file order. False, with the list
    // untouched, for an absent or empty section and for a section of 32765 code units or
    // more; otherwise the list is cleared first.
    virtual bool getProfileSection(const CQMXWCharString& section, CQMXStringList& entries);
    // The file's section names, in file order, as getProfileSection lists lines.
    virtual bool getProfileSectionNames(CQMXStringList& names);
    // False for a missing key, an empty value, the value "Not Found" (the default the
    // platform gives for a missing key) and a value of 1022 characters or more (the
    // platform cuts values to 1023; 1022 is its report of a cut list of keys).
    virtual bool getProfileString(const CQMXWCharString& section, const CQMXWCharString& keyName,
                                  CQMXWCharString& value);
    // Writes the signed decimal text of value. A failure is followed by the record of the
    // catch-all clause, "An unhandled exception occurred".
    virtual bool setProfileInt(const CQMXWCharString& section, const CQMXWCharString& keyName, int value);
    virtual bool setProfileString(const CQMXWCharString& section, const CQMXWCharString& keyName,
                                  const CQMXWCharString& value);

private:
    // Whether the file has the section, named in any case.
    bool hasSection(const CQMXWCharString& section) const;
    // Reads a section (szSection) or, with a null szSection, the section names into list.
    bool readList(const wchar_t* szSection, CQMXStringList& list) const;
    // WritePrivateProfileStringW, raising CQMXWritePrivateProfileStringException on failure.
    void writeString(const CQMXWCharString& section, const CQMXWCharString& keyName,
                     const wchar_t* szValue, const CQMXCallSite& site) const;
    // Creates the file as an empty UTF-16LE file with a byte-order mark unless it exists.
    void createUnicodeFile() const;

    CQMXWCharString m_szFileName;
};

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
