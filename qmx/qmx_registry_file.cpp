#include "qmx_registry_file.h"

#include "qmx_call_frame.h"
#include "qmx_directory.h"
#include "qmx_handles.h"
#include "qmx_ini.h"
#include "qmx_registry_expand.h"
#include "qmx_registry_key.h"

#include <algorithm>
#include <cwchar>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#define QMX_REGISTRY_FILE_SITE(szMethodName) QMX_SITE(L"CQMXRegistryFile", szMethodName)

namespace
{
const REGSAM kReadAccess = KEY_READ;
const REGSAM kWriteAccess = KEY_READ | KEY_WRITE;
const unsigned long kNoError = 0xFFFFFFFF;
// The profile functions' reads of a section or of the section names are cut from this many
// code units on, the items' zeros counted (the library reads them into 0x7FFF units).
const size_t kReadLimit = 0x7FFF - 2;

// The value types in the order their groups are written, with their tags.
struct CValueKind
{
    DWORD dwType;
    const wchar_t* szTag;
};
const CValueKind kValueKinds[] = {
    { REG_DWORD, L"REG_DWORD" },       { REG_SZ, L"REG_SZ" },         { REG_EXPAND_SZ, L"REG_SZ_EXPAND" },
    { REG_MULTI_SZ, L"REG_SZ_MULTI" }, { REG_BINARY, L"REG_BINARY" },
};

// The subjects and reasons of the notes.
const wchar_t kValue[] = L"value";
const wchar_t kKey[] = L"key";
const wchar_t kTextFile[] = L"text file";

std::wstring textOf(const CQMXWCharString& s)
{
    return s.isValid() ? std::wstring(s.getText()) : std::wstring();
}

CQMXWCharString stringOf(const std::wstring& text)
{
    return CQMXWCharString(text.c_str());
}

bool holdsLineBreak(const std::wstring& text)
{
    return qmx::holdsLineBreak(text.c_str());
}

bool endsWithBlank(const std::wstring& text)
{
    return !text.empty() && qmx::isProfileBlank(text.back());
}

// The section name's prefix: the root's name and one backslash.
std::wstring rootPrefix(HKEY hRootKey)
{
    if (hRootKey == HKEY_CLASSES_ROOT)
    {
        return L"HKEY_CLASSES_ROOT\\";
    }
    if (hRootKey == HKEY_LOCAL_MACHINE)
    {
        return L"HKEY_LOCAL_MACHINE\\";
    }
    if (hRootKey == HKEY_USERS)
    {
        return L"HKEY_USERS\\";
    }
    if (hRootKey == HKEY_CURRENT_CONFIG)
    {
        return L"HKEY_CURRENT_CONFIG\\";
    }
    return L"HKEY_CURRENT_USER\\";
}

// The root a section names; HKEY_LOCAL_MACHINE for any name not listed.
HKEY rootOf(const std::wstring& rootName)
{
    const std::pair<const wchar_t*, HKEY> roots[] = {
        { L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE }, { L"HKEY_CURRENT_USER", HKEY_CURRENT_USER },
        { L"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG }, { L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT },
        { L"HKEY_USERS", HKEY_USERS },
    };
    for (const auto& root : roots)
    {
        if (rootName == root.first)
        {
            return root.second;
        }
    }
    return HKEY_LOCAL_MACHINE;
}

// The text of a path below a key: "name" below the root's empty path.
std::wstring below(const std::wstring& path, const std::wstring& name)
{
    return path.empty() || path.back() == L'\\' ? path + name : path + L"\\" + name;
}

// One named value of a key as the export reads it.
struct CValue
{
    std::wstring name;
    DWORD dwType;
    std::vector<unsigned char> data;
};

// Appends each byte as two upper-case hexadecimal digits, the bytes separated by spaces.
void appendByteCodes(std::wstring& text, const unsigned char* pBytes, unsigned long ulCount)
{
    static const wchar_t szHexDigits[] = L"0123456789ABCDEF";
    for (unsigned long i = 0; i < ulCount; ++i)
    {
        if (i != 0)
        {
            text += L' ';
        }
        text += szHexDigits[pBytes[i] >> 4];
        text += szHexDigits[pBytes[i] & 0xF];
    }
}

// Appends the byte codes of REG_MULTI_SZ data: each string's units with its terminator,
// the strings joined by ",". The strings are those the multi-string class reads: each
// zero unit ends one (an odd last byte is completed with a zero), the walk stops at the
// last unit or a second zero in a row, and empty strings contribute nothing.
void appendMultiStringCodes(std::wstring& line, const std::vector<unsigned char>& data)
{
    const size_t ulCount = (data.size() + 1) / 2;
    const auto unit = [&](size_t i) {
        return static_cast<unsigned short>(data[2 * i] | (2 * i + 1 < data.size() ? data[2 * i + 1] << 8 : 0));
    };
    bool bFirst = true;
    size_t ulStart = 0;
    for (size_t i = 0; i < ulCount; ++i)
    {
        if (unit(i) != 0)
        {
            continue;
        }
        if (i != ulStart)
        {
            if (!bFirst)
            {
                line += L',';
            }
            bFirst = false;
            // The units before the zero lie within the data; the zero is two zero bytes
            // even when the data ends in its first.
            appendByteCodes(line, data.data() + 2 * ulStart, static_cast<unsigned long>(2 * (i - ulStart)));
            line += L" 00 00";
        }
        if (i + 1 == ulCount || unit(i + 1) == 0)
        {
            break;
        }
        ulStart = i + 1;
    }
}

// Appends the data part of a value's line, after its tag and colon.
void appendLineData(std::wstring& line, const CValue& value, const std::wstring& text)
{
    switch (value.dwType)
    {
    case REG_DWORD:
    {
        // As the DWORD listing reads it: the first 4 bytes, 0 when there are fewer.
        DWORD dwValue = 0;
        std::copy_n(value.data.begin(), std::min(value.data.size(), sizeof(dwValue)),
                    reinterpret_cast<unsigned char*>(&dwValue));
        line += textOf(CQMXWCharString(dwValue, nsHex, 8, true));
        break;
    }
    case REG_SZ:
    case REG_EXPAND_SZ:
        line += L'"';
        line += text;
        line += L'"';
        break;
    case REG_MULTI_SZ:
        appendMultiStringCodes(line, value.data);
        break;
    default:
        appendByteCodes(line, value.data.data(), static_cast<unsigned long>(value.data.size()));
        if (value.data.size() % 2 != 0)
        {
            line += L" 00";
        }
        break;
    }
}

// Why a value's line would not come back as the value, or null when it would. The
// profile functions trim a name, read a line that begins with "[" as a section and one
// that begins with ";" as a comment, and end a line at a line break.
const wchar_t* whyValueLeftOut(const std::wstring& name, const std::wstring& text)
{
    if (holdsLineBreak(name))
    {
        return L"not exported, its name holds a line break";
    }
    if (name.find(L'=') != std::wstring::npos)
    {
        return L"not exported, its name holds \"=\"";
    }
    if (qmx::isProfileBlank(name.front()) || endsWithBlank(name))
    {
        return L"not exported, its name begins or ends with a blank";
    }
    if (name.front() == L'[')
    {
        return L"not exported, its name begins with \"[\"";
    }
    if (name.front() == L';')
    {
        return L"not exported, its name begins with \";\"";
    }
    if (holdsLineBreak(text))
    {
        return L"not exported, its text holds a line break";
    }
    return nullptr;
}

// A text value's text as its listing gives it: the units up to the first zero.
std::wstring textOfData(const std::vector<unsigned char>& data)
{
    const wchar_t* pText = reinterpret_cast<const wchar_t*>(data.data());
    const size_t ulUnits = data.size() / 2;
    std::wstring text(pText, std::find(pText, pText + ulUnits, L'\0'));
    // An odd last byte is the low byte of one more unit.
    if (data.size() % 2 != 0 && text.size() == ulUnits && data.back() != 0)
    {
        text += static_cast<wchar_t>(data.back());
    }
    return text;
}

// A new file, written in one pass: created with the first text given (CREATE_NEW, or
// CREATE_ALWAYS for a file of the export's own that replaces a leftover one), removed
// again unless finish() succeeds.
class CNewFile
{
public:
    explicit CNewFile(const CQMXWCharString& szFileName, DWORD dwCreation = CREATE_NEW)
        : m_szFileName(szFileName), m_dwCreation(dwCreation)
    {
    }
    CNewFile(const CNewFile&) = delete;
    CNewFile& operator=(const CNewFile&) = delete;
    ~CNewFile()
    {
        if (m_file)
        {
            m_file.close();
            DeleteFileW(m_szFileName.getText());
        }
    }

    void append(const std::wstring& text)
    {
        if (!m_bCreated)
        {
            create();
        }
        // Long texts go to the file directly rather than through the buffer.
        if (m_buffer.size() + text.size() > kBufferUnits)
        {
            flush();
        }
        if (text.size() > kBufferUnits)
        {
            write(text);
            return;
        }
        m_buffer += text;
    }

    void finish()
    {
        if (!m_bCreated)
        {
            return;
        }
        flush();
        const DWORD dwError = m_file.close();
        if (dwError != ERROR_SUCCESS)
        {
            throw CQMXRegFileWriteException(m_szFileName.getText(), dwError, QMX_HERE);
        }
    }

private:
    static const size_t kBufferUnits = 1 << 16;

    void create()
    {
        m_file.reset(CreateFileW(m_szFileName.getText(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, m_dwCreation,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!m_file)
        {
            throw CQMXRegFileWriteException(m_szFileName.getText(), GetLastError(), QMX_HERE);
        }
        m_bCreated = true;
        // UTF-16LE with a byte-order mark, as the profile functions keep it.
        m_buffer = L"\xFEFF";
    }

    void flush()
    {
        write(m_buffer);
        m_buffer.clear();
    }

    void write(const std::wstring& text)
    {
        DWORD cbWritten = 0;
        const DWORD cbText = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        if (!WriteFile(m_file.get(), text.data(), cbText, &cbWritten, nullptr) || cbWritten != cbText)
        {
            throw CQMXRegFileWriteException(m_szFileName.getText(), GetLastError(), QMX_HERE);
        }
    }

    const CQMXWCharString& m_szFileName;
    const DWORD m_dwCreation;
    qmx::CQMXFileHandle m_file;
    bool m_bCreated = false;
    std::wstring m_buffer;
};

// The text of an existing file as the profile functions read it, after its byte-order mark.
std::wstring decodedText(const std::string& bytes, qmx::ProfileEncoding encoding)
{
    if (encoding == qmx::ProfileEncoding::Utf16Le)
    {
        return bytes.size() < 2 ? std::wstring()
                                : std::wstring(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
    }
    if (encoding == qmx::ProfileEncoding::Utf16Be)
    {
        std::wstring text;
        for (size_t i = 3; i < bytes.size(); i += 2)
        {
            text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i - 1]) << 8 |
                                         static_cast<unsigned char>(bytes[i]));
        }
        return text;
    }
    const UINT uCodePage = encoding == qmx::ProfileEncoding::Utf8 ? CP_UTF8 : CP_ACP;
    const size_t ulStart = encoding == qmx::ProfileEncoding::Utf8 ? 3 : 0;
    const int cbText = static_cast<int>(bytes.size() - ulStart);
    const int cchText = MultiByteToWideChar(uCodePage, 0, bytes.data() + ulStart, cbText, nullptr, 0);
    std::wstring text(static_cast<size_t>(cchText), L'\0');
    MultiByteToWideChar(uCodePage, 0, bytes.data() + ulStart, cbText, text.data(), cchText);
    return text;
}

// A file of the export's own beside the one it writes, removed again unless it was put in
// that one's place.
class CScratchFile
{
public:
    CScratchFile() = default;
    CScratchFile(const CScratchFile&) = delete;
    CScratchFile& operator=(const CScratchFile&) = delete;
    ~CScratchFile()
    {
        if (m_szName.isValid() && !m_bPlaced)
        {
            DeleteFileW(m_szName.getText());
        }
    }

    void name(CQMXWCharString szName) { m_szName = std::move(szName); }
    const CQMXWCharString& name() const { return m_szName; }
    // Replaces szFileName by the file.
    void place(const CQMXWCharString& szFileName)
    {
        if (!MoveFileExW(m_szName.getText(), szFileName.getText(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        {
            throw CQMXRegFileWriteException(szFileName.getText(), GetLastError(), QMX_HERE);
        }
        m_bPlaced = true;
    }

private:
    CQMXWCharString m_szName;
    bool m_bPlaced = false;
};

// Writes a copy of an existing file to szCopy, UTF-16LE with a byte-order mark, holding the
// text the profile functions read from it, so that their writes into the copy keep any
// text the export gives them.
void copyAsUnicode(const CQMXWCharString& szFileName, const CQMXWCharString& szCopy)
{
    const qmx::ProfileEncoding encoding = qmx::profileEncoding(szFileName.getText());
    std::string bytes;
    qmx::CQMXFileHandle file(CreateFileW(szFileName.getText(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
    {
        throw CQMXRegFileWriteException(szFileName.getText(), GetLastError(), QMX_HERE);
    }
    char buffer[65536];
    for (DWORD cbRead = 0;; bytes.append(buffer, cbRead))
    {
        if (!ReadFile(file.get(), buffer, sizeof(buffer), &cbRead, nullptr))
        {
            throw CQMXRegFileWriteException(szFileName.getText(), GetLastError(), QMX_HERE);
        }
        if (cbRead == 0)
        {
            break;
        }
    }
    CNewFile copy(szCopy, CREATE_ALWAYS);
    copy.append(decodedText(bytes, encoding));
    copy.finish();
}

// Whether the profile functions treat a name as they would in any other program: printable
// ASCII without surrounding spaces, so that they neither trim it nor compare it with other
// names by anything but ASCII case.
bool isPlainName(const std::wstring& name)
{
    if (name.empty() || name.front() == L' ' || name.back() == L' ')
    {
        return false;
    }
    for (const wchar_t wc : name)
    {
        if (wc < 0x20 || wc > 0x7E)
        {
            return false;
        }
    }
    return true;
}

// A name as the profile functions compare names: without regard to ASCII case.
std::wstring asciiUpperCase(std::wstring name)
{
    std::transform(name.begin(), name.end(), name.begin(),
                   [](wchar_t wc) { return wc >= L'a' && wc <= L'z' ? static_cast<wchar_t>(wc - L'a' + L'A') : wc; });
    return name;
}

struct CLine
{
    std::wstring name;
    std::wstring value;
};

// One export into one file: the tree depth first, each key's section as the profile
// functions would write it, line by line. The file is changed only by finish(), so that
// an export that fails leaves it as it was.
//
// A new file is written in one pass. An existing file is copied beside itself (see
// copyAsUnicode), the copy is updated through the profile functions and then replaces
// it; there a section that is new to the file is written with one section write
// instead of one write per line, which gives the same lines as long as no two names in
// play could be taken for the same by the profile functions (they compare names without
// regard to case), so that shortcut is taken only while every section name in the file
// and all names of the section are plain.
class CExport
{
public:
    CExport(const CQMXWCharString& szFileName, CQMXRegistryFileNoteList& notes)
        : m_szFileName(szFileName), m_notes(notes), m_newFile(szFileName)
    {
        m_bNewFile = GetFileAttributesW(szFileName.getText()) == INVALID_FILE_ATTRIBUTES;
        if (m_bNewFile)
        {
            return;
        }
        m_copy.name(stringOf(textOf(szFileName) + L".qmxtmp"));
        copyAsUnicode(szFileName, m_copy.name());
        CQMXStringList names;
        // A file whose sections cannot all be listed might hold any of ours.
        m_bPlainSections = CQMXIni(m_copy.name()).getProfileSectionNames(names) &&
                           qmx::forEachElement(names, [&](const CQMXWCharString& name) {
                               noteSection(textOf(name));
                               return true;
                           });
    }
    CExport(const CExport&) = delete;
    CExport& operator=(const CExport&) = delete;

    void exportTree(HKEY hRootKey, const std::wstring& path)
    {
        std::wstring section = rootPrefix(hRootKey);
        if (!path.empty() && path.front() == L'\\')
        {
            section.pop_back();
        }
        section += path;
        if (holdsLineBreak(path))
        {
            note(kKey, L"not exported, its name holds a line break", section);
            return;
        }
        exportSubtree(hRootKey, path.empty() ? nullptr : path.c_str(), path, section);
    }

    // Completes the file when every note could be kept, and tells whether it did.
    bool finish()
    {
        qmx::ProfileListing listing = qmx::ProfileListing::Failed;
        CQMXStringList names;
        if (m_bNewFile ? m_ulNamesLength >= kReadLimit
                       : !CQMXIni(m_copy.name()).getProfileSectionNames(names, listing) &&
                             listing == qmx::ProfileListing::TooLong)
        {
            note(kTextFile, L"exported, but its list of sections is too long to be imported", textOf(m_szFileName));
        }
        if (!m_bNotesKept || (!m_bNewFile && listing == qmx::ProfileListing::Failed))
        {
            return false;
        }
        if (m_bNewFile)
        {
            m_newFile.finish();
            return true;
        }
        // The profile functions may keep the copy cached until they are told to write it.
        WritePrivateProfileStringW(nullptr, nullptr, nullptr, m_copy.name().getText());
        m_copy.place(m_szFileName);
        return true;
    }

private:
    // szName is the key's name below hParent (null for the root itself), path its path
    // below the root.
    void exportSubtree(HKEY hParent, const wchar_t* szName, const std::wstring& path, const std::wstring& section)
    {
        qmx::CQMXRegKeyHandle key;
        const LSTATUS lStatus = RegOpenKeyExW(hParent, szName, 0, kReadAccess, key.put());
        if (lStatus != ERROR_SUCCESS)
        {
            key.release();  // the platform leaves no handle behind a failed open
            // A missing key has nothing to export.
            if (lStatus != ERROR_FILE_NOT_FOUND)
            {
                note(kKey, L"not exported, it cannot be read", section);
            }
            return;
        }
        std::vector<CValue> values;
        std::vector<std::wstring> subKeys;
        if (!read(key.get(), path, values, subKeys))
        {
            note(kKey, L"not exported, it cannot be read", section);
            return;
        }
        writeSection(section, values);
        for (const std::wstring& name : subKeys)
        {
            const std::wstring subKeySection = below(section, name);
            if (holdsLineBreak(name))
            {
                note(kKey, L"not exported, its name holds a line break", subKeySection);
                continue;
            }
            exportSubtree(key.get(), name.c_str(), below(path, name), subKeySection);
        }
    }

    // The key's named values and its subkeys' names, each in one enumeration; false, with
    // the enumeration's record, when the platform fails one. Memory that cannot be had
    // fails the export.
    static bool read(HKEY hKey, const std::wstring& path, std::vector<CValue>& values,
                     std::vector<std::wstring>& subKeys)
    {
        return qmx::enumerated([&] {
            qmx::forEachValue(hKey, path.c_str(), true, [&](const qmx::CQMXRegistryEnumValue& value) {
                // The unnamed default value has the empty name.
                if (value.cchName != 0)
                {
                    values.push_back(CValue{ std::wstring(value.szName, value.cchName), value.dwType,
                                             std::vector<unsigned char>(value.pData, value.pData + value.cbData) });
                }
                return true;
            });
            qmx::forEachSubKeyName(hKey, path.c_str(), [&](const wchar_t* szName, DWORD cchName) {
                subKeys.emplace_back(szName, cchName);
                return true;
            });
        });
    }

    // Calls fn(name, line value) for each value that the file can carry, in file order,
    // noting each that it cannot.
    template <typename Fn>
    void forEachLine(const std::vector<CValue>& values, const std::wstring& section, Fn&& fn)
    {
        std::wstring line;
        for (const CValueKind& kind : kValueKinds)
        {
            for (const CValue& value : values)
            {
                if (value.dwType != kind.dwType)
                {
                    continue;
                }
                const std::wstring text =
                    kind.dwType == REG_SZ || kind.dwType == REG_EXPAND_SZ ? textOfData(value.data) : std::wstring();
                if (const wchar_t* szReason = whyValueLeftOut(value.name, text))
                {
                    note(kValue, szReason, section + L"\\" + value.name);
                    continue;
                }
                line = kind.szTag;
                line += L':';
                appendLineData(line, value, text);
                fn(value.name, line);
            }
        }
    }

    void writeSection(const std::wstring& section, const std::vector<CValue>& values)
    {
        const bool bWritten = std::any_of(values.begin(), values.end(), [](const CValue& value) {
            return std::any_of(std::begin(kValueKinds), std::end(kValueKinds),
                               [&](const CValueKind& kind) { return kind.dwType == value.dwType; });
        });
        if (bWritten && endsWithBlank(section))
        {
            note(kKey, L"values not exported, the key's name ends with a blank", section);
            return;
        }
        size_t ulLength = 0;
        std::vector<CLine> lines;
        forEachLine(values, section, [&](const std::wstring& name, const std::wstring& value) {
            if (m_bNewFile && ulLength == 0)
            {
                m_newFile.append(L"[" + section + L"]\r\n");
                m_ulNamesLength += section.size() + 1;
            }
            ulLength += name.size() + 1 + value.size() + 1;
            if (m_bNewFile)
            {
                m_newFile.append(name + L"=");
                m_newFile.append(value);
                m_newFile.append(L"\r\n");
            }
            else
            {
                lines.push_back(CLine{ name, value });
            }
        });
        if (!m_bNewFile)
        {
            updateSection(section, lines);
        }
        if (ulLength >= kReadLimit)
        {
            note(kKey, L"exported, but its section is too long to be imported", section);
        }
    }

    // Writes the section's lines into the existing file.
    void updateSection(const std::wstring& section, const std::vector<CLine>& lines)
    {
        if (lines.empty())
        {
            return;
        }
        const bool bNewSection = isNewPlainSection(section);
        noteSection(section);
        if (bNewSection && lines.size() > 1 && allPlain(lines))
        {
            std::wstring block;
            for (const CLine& line : lines)
            {
                block += line.name + L"=" + line.value;
                block += L'\0';
            }
            block += L'\0';
            if (WritePrivateProfileSectionW(section.c_str(), block.c_str(), m_copy.name().getText()))
            {
                return;
            }
            // The lines one by one instead, which report what fails.
        }
        const CQMXWCharString szSection = stringOf(section);
        for (const CLine& line : lines)
        {
            if (!CQMXIni(m_copy.name()).setProfileString(szSection, stringOf(line.name), stringOf(line.value)))
            {
                throw CQMXRegFileWriteException(m_szFileName.getText(), kNoError, QMX_HERE);
            }
        }
    }

    static bool allPlain(const std::vector<CLine>& lines)
    {
        return std::all_of(lines.begin(), lines.end(), [](const CLine& line) { return isPlainName(line.name); });
    }

    bool isNewPlainSection(const std::wstring& section) const
    {
        return m_bPlainSections && isPlainName(section) && m_sections.count(asciiUpperCase(section)) == 0;
    }

    void noteSection(const std::wstring& section)
    {
        m_bPlainSections = m_bPlainSections && isPlainName(section);
        m_sections.insert(asciiUpperCase(section));
    }

    void note(const wchar_t* szSubject, const wchar_t* szReason, const std::wstring& where)
    {
        CQMXRegFileExportWarning(szSubject, szReason, where.c_str(), QMX_HERE);
        m_bNotesKept = m_notes.add(CQMXRegistryFileNote(stringOf(where), CQMXWCharString(szReason)),
                                   m_notes.getCount()) &&
                       m_bNotesKept;
    }

    const CQMXWCharString& m_szFileName;
    CQMXRegistryFileNoteList& m_notes;
    bool m_bNotesKept = true;
    bool m_bNewFile = false;
    CNewFile m_newFile;
    CScratchFile m_copy;  // of an existing file, which the profile functions update
    size_t m_ulNamesLength = 0;            // of the sections in the new file, each with a zero
    std::set<std::wstring> m_sections;  // in an existing file, or written into it, in upper case
    bool m_bPlainSections = true;
};

int hexDigit(wchar_t wc)
{
    if (wc >= L'0' && wc <= L'9')
    {
        return wc - L'0';
    }
    if (wc >= L'A' && wc <= L'F')
    {
        return wc - L'A' + 10;
    }
    return wc >= L'a' && wc <= L'f' ? wc - L'a' + 10 : -1;
}

// Ends the import when a checked copy or conversion could not be made (its failure is
// logged), so that it is never taken for what the file holds.
void require(bool bDone)
{
    if (!bDone)
    {
        throw std::bad_alloc();
    }
}

// The bytes of a byte-code text, an odd count completed with one zero byte. Codes as the
// export writes them, pairs of hexadecimal digits separated by single spaces, are read
// here directly; any other text as the string class reads byte codes, which reports what
// it cannot read.
CQMXBuffer<unsigned char> evenBytes(const std::wstring& codes)
{
    const size_t ulCount = (codes.size() + 1) / 3;
    bool bPlain = (codes.size() + 1) % 3 == 0;
    for (size_t i = 0; bPlain && i < ulCount; ++i)
    {
        bPlain = hexDigit(codes[3 * i]) >= 0 && hexDigit(codes[3 * i + 1]) >= 0 &&
                 (i + 1 == ulCount || codes[3 * i + 2] == L' ');
    }
    CQMXBuffer<unsigned char> bytes;
    if (bPlain)
    {
        bytes = CQMXBuffer<unsigned char>(static_cast<unsigned long>(ulCount));
        for (size_t i = 0; i < ulCount; ++i)
        {
            bytes[static_cast<unsigned long>(i)] =
                static_cast<unsigned char>(hexDigit(codes[3 * i]) * 16 + hexDigit(codes[3 * i + 1]));
        }
    }
    else
    {
        require(stringOf(codes).getBufferFromAsciiCodeString(bytes));
    }
    if (bytes.getSize() % 2 != 0)
    {
        require(bytes.resize(bytes.getSize() + 1));
    }
    return bytes;
}

// The strings of a REG_SZ_MULTI line's data: per ","-separated token its decoded units
// up to the first zero.
CQMXRegistryNameList multiStrings(const std::wstring& data)
{
    CQMXRegistryNameList list;
    size_t ulStart = 0;
    while (!data.empty())
    {
        const size_t ulComma = data.find(L',', ulStart);
        CQMXBuffer<unsigned short> units;
        require(evenBytes(data.substr(ulStart, ulComma - ulStart)).toWordBuffer(units));
        require(list.add(CQMXWCharString(units), list.getCount()));
        if (ulComma == std::wstring::npos)
        {
            break;
        }
        ulStart = ulComma + 1;
    }
    return list;
}

// The text between the quotes, which are not examined.
CQMXWCharString quotedText(const std::wstring& data)
{
    return data.size() > 2 ? stringOf(data.substr(1, data.size() - 2)) : CQMXWCharString();
}

// One usable "name=tag:data" line of a section.
struct CParsedLine
{
    std::wstring name;
    DWORD dwType = REG_NONE;
    unsigned long ulValue = 0;           // REG_DWORD
    CQMXWCharString szText;              // REG_SZ, REG_EXPAND_SZ
    CQMXRegistryNameList strings;        // REG_MULTI_SZ
    CQMXBuffer<unsigned char> bytes;     // REG_BINARY
};

// False for a line without "=" and a ":" after it, with an unknown tag or with a DWORD
// that is not hexadecimal. The tag is looked for after the "=", so that a name may hold a
// ":".
bool parseLine(const std::wstring& line, CParsedLine& parsed)
{
    const size_t ulEquals = line.find(L'=');
    const size_t ulColon = ulEquals == std::wstring::npos ? ulEquals : line.find(L':', ulEquals);
    if (ulColon == std::wstring::npos)
    {
        return false;
    }
    parsed.name = line.substr(0, ulEquals);
    const std::wstring tag = line.substr(ulEquals + 1, ulColon - ulEquals - 1);
    const std::wstring data = line.substr(ulColon + 1);
    if (tag == L"REG_DWORD")
    {
        parsed.dwType = REG_DWORD;
        return stringOf(data).toULong(parsed.ulValue, nsHex);
    }
    if (tag == L"REG_SZ" || tag == L"REG_SZ_EXPAND")
    {
        parsed.dwType = tag == L"REG_SZ" ? REG_SZ : REG_EXPAND_SZ;
        parsed.szText = quotedText(data);
        return true;
    }
    if (tag == L"REG_BINARY")
    {
        parsed.dwType = REG_BINARY;
        parsed.bytes = evenBytes(data);
        return true;
    }
    if (tag == L"REG_SZ_MULTI")
    {
        parsed.dwType = REG_MULTI_SZ;
        parsed.strings = multiStrings(data);
        return true;
    }
    return false;
}

// The bytes the value classes store for a parsed line; false for an expandable text they
// refuse (without a non-zero, even number of "%").
bool storedBytes(const CParsedLine& line, std::vector<unsigned char>& bytes)
{
    const auto appendUnits = [&](const CQMXWCharString& text) {
        const unsigned char* pBytes = reinterpret_cast<const unsigned char*>(text.getText());
        bytes.insert(bytes.end(), pBytes, pBytes + (text.getLength() + 1) * sizeof(wchar_t));
    };
    bytes.clear();
    switch (line.dwType)
    {
    case REG_DWORD:
    {
        const DWORD dwValue = line.ulValue;
        const unsigned char* pBytes = reinterpret_cast<const unsigned char*>(&dwValue);
        bytes.assign(pBytes, pBytes + sizeof(dwValue));
        return true;
    }
    case REG_EXPAND_SZ:
    {
        const unsigned long ulPercents = line.szText.countOccurrences(CQMXWCharString(L"%"));
        if (ulPercents == 0 || ulPercents % 2 != 0)
        {
            return false;
        }
        appendUnits(line.szText);
        return true;
    }
    case REG_SZ:
        // The empty text is stored as 0 bytes.
        if (line.szText.getLength() != 0)
        {
            appendUnits(line.szText);
        }
        return true;
    case REG_MULTI_SZ:
    {
        // Each non-empty string with its terminator, then one more zero unit; an empty
        // list is 0 bytes.
        CQMXRegistryNameList strings(line.strings);
        require(qmx::forEachElement(strings, [&](const CQMXWCharString& text) {
            if (text.getLength() != 0)
            {
                appendUnits(text);
            }
            return true;
        }));
        if (strings.getCount() != 0)
        {
            bytes.insert(bytes.end(), 2, 0);
        }
        return true;
    }
    default:
        bytes.assign(line.bytes.getBuffer(), line.bytes.getBuffer() + line.bytes.getSize());
        return true;
    }
}

// Calls fn(root, path, section's lines) for each section of the file, in file order, and
// problem(subject, reason, where) for each part the profile functions cannot read, which
// is then left out: a section that cannot be read gives an empty list, and a section
// named again, without regard to ASCII case as the profile functions compare names, is
// not read again, as they would give the first one's lines once more. False when the
// file cannot be read for any other cause (which is logged) or fn returns false.
template <typename Fn, typename Problem>
bool forEachSection(const CQMXWCharString& szFileName, Fn&& fn, Problem&& problem)
{
    CQMXIni ini(szFileName);
    CQMXStringList sections;
    qmx::ProfileListing listing = qmx::ProfileListing::Failed;
    if (!ini.getProfileSectionNames(sections, listing))
    {
        if (listing == qmx::ProfileListing::TooLong)
        {
            problem(kTextFile, L"not imported, its list of sections is too long to be read", textOf(szFileName));
        }
        return listing != qmx::ProfileListing::Failed;
    }
    std::set<std::wstring> seen;
    return qmx::forEachElement(sections, [&](const CQMXWCharString& szSection) {
        const std::wstring section = textOf(szSection);
        if (!seen.insert(asciiUpperCase(section)).second)
        {
            problem(kKey, L"not imported from its second section, the section is named twice", section);
            return true;
        }
        const size_t ulBackslash = section.find(L'\\');
        const std::wstring rootName = ulBackslash != std::wstring::npos ? section.substr(0, ulBackslash) : std::wstring();
        std::wstring path = section;
        const size_t ulRoot = path.find(rootName + L"\\");
        if (ulRoot != std::wstring::npos)
        {
            path.erase(ulRoot, rootName.size() + 1);
        }
        CQMXStringList lines;
        if (!ini.getProfileSection(szSection, lines, listing))
        {
            if (listing == qmx::ProfileListing::Failed)
            {
                return false;
            }
            if (listing == qmx::ProfileListing::TooLong)
            {
                problem(kKey, L"not imported, its section is too long to be read", section);
            }
        }
        return fn(rootOf(rootName), stringOf(path), lines);
    });
}

// What an import writes, read from the whole file before the first write: each section's
// key with the values it stores, in file order.
struct CImportedValue
{
    std::wstring name;
    DWORD dwType;
    std::vector<unsigned char> bytes;
};

struct CImportedKey
{
    HKEY hRootKey;
    CQMXWCharString szPath;
    std::vector<CImportedValue> values;
};

using CImport = std::vector<CImportedKey>;

// Reads the whole file into keys and writes nothing: refused(root, path, line) is called
// for each line the value classes refuse, problem as for forEachSection. False when the
// file cannot be read (which is logged).
template <typename Refused, typename Problem>
bool readImport(const CQMXWCharString& szFileName, CImport& keys, Refused&& refused, Problem&& problem)
{
    return forEachSection(
        szFileName,
        [&](HKEY hRootKey, const CQMXWCharString& szPath, CQMXStringList& lines) {
            CQMXWCharString szKeyPath;
            require(szKeyPath.assign(szPath));
            keys.push_back(CImportedKey{ hRootKey, std::move(szKeyPath), {} });
            return qmx::forEachElement(lines, [&](const CQMXWCharString& line) {
                CParsedLine parsed;
                std::vector<unsigned char> bytes;
                if (!parseLine(textOf(line), parsed))
                {
                    return true;
                }
                if (!storedBytes(parsed, bytes))
                {
                    refused(hRootKey, szPath, parsed);
                    return true;
                }
                keys.back().values.push_back(CImportedValue{ std::move(parsed.name), parsed.dwType, std::move(bytes) });
                return true;
            });
        },
        problem);
}

// The value class that stores a type, as the records of its writes name it.
const wchar_t* valueClassName(DWORD dwType)
{
    switch (dwType)
    {
    case REG_DWORD:
        return L"CQMXRegistryDword";
    case REG_SZ:
        return L"CQMXRegistryValue";
    case REG_EXPAND_SZ:
        return L"CQMXRegistryStringExpand";
    case REG_MULTI_SZ:
        return L"CQMXRegistryMultiString";
    default:
        return L"CQMXRegistryBinary";
    }
}

// Writes the keys, in order, each created when missing, then its values. A key that
// cannot be made is reported by the key class, and its values are not written; a value
// that cannot be written is reported as the value classes report it. Needs no memory but
// for those records, so that what was read is written whole.
void writeImport(const CImport& keys)
{
    for (const CImportedKey& key : keys)
    {
        const wchar_t* const szPath = key.szPath.isValid() ? key.szPath.getText() : L"";
        qmx::CQMXRegKeyHandle handle;
        if (RegCreateKeyExW(key.hRootKey, szPath, 0, nullptr, 0, kWriteAccess, nullptr, handle.put(), nullptr) !=
            ERROR_SUCCESS)
        {
            handle.release();  // the platform leaves no handle behind a failed create
            CQMXRegistryKey(key.hRootKey, key.szPath, kWriteAccess, true, 0).open();
            continue;
        }
        for (const CImportedValue& value : key.values)
        {
            const LSTATUS lStatus = RegSetValueExW(handle.get(), value.name.empty() ? nullptr : value.name.c_str(), 0,
                                                   value.dwType, value.bytes.data(),
                                                   static_cast<DWORD>(value.bytes.size()));
            if (lStatus != ERROR_SUCCESS)
            {
                CQMXRegValueSetException(szPath, value.name.c_str(), static_cast<unsigned long>(lStatus),
                                         valueClassName(value.dwType), QMX_HERE);
            }
        }
    }
}

void refuseEmptyName(const CQMXWCharString& szFileName)
{
    if (!szFileName.isValid())
    {
        throw CQMXBadArgException(L"m_szRegistryFileName", L"filename must be non-null", QMX_HERE, OutputText, true,
                                  false);
    }
}
}

CQMXRegistryFile::CQMXRegistryFile(const CQMXWCharString& szFileName)
    : m_szRegistryFileName(szFileName)
{
}

bool CQMXRegistryFile::exportKey(HKEY hRootKey, const CQMXWCharString& szSubKey, bool bDeleteExisting)
{
    CQMXRegistryFileNoteList notes;
    return exportKey(hRootKey, szSubKey, bDeleteExisting, notes);
}

bool CQMXRegistryFile::exportKey(HKEY hRootKey, const CQMXWCharString& szSubKey, bool bDeleteExisting,
                                 CQMXRegistryFileNoteList& notes)
{
    return qmx::guarded(QMX_REGISTRY_FILE_SITE(L"exportKey"), false, [&] {
        refuseEmptyName(m_szRegistryFileName);
        if (bDeleteExisting)
        {
            DeleteFileW(m_szRegistryFileName.getText());
        }
        CQMXWCharString szDirectory(m_szRegistryFileName);
        if (szDirectory.contains(CQMXWCharString(L"\\")) &&
            szDirectory.truncateAt(CQMXWCharString(L"\\"), 1, pmFromEnd, false))
        {
            CQMXDirectory directory(szDirectory);
            if (!directory.isValidDirectory())
            {
                directory.createDirectory();
            }
        }
        CExport exported(m_szRegistryFileName, notes);
        exported.exportTree(hRootKey, textOf(szSubKey));
        return exported.finish();
    });
}

bool CQMXRegistryFile::importFile()
{
    return qmx::guarded(QMX_REGISTRY_FILE_SITE(L"importFile"), false, [&] {
        refuseEmptyName(m_szRegistryFileName);
        // The whole file is read before the first write, so that a file that cannot be
        // read changes nothing.
        CImport keys;
        bool bReadable = true;
        const auto refused = [](HKEY hRootKey, const CQMXWCharString& szPath, const CParsedLine& line) {
            // The value class refuses the text, with its record, before it opens the key.
            CQMXRegistryStringExpand(hRootKey, szPath, stringOf(line.name), kWriteAccess, true, 0)
                .setValue(line.szText, false);
        };
        const auto problem = [&](const wchar_t* szSubject, const wchar_t* szReason, const std::wstring& where) {
            CQMXRegFileImportException(szSubject, szReason, where.c_str(), QMX_HERE);
            bReadable = false;
        };
        if (!readImport(m_szRegistryFileName, keys, refused, problem))
        {
            return false;
        }
        writeImport(keys);
        return bReadable;
    });
}

bool CQMXRegistryFile::readFile(CQMXRegistryFileEntryList& entries)
{
    CQMXRegistryFileNoteList notes;
    return readFile(entries, notes);
}

bool CQMXRegistryFile::readFile(CQMXRegistryFileEntryList& entries, CQMXRegistryFileNoteList& notes)
{
    return qmx::guarded(QMX_REGISTRY_FILE_SITE(L"readFile"), false, [&] {
        refuseEmptyName(m_szRegistryFileName);
        entries.clear();
        notes.clear();
        CImport keys;
        bool bReadable = true;
        const auto problem = [&](const wchar_t*, const wchar_t* szReason, const std::wstring& where) {
            require(notes.add(CQMXRegistryFileNote(stringOf(where), CQMXWCharString(szReason)), notes.getCount()));
            bReadable = false;
        };
        if (!readImport(m_szRegistryFileName, keys, [](HKEY, const CQMXWCharString&, const CParsedLine&) {}, problem))
        {
            notes.clear();
            return false;
        }
        CQMXRegistryFileEntryList read;
        for (const CImportedKey& key : keys)
        {
            require(read.add(CQMXRegistryFileEntry(key.hRootKey, key.szPath, false, CQMXWCharString(), REG_NONE,
                                                   CQMXBuffer<unsigned char>()),
                             read.getCount()));
            for (const CImportedValue& value : key.values)
            {
                const CQMXBuffer<unsigned char> data(value.bytes.data(), static_cast<unsigned long>(value.bytes.size()),
                                                     0);
                require(read.add(CQMXRegistryFileEntry(key.hRootKey, key.szPath, true, stringOf(value.name),
                                                       value.dwType, data),
                                 read.getCount()));
            }
        }
        entries = std::move(read);
        return bReadable;
    });
}

CQMXRegFileExportWarning::CQMXRegFileExportWarning(const wchar_t* szSubject, const wchar_t* szReason,
                                                   const wchar_t* szWhere, const wchar_t* szSourceFile,
                                                   unsigned long ulLine)
    : CQMXLogWarning(L"Registry %s %s ( \"%s\" )", kNoError, PassFail, L"CQMXRegistryFile", L"exportKey",
                     szSourceFile, ulLine, OutputText, false)
{
    formatMessage(szSubject, szReason, orUnknown(szWhere));
    honourWriteNow(true);
}

CQMXRegFileImportException::CQMXRegFileImportException(const wchar_t* szSubject, const wchar_t* szReason,
                                                       const wchar_t* szWhere, const wchar_t* szSourceFile,
                                                       unsigned long ulLine)
    : CQMXLogException1(L"Registry %s %s ( \"%s\" )", kNoError, PassFail, L"CQMXRegistryFile", L"importFile",
                        szSourceFile, ulLine, OutputText, false)
{
    formatMessage(szSubject, szReason, orUnknown(szWhere));
    honourWriteNow(true);
}

CQMXRegFileWriteException::CQMXRegFileWriteException(const wchar_t* szFileName, unsigned long ulErrorCode,
                                                     const wchar_t* szSourceFile, unsigned long ulLine)
    : CQMXLogException1(L"Unable to write registry text file ( \"%s\" )", ulErrorCode, ErrorCode,
                        L"CQMXRegistryFile", L"exportKey", szSourceFile, ulLine, OutputText, false)
{
    formatMessage(orUnknown(szFileName));
    honourWriteNow(true);
}
