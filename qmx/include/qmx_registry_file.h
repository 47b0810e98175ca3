#pragma once

#include "qmx_dbllist.h"
#include "qmx_log_exception.h"
#include "qmx_wchar_string.h"

#include <windows.h>

// A key, or a value with the bytes it would be stored as, that an import of a registry
// text file writes.
struct CQMXRegistryFileEntry
{
    CQMXRegistryFileEntry() = default;
    CQMXRegistryFileEntry(HKEY hRootKey, const CQMXWCharString& szSubKey, bool bValue,
                          const CQMXWCharString& szValueName, DWORD dwType, const CQMXBuffer<unsigned char>& data)
        : m_hRootKey(hRootKey), m_szSubKey(szSubKey), m_bValue(bValue), m_szValueName(szValueName),
          m_dwType(dwType), m_data(data)
    {
    }
    bool operator==(const CQMXRegistryFileEntry& other) const
    {
        return m_hRootKey == other.m_hRootKey && m_szSubKey == other.m_szSubKey && m_bValue == other.m_bValue &&
               m_szValueName == other.m_szValueName && m_dwType == other.m_dwType && m_data == other.m_data;
    }

    HKEY m_hRootKey = nullptr;
    CQMXWCharString m_szSubKey;
    bool m_bValue = false;              // false: the entry is the key of a section
    CQMXWCharString m_szValueName;      // empty: the key's unnamed default value
    DWORD m_dwType = REG_NONE;
    CQMXBuffer<unsigned char> m_data;   // as the value classes store it
};

using CQMXRegistryFileEntryList = CQMXDblList<CQMXObjNode<CQMXRegistryFileEntry>>;

// What an export left out, or wrote where no import can read it, and what an import could
// not read: where, and why. Each is also written as a record (see below).
struct CQMXRegistryFileNote
{
    CQMXRegistryFileNote() = default;
    CQMXRegistryFileNote(const CQMXWCharString& szWhere, const CQMXWCharString& szReason)
        : m_szWhere(szWhere), m_szReason(szReason)
    {
    }
    bool operator==(const CQMXRegistryFileNote& other) const
    {
        return m_szWhere == other.m_szWhere && m_szReason == other.m_szReason;
    }

    // A key as its section is named ("HKEY_CURRENT_USER\Software\Demo"), a value as its
    // key's section, "\" and its name, or the file's name.
    CQMXWCharString m_szWhere;
    // "not exported, its name holds a line break", "not imported, ...", ...
    CQMXWCharString m_szReason;
};

using CQMXRegistryFileNoteList = CQMXDblList<CQMXObjNode<CQMXRegistryFileNote>>;

// The library's registry text file: an INI file with one section per key, named by the
// root and the key's path ("[HKEY_CURRENT_USER\Software\Demo]"), and one line per named
// value, its name, "=", a type tag and the data:
//
//     Level=REG_DWORD:0x0000001B
//     Title=REG_SZ:"Hello"
//     Path=REG_SZ_EXPAND:"%TEMP%\x"
//     Items=REG_SZ_MULTI:41 00 42 00 00 00,43 00 00 00
//     Blob=REG_BINARY:01 02 03 00
//
// Texts stand raw between the quotes; a multi-string is the byte codes of each string's
// UTF-16LE units with its terminator, the strings joined by ","; binary data is its byte
// codes, an odd count completed with one zero byte. Nothing is escaped. New files are
// UTF-16LE with a byte-order mark; files written by others, ANSI ones included, are read.
//
// An empty file name is refused with a bad-argument record ("m_szRegistryFileName"). What
// fails inside the operations is logged by the classes doing the work; the operations
// write no trace records.
class CQMXRegistryFile
{
public:
    explicit CQMXRegistryFile(const CQMXWCharString& szFileName);

    // Writes the key and every key below it, depth first, each key's section before its
    // subkeys' and only for keys with a value to write: per key the REG_DWORD, REG_SZ,
    // REG_EXPAND_SZ, REG_MULTI_SZ and REG_BINARY values, each group in the registry's
    // order. The unnamed default value and other types are not written. A root itself
    // (an empty szSubKey) is written whole, its own section named "HKEY_CURRENT_USER\".
    //
    // Left out, each with a note and a CQMXRegFileExportWarning, is what the file could
    // not carry back as it is: a value whose name holds a line break or "=", begins or
    // ends with a blank (the profile functions trim names) or begins with "[" or ";"
    // (read back as a section or a comment), and a text value whose text holds a line
    // break; the values of a key whose name ends with a blank (its section's name would
    // be trimmed); a key whose name holds a line break, with everything below it; and a
    // key that cannot be read. A section whose lines reach 32765 code units (each line
    // with a zero), and a file whose list of section names does, are written all the
    // same, with a note: importFile cannot read them.
    //
    // Missing folders of the file name are created. With bDeleteExisting the file is
    // deleted first. A new file is written in one pass; an existing one is updated as the
    // profile functions update it: a section already there receives the values,
    // replacing lines of the same name, and all other lines stay; a file that is not
    // UTF-16LE becomes UTF-16LE, holding the same lines, so that no text is stored
    // altered. The update is made in a copy beside the file (its name and ".qmxtmp"),
    // which then replaces it. A missing key writes nothing. Roots other than
    // HKEY_CLASSES_ROOT, HKEY_LOCAL_MACHINE, HKEY_USERS and HKEY_CURRENT_CONFIG are
    // written as HKEY_CURRENT_USER. False, with a record, when the file cannot be written
    // or a note cannot be kept (memory that cannot be had included); the file is then as
    // it was, a new one removed again.
    bool exportKey(HKEY hRootKey, const CQMXWCharString& szSubKey, bool bDeleteExisting);
    // The same, adding each note to notes.
    bool exportKey(HKEY hRootKey, const CQMXWCharString& szSubKey, bool bDeleteExisting,
                   CQMXRegistryFileNoteList& notes);

    // Writes every section of the file into the registry, in file order, creating each
    // section's key even when none of its lines can be used. The root is the section
    // name's text before the first backslash, compared exactly ("HKEY_CURRENT_USER", ...);
    // any other text, and a name without a backslash, means HKEY_LOCAL_MACHINE. A line's
    // value name is its text before the first "=", its tag the text from there to the
    // next ":". Lines with an unknown tag, a DWORD that is not hexadecimal and an
    // expandable text without a pair of "%" are skipped; a REG_SZ or REG_SZ_EXPAND line
    // loses its first and last character, the quotes, unexamined. A missing file changes
    // nothing and gives true.
    //
    // What the profile functions cannot read gives false, after the rest is imported,
    // with a CQMXRegFileImportException for each: a section of 32765 code units or more
    // (its key is still created), a list of section names that long (then nothing is
    // imported), and a section named a second time (its lines cannot be told from the
    // first's, so only the first section of that name is imported). The whole file is
    // read before the first write: when it cannot be read into memory, nothing is
    // written and the result is false, with the record of what failed.
    bool importFile();

    // What importFile would write, in the same order, and writes nothing: for each section
    // its key, then each value the import would store, with its type and bytes (an
    // expandable text the import refuses is left out). A missing file gives an empty list.
    // False where importFile would be, with a note (and no record) for each part of the
    // file that the profile functions cannot read; false with both lists empty, and a
    // record, when the file cannot be read into memory.
    bool readFile(CQMXRegistryFileEntryList& entries);
    bool readFile(CQMXRegistryFileEntryList& entries, CQMXRegistryFileNoteList& notes);

private:
    CQMXWCharString m_szRegistryFileName;
};

// "Registry <subject> <reason> ( "<where>" )", subject "value", "key" or "text file", for
// example "Registry value not exported, its name holds "=" ( "HKEY_CURRENT_USER\Demo\a=b" )":
// a WARNING of CQMXRegistryFile::exportKey, written when constructed.
class CQMXRegFileExportWarning : public CQMXLogWarning
{
public:
    CQMXRegFileExportWarning(const wchar_t* szSubject, const wchar_t* szReason, const wchar_t* szWhere,
                             const wchar_t* szSourceFile, unsigned long ulLine);
};

// The same message for what an import cannot read, for example "Registry key not
// imported, its section is too long to be read ( "HKEY_CURRENT_USER\Software\Demo" )": an
// EXCEPTION_BAD of CQMXRegistryFile::importFile, written when constructed, not thrown.
class CQMXRegFileImportException : public CQMXLogException1
{
public:
    CQMXRegFileImportException(const wchar_t* szSubject, const wchar_t* szReason, const wchar_t* szWhere,
                               const wchar_t* szSourceFile, unsigned long ulLine);
};

// "Unable to write registry text file ( "<file>" )" with the platform's error: thrown by
// CQMXRegistryFile::exportKey, written when constructed.
class CQMXRegFileWriteException : public CQMXLogException1
{
public:
    CQMXRegFileWriteException(const wchar_t* szFileName, unsigned long ulErrorCode, const wchar_t* szSourceFile,
                              unsigned long ulLine);
};
