#include "qmx_registry_file.h"

#include "qmx_call_frame.h"
#include "qmx_directory.h"
#include "qmx_ini.h"
#include "qmx_registry_binary.h"
#include "qmx_registry_dword.h"
#include "qmx_registry_expand.h"
#include "qmx_registry_multi_string.h"

#include <algorithm>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#define QMX_REGISTRY_FILE_SITE(szMethodName) QMX_SITE(L"CQMXRegistryFile", szMethodName)

namespace
{
const REGSAM kReadAccess = KEY_READ;
const REGSAM kWriteAccess = KEY_READ | KEY_WRITE;
const unsigned long kNoError = 0xFFFFFFFF;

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
    return text.find_first_of(L"\r\n") != std::wstring::npos;
}

// Whether a line that begins with the name would be read as a section header: the
// profile functions drop the blanks before a name, as they do before any line.
bool beginsSection(const std::wstring& name)
{
    for (const wchar_t wc : name)
    {
        // ^Z counts as a blank for them too.
        if (!iswspace(wc) && wc != 0x1A)
        {
            return wc == L'[';
        }
    }
    return false;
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

// The byte codes of REG_MULTI_SZ data: each string's units with its terminator, the
// strings joined by ",". The strings are those the multi-string class reads: each zero
// unit ends one, the walk stops at the last unit or a second zero in a row, and empty
// strings contribute nothing.
std::wstring multiStringCodes(std::vector<unsigned char> data)
{
    if (data.size() % 2 != 0)
    {
        data.push_back(0);
    }
    const unsigned short* pUnits = reinterpret_cast<const unsigned short*>(data.data());
    const unsigned long ulCount = static_cast<unsigned long>(data.size() / 2);
    std::wstring codes;
    unsigned long ulStart = 0;
    for (unsigned long i = 0; i < ulCount; ++i)
    {
        if (pUnits[i] != 0)
        {
            continue;
        }
        if (i != ulStart)
        {
            if (!codes.empty())
            {
                codes += L',';
            }
            appendByteCodes(codes, reinterpret_cast<const unsigned char*>(pUnits + ulStart),
                            (i + 1 - ulStart) * sizeof(unsigned short));
        }
        if (i + 1 == ulCount || pUnits[i + 1] == 0)
        {
            break;
        }
        ulStart = i + 1;
    }
    return codes;
}

// The data part of a value's line, after its tag and colon.
std::wstring lineData(const CValue& value, const std::wstring& text)
{
    switch (value.dwType)
    {
    case REG_DWORD:
    {
        // As the DWORD listing reads it: the first 4 bytes, 0 when there are fewer.
        DWORD dwValue = 0;
        unsigned long ulCount = sizeof(dwValue);
        const CQMXBuffer<unsigned char> data(value.data.data(), static_cast<unsigned long>(value.data.size()), 0);
        data.read(reinterpret_cast<unsigned char*>(&dwValue), 0, ulCount);
        return textOf(CQMXWCharString(dwValue, nsHex, 8, true));
    }
    case REG_SZ:
    case REG_EXPAND_SZ:
        return L"\"" + text + L"\"";
    case REG_MULTI_SZ:
        return multiStringCodes(value.data);
    default:
    {
        std::wstring codes;
        appendByteCodes(codes, value.data.data(), static_cast<unsigned long>(value.data.size()));
        if (value.data.size() % 2 != 0)
        {
            codes += L" 00";
        }
        return codes;
    }
    }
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

bool equalsIgnoringAsciiCase(const std::wstring& a, const std::wstring& b)
{
    return a.size() == b.size() &&
           CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

// Every named value of the key with its type and data, in the registry's order, as
// queryAllValues lists them but with one call for each value; false, with a record for an
// enumeration that fails, when the key cannot be read or has no named value.
bool readValues(HKEY hRootKey, const CQMXWCharString& szSubKey, std::vector<CValue>& values)
{
    qmx::CQMXRegKeyHandle key;
    if (RegOpenKeyExW(hRootKey, szSubKey.getText(), 0, kReadAccess, key.put()) != ERROR_SUCCESS)
    {
        key.release();  // the platform leaves no handle behind a failed open
        return false;
    }
    std::vector<wchar_t> name;
    std::vector<unsigned char> data;
    for (DWORD dwIndex = 0;;)
    {
        DWORD cchName = static_cast<DWORD>(name.size());
        DWORD cbData = static_cast<DWORD>(data.size());
        DWORD dwType = REG_NONE;
        LSTATUS lStatus = name.empty() ? ERROR_MORE_DATA
                                       : RegEnumValueW(key.get(), dwIndex, name.data(), &cchName, nullptr, &dwType,
                                                       data.data(), &cbData);
        if (lStatus == ERROR_MORE_DATA)
        {
            // Sized on the first value, and again whenever a value outgrew the sizes.
            DWORD cchMaxName = 0;
            DWORD cbMaxData = 0;
            lStatus = RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       &cchMaxName, &cbMaxData, nullptr, nullptr);
            if (lStatus == ERROR_SUCCESS)
            {
                name.resize(std::max<size_t>(name.size(), cchMaxName + 1) + 1);
                data.resize(std::max<size_t>(data.size() * 2, cbMaxData) + 1);
                continue;
            }
        }
        if (lStatus == ERROR_NO_MORE_ITEMS)
        {
            break;
        }
        if (lStatus != ERROR_SUCCESS)
        {
            CQMXRegEnumValueException(szSubKey.getText(), static_cast<unsigned long>(lStatus), QMX_HERE);
            return false;
        }
        // The unnamed default value has the empty name.
        if (cchName != 0)
        {
            values.push_back(CValue{ std::wstring(name.data(), cchName), dwType,
                                     std::vector<unsigned char>(data.begin(), data.begin() + cbData) });
        }
        ++dwIndex;
    }
    return !values.empty();
}

struct CLine
{
    std::wstring name;
    std::wstring value;
};

// One export into one file. The file holds what one profile write per line gives; a
// section that is new to the file is written with one section write instead, which gives
// the same lines as long as no two names in play could be taken for the same by the
// profile functions (they trim names and compare them without regard to case), so that
// shortcut is taken only while every section name in the file and all names of the
// section are plain.
class CExport
{
public:
    CExport(const CQMXWCharString& szFileName) : m_szFileName(szFileName)
    {
        CQMXStringList names;
        const bool bHasFile = GetFileAttributesW(szFileName.getText()) != INVALID_FILE_ATTRIBUTES;
        if (bHasFile && !CQMXIni(szFileName).getProfileSectionNames(names))
        {
            // A file whose sections cannot be listed might hold any of ours.
            m_bPlainSections = false;
        }
        qmx::forEachElement(names, [&](const CQMXWCharString& name) {
            noteSection(textOf(name));
            return true;
        });
    }

    void exportTree(HKEY hRootKey, const CQMXWCharString& szSubKey)
    {
        const std::wstring path = textOf(szSubKey);
        if (holdsLineBreak(path))
        {
            CQMXRegFileEntrySkippedWarning(szSubKey.getText(), nullptr, QMX_HERE);
            return;
        }
        std::wstring section = rootPrefix(hRootKey);
        if (!path.empty() && path.front() == L'\\')
        {
            section.pop_back();
        }
        section += path;
        writeSection(section, lines(hRootKey, szSubKey));

        CQMXRegistryNameList subKeys;
        CQMXRegistryKey(hRootKey, szSubKey, kReadAccess, false, 0).enumSubKeyNames(subKeys);
        qmx::forEachElement(subKeys, [&](const CQMXWCharString& name) {
            exportTree(hRootKey, szSubKey + CQMXWCharString(L"\\") + name);
            return true;
        });
    }

private:
    // The key's lines in file order. One enumeration serves all five groups: the listings
    // of the value classes would each query the whole key again, by names first.
    std::vector<CLine> lines(HKEY hRootKey, const CQMXWCharString& szSubKey) const
    {
        std::vector<CLine> result;
        std::vector<CValue> values;
        if (!readValues(hRootKey, szSubKey, values))
        {
            return result;
        }
        for (const CValueKind& kind : kValueKinds)
        {
            for (const CValue& value : values)
            {
                if (value.dwType != kind.dwType)
                {
                    continue;
                }
                // Text values as their listing gives them: the units up to the first zero.
                std::wstring text;
                if (kind.dwType == REG_SZ || kind.dwType == REG_EXPAND_SZ)
                {
                    const wchar_t* pText = reinterpret_cast<const wchar_t*>(value.data.data());
                    const size_t ulUnits = value.data.size() / 2;
                    text.assign(pText, std::find(pText, pText + ulUnits, L'\0'));
                    // An odd last byte is the low byte of one more unit.
                    if (value.data.size() % 2 != 0 && text.size() == ulUnits && value.data.back() != 0)
                    {
                        text += static_cast<wchar_t>(value.data.back());
                    }
                }
                if (holdsLineBreak(value.name) || value.name.find(L'=') != std::wstring::npos ||
                    beginsSection(value.name) || holdsLineBreak(text))
                {
                    CQMXRegFileEntrySkippedWarning(szSubKey.getText(), value.name.c_str(), QMX_HERE);
                    continue;
                }
                result.push_back(CLine{ value.name, std::wstring(kind.szTag) + L":" + lineData(value, text) });
            }
        }
        return result;
    }

    void writeSection(const std::wstring& section, const std::vector<CLine>& lines)
    {
        if (lines.empty())
        {
            return;
        }
        const bool bNewSection = isNewPlainSection(section);
        noteSection(section);
        const CQMXWCharString szSection = stringOf(section);
        size_t ulWritten = 0;
        if (bNewSection && lines.size() > 1 && allPlain(lines))
        {
            // A new file is made by the profile class with the first line, so that it is
            // Unicode; then the whole section is written at once.
            if (GetFileAttributesW(m_szFileName.getText()) == INVALID_FILE_ATTRIBUTES)
            {
                writeLine(szSection, lines.front());
                ulWritten = 1;
            }
            std::wstring block;
            for (const CLine& line : lines)
            {
                block += line.name + L"=" + line.value;
                block += L'\0';
            }
            block += L'\0';
            if (WritePrivateProfileSectionW(section.c_str(), block.c_str(), m_szFileName.getText()))
            {
                return;
            }
            // The lines one by one instead, which report what fails.
        }
        for (size_t i = ulWritten; i < lines.size(); ++i)
        {
            writeLine(szSection, lines[i]);
        }
    }

    void writeLine(const CQMXWCharString& szSection, const CLine& line) const
    {
        CQMXIni(m_szFileName).setProfileString(szSection, stringOf(line.name), stringOf(line.value));
    }

    static bool allPlain(const std::vector<CLine>& lines)
    {
        for (const CLine& line : lines)
        {
            if (!isPlainName(line.name))
            {
                return false;
            }
        }
        return true;
    }

    bool isNewPlainSection(const std::wstring& section) const
    {
        if (!m_bPlainSections || !isPlainName(section))
        {
            return false;
        }
        for (const std::wstring& known : m_sections)
        {
            if (equalsIgnoringAsciiCase(known, section))
            {
                return false;
            }
        }
        return true;
    }

    void noteSection(const std::wstring& section)
    {
        m_bPlainSections = m_bPlainSections && isPlainName(section);
        m_sections.push_back(section);
    }

    const CQMXWCharString& m_szFileName;
    std::vector<std::wstring> m_sections;  // in the file, or written by this export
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
        bytes = stringOf(codes).getBufferFromAsciiCodeString();
    }
    if (bytes.getSize() % 2 != 0)
    {
        bytes.resize(bytes.getSize() + 1);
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
        const std::wstring token = data.substr(ulStart, ulComma - ulStart);
        list.add(CQMXWCharString(evenBytes(token).toWordBuffer()), list.getCount());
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

// False for a line without "=" before its first ":", with an unknown tag or with a DWORD
// that is not hexadecimal.
bool parseLine(const std::wstring& line, CParsedLine& parsed)
{
    const size_t ulEquals = line.find(L'=');
    const size_t ulColon = line.find(L':');
    if (ulEquals == std::wstring::npos || ulColon == std::wstring::npos || ulColon < ulEquals)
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

template <typename TValue>
TValue valueObject(HKEY hRootKey, const CQMXWCharString& szPath, const std::wstring& name)
{
    return TValue(hRootKey, szPath, stringOf(name), kWriteAccess, true, 0);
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
        qmx::forEachElement(strings, [&](const CQMXWCharString& text) {
            if (text.getLength() != 0)
            {
                appendUnits(text);
            }
            return true;
        });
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

// Writes a parsed line through the value class of its type.
void writeThroughValueClass(HKEY hRootKey, const CQMXWCharString& szPath, const CParsedLine& line)
{
    switch (line.dwType)
    {
    case REG_DWORD:
        valueObject<CQMXRegistryDword>(hRootKey, szPath, line.name).setValue(line.ulValue, false);
        break;
    case REG_SZ:
        valueObject<CQMXRegistryString>(hRootKey, szPath, line.name).setValue(line.szText, false);
        break;
    case REG_BINARY:
        valueObject<CQMXRegistryBinary>(hRootKey, szPath, line.name).setValue(line.bytes, false);
        break;
    case REG_MULTI_SZ:
        valueObject<CQMXRegistryMultiString>(hRootKey, szPath, line.name).setValue(line.strings, false);
        break;
    default:
        valueObject<CQMXRegistryStringExpand>(hRootKey, szPath, line.name).setValue(line.szText, false);
        break;
    }
}

// Writes a parsed line into the section's open key as its value class would store it. A
// line the class refuses, or a write that fails, goes through the class, which reports it.
void importLine(HKEY hRootKey, const CQMXWCharString& szPath, HKEY hSectionKey, const CParsedLine& line)
{
    std::vector<unsigned char> bytes;
    if (hSectionKey != nullptr && storedBytes(line, bytes) &&
        RegSetValueExW(hSectionKey, line.name.empty() ? nullptr : line.name.c_str(), 0, line.dwType, bytes.data(),
                       static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS)
    {
        return;
    }
    writeThroughValueClass(hRootKey, szPath, line);
}

// Calls fn(root, path, section's lines) for each section of the file, in file order; a
// section that cannot be read gives an empty list.
template <typename Fn>
bool forEachSection(const CQMXWCharString& szFileName, Fn&& fn)
{
    CQMXIni ini(szFileName);
    CQMXStringList sections;
    if (!ini.getProfileSectionNames(sections))
    {
        return true;
    }
    return qmx::forEachElement(sections, [&](const CQMXWCharString& szSection) {
        const std::wstring section = textOf(szSection);
        const size_t ulBackslash = section.find(L'\\');
        const std::wstring rootName = ulBackslash != std::wstring::npos ? section.substr(0, ulBackslash) : std::wstring();
        std::wstring path = section;
        const size_t ulRoot = path.find(rootName + L"\\");
        if (ulRoot != std::wstring::npos)
        {
            path.erase(ulRoot, rootName.size() + 1);
        }
        CQMXStringList lines;
        ini.getProfileSection(szSection, lines);
        return fn(rootOf(rootName), stringOf(path), lines);
    });
}
}

CQMXRegistryFile::CQMXRegistryFile(const CQMXWCharString& szFileName)
    : m_szRegistryFileName(szFileName)
{
}

bool CQMXRegistryFile::exportKey(HKEY hRootKey, const CQMXWCharString& szSubKey, bool bDeleteExisting)
{
    return qmx::guarded(QMX_REGISTRY_FILE_SITE(L"exportKey"), false, [&] {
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
        CExport(m_szRegistryFileName).exportTree(hRootKey, szSubKey);
        return true;
    });
}

bool CQMXRegistryFile::importFile()
{
    return qmx::guarded(QMX_REGISTRY_FILE_SITE(L"importFile"), false, [&] {
        return forEachSection(m_szRegistryFileName, [&](HKEY hRootKey, const CQMXWCharString& szPath,
                                                        CQMXStringList& lines) {
            // Open for the whole section, so that the key exists even without usable lines.
            CQMXRegistryKey key(hRootKey, szPath, kWriteAccess, true, 0);
            qmx::CQMXRegKeyHandle sectionKey;
            if (!key.open() || RegOpenKeyExW(hRootKey, szPath.getText(), 0, kWriteAccess, sectionKey.put()) !=
                                   ERROR_SUCCESS)
            {
                sectionKey.release();  // the platform leaves no handle behind a failed open
            }
            return qmx::forEachElement(lines, [&](const CQMXWCharString& line) {
                CParsedLine parsed;
                if (parseLine(textOf(line), parsed))
                {
                    importLine(hRootKey, szPath, sectionKey.get(), parsed);
                }
                return true;
            });
        });
    });
}

bool CQMXRegistryFile::readFile(CQMXRegistryFileEntryList& entries)
{
    return qmx::guarded(QMX_REGISTRY_FILE_SITE(L"readFile"), false, [&] {
        entries.clear();
        return forEachSection(m_szRegistryFileName, [&](HKEY hRootKey, const CQMXWCharString& szPath,
                                                        CQMXStringList& lines) {
            if (!entries.add(CQMXRegistryFileEntry(hRootKey, szPath, false, CQMXWCharString(), REG_NONE,
                                                   CQMXBuffer<unsigned char>()),
                             entries.getCount()))
            {
                return false;
            }
            return qmx::forEachElement(lines, [&](const CQMXWCharString& line) {
                CParsedLine parsed;
                std::vector<unsigned char> bytes;
                if (!parseLine(textOf(line), parsed) || !storedBytes(parsed, bytes))
                {
                    return true;
                }
                const CQMXBuffer<unsigned char> data(bytes.data(), static_cast<unsigned long>(bytes.size()), 0);
                return entries.add(CQMXRegistryFileEntry(hRootKey, szPath, true, stringOf(parsed.name),
                                                         parsed.dwType, data),
                                   entries.getCount());
            });
        });
    });
}

CQMXRegFileEntrySkippedWarning::CQMXRegFileEntrySkippedWarning(const wchar_t* szSubKey, const wchar_t* szValueName,
                                                               const wchar_t* szSourceFile, unsigned long ulLine)
    : CQMXLogWarning(szValueName != nullptr
                         ? L"Registry value not exported, the text file cannot carry it ( \"%s\\%s\" )"
                         : L"Registry key not exported, its name holds a line break ( \"%s\" )",
                     kNoError, PassFail, L"CQMXRegistryFile", L"exportKey", szSourceFile, ulLine, OutputText, false)
{
    formatMessage(orUnknown(szSubKey), szValueName);
    honourWriteNow(true);
}
