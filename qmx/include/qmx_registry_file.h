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
// The operations write no trace records; what fails inside them is logged by the classes
// doing the work and otherwise ignored, and only an unexpected failure gives false.
class CQMXRegistryFile
{
public:
    explicit CQMXRegistryFile(const CQMXWCharString& szFileName);

    // Writes the key and every key below it, depth first, each key's section before its
    // subkeys' and only for keys with a value to write: per key the REG_DWORD, REG_SZ,
    // REG_EXPAND_SZ, REG_MULTI_SZ and REG_BINARY values, each group in the registry's
    // order. The unnamed default value and other types are not written. Nor is a value
    // that the file could not carry back safely: one whose name holds a line break, "="
    // or begins with "[", and a text value whose text holds a line break (each would be
    // read back as other lines, a section header among them); nor a key whose name holds
    // a line break, with everything below it. Each skipped value or key writes a
    // CQMXRegFileEntrySkippedWarning.
    //
    // Missing folders of the file name are created. With bDeleteExisting the file is
    // deleted first; otherwise it is updated in place: a section already there receives
    // the values, replacing lines of the same name, and all other lines stay. A missing
    // key writes nothing. Roots other than HKEY_CLASSES_ROOT, HKEY_LOCAL_MACHINE,
    // HKEY_USERS and HKEY_CURRENT_CONFIG are written as HKEY_CURRENT_USER.
    bool exportKey(HKEY hRootKey, const CQMXWCharString& szSubKey, bool bDeleteExisting);

    // Writes every section of the file into the registry, in file order, creating each
    // section's key even when none of its lines can be used. The root is the section
    // name's text before the first backslash, compared exactly ("HKEY_CURRENT_USER", ...);
    // any other text, and a name without a backslash, means HKEY_LOCAL_MACHINE. Lines with
    // an unknown tag, a DWORD that is not hexadecimal and an expandable text without a
    // pair of "%" are skipped; a REG_SZ or REG_SZ_EXPAND line loses its first and last
    // character, the quotes, unexamined. A missing file changes nothing and gives true.
    // A section or a block of section names of 32765 code units or more cannot be read,
    // and is not imported.
    bool importFile();

    // What importFile would write, in the same order, and writes nothing: for each section
    // its key, then each value the import would store, with its type and bytes (an
    // expandable text the import refuses is left out). A missing file gives an empty list.
    bool readFile(CQMXRegistryFileEntryList& entries);

private:
    CQMXWCharString m_szRegistryFileName;
};

// "Registry value not exported, the text file cannot carry it ( "<path>\<name>" )" or, for
// a key, "Registry key not exported, its name holds a line break ( "<path>" )": a WARNING
// record of CQMXRegistryFile::exportKey, written when constructed.
class CQMXRegFileEntrySkippedWarning : public CQMXLogWarning
{
public:
    CQMXRegFileEntrySkippedWarning(const wchar_t* szSubKey, const wchar_t* szValueName, const wchar_t* szSourceFile,
                                   unsigned long ulLine);
};
