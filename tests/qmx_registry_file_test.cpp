#include "qmx_test_registry.h"

#include <algorithm>
#include <functional>
#include <map>
#include <random>

// Values compare by presence, type and bytes (RawValue is global, so these are too).
inline bool operator==(const RawValue& a, const RawValue& b)
{
    return a.bExists == b.bExists && a.dwType == b.dwType && a.data == b.data;
}

inline void PrintTo(const RawValue& value, std::ostream* os)
{
    *os << "type " << value.dwType << ", " << value.data.size() << " bytes";
}

namespace
{
using Lines = std::vector<std::wstring>;

const std::wstring kBase = L"Software\\QmxFileTest";
const wchar_t kQuote[] = L"\"";

// Every value of a key, by name, and every key of a tree, by path below the tree's root.
using KeyValues = std::map<std::wstring, RawValue>;
using Tree = std::map<std::wstring, KeyValues>;

// The values and subkeys of root\path, read with the platform's calls.
void readTree(HKEY hRoot, const std::wstring& path, const std::wstring& relative, Tree& tree)
{
    qmx::CQMXRegKeyHandle key;
    if (RegOpenKeyExW(hRoot, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
    {
        return;
    }
    KeyValues& values = tree[relative];
    for (DWORD i = 0;; ++i)
    {
        wchar_t szName[16384];
        DWORD cchName = 16384;
        DWORD dwType = 0;
        DWORD cbData = 0;
        if (RegEnumValueW(key.get(), i, szName, &cchName, nullptr, &dwType, nullptr, &cbData) != ERROR_SUCCESS)
        {
            break;
        }
        RawValue value;
        value.data.resize(cbData);
        cchName = 16384;
        value.bExists = RegEnumValueW(key.get(), i, szName, &cchName, nullptr, &value.dwType, value.data.data(),
                                      &cbData) == ERROR_SUCCESS;
        values[szName] = value;
    }
    for (DWORD i = 0;; ++i)
    {
        wchar_t szName[256];
        DWORD cchName = 256;
        if (RegEnumKeyExW(key.get(), i, szName, &cchName, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        {
            break;
        }
        readTree(hRoot, path + L"\\" + szName, relative + L"\\" + szName, tree);
    }
}

Tree treeOf(const std::wstring& path, HKEY hRoot = HKEY_CURRENT_USER)
{
    Tree tree;
    readTree(hRoot, path, L"", tree);
    return tree;
}

RawValue raw(DWORD dwType, const ByteVector& data)
{
    return RawValue{ true, dwType, data };
}

ByteVector multiBytes(const std::vector<std::wstring>& strings)
{
    ByteVector data;
    for (const std::wstring& s : strings)
    {
        const ByteVector bytes = textBytes(s);
        data.insert(data.end(), bytes.begin(), bytes.end());
    }
    data.push_back(0);
    data.push_back(0);
    return data;
}

bool rawKeyExistsBelow(HKEY hRoot, const std::wstring& path)
{
    qmx::CQMXRegKeyHandle key;
    return RegOpenKeyExW(hRoot, path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

// Writes a file of the given bytes.
void writeFileBytes(const std::wstring& path, const std::string& bytes)
{
    qmx::CQMXFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(file.valid());
    DWORD cbWritten = 0;
    ASSERT_TRUE(WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &cbWritten, nullptr));
}

// A UTF-16LE file with a byte-order mark holding the lines, each ended by CR LF.
void writeUnicodeFile(const std::wstring& path, const Lines& lines)
{
    std::wstring text;
    for (const std::wstring& line : lines)
    {
        text += line + L"\r\n";
    }
    writeFileBytes(path, "\xFF\xFE" + std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2));
}

std::string fileBytes(const std::wstring& path)
{
    std::string bytes;
    qmx::CQMXFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                         nullptr));
    char buffer[65536];
    DWORD cbRead = 0;
    while (file && ReadFile(file.get(), buffer, sizeof(buffer), &cbRead, nullptr) && cbRead > 0)
    {
        bytes.append(buffer, cbRead);
    }
    return bytes;
}

class RegistryFileTest : public RegistryTest
{
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        m_file = m_temp.file(L"export.ini");
    }

    bool exportKey(const std::wstring& path, bool bDeleteExisting = true, HKEY hRoot = HKEY_CURRENT_USER)
    {
        return CQMXRegistryFile(CQMXWCharString(m_file.c_str()))
            .exportKey(hRoot, CQMXWCharString(path.c_str()), bDeleteExisting);
    }
    bool importFile() { return CQMXRegistryFile(CQMXWCharString(m_file.c_str())).importFile(); }
    Lines fileLines() const { return readTestLogFile(m_file).lines; }

    static std::wstring skippedValueLine(const std::wstring& path, const std::wstring& name)
    {
        return recordLine(L"WARNING", L"CQMXRegistryFile::exportKey",
                          L"Registry value not exported, the text file cannot carry it ( \"" + path + L"\\" + name +
                              L"\" )",
                          L"", L"qmx_registry_file.cpp");
    }

    std::wstring m_file;
};

// HKEY_CURRENT_USER\<base>\Demo as the worked example describes it.
void makeDemo(const std::wstring& path)
{
    rawSetValue(path, L"Level", REG_DWORD, dwordBytes(27));
    rawSetValue(path, L"Title", REG_SZ, textBytes(L"Hello"));
    rawSetValue(path, L"Items", REG_MULTI_SZ, multiBytes({ L"AB", L"C" }));
    rawSetValue(path, L"Blob", REG_BINARY, { 1, 2, 3 });
    rawSetValue(path + L"\\Child", L"X", REG_DWORD, dwordBytes(1));
}

const Lines kDemoLines = {
    L"[HKEY_CURRENT_USER\\" + kBase + L"\\Demo]",
    L"Level=REG_DWORD:0x0000001B",
    std::wstring(L"Title=REG_SZ:") + kQuote + L"Hello" + kQuote,
    L"Items=REG_SZ_MULTI:41 00 42 00 00 00,43 00 00 00",
    L"Blob=REG_BINARY:01 02 03 00",
    L"[HKEY_CURRENT_USER\\" + kBase + L"\\Demo\\Child]",
    L"X=REG_DWORD:0x00000001",
};

TEST_F(RegistryFileTest, TheWorkedExampleIsWrittenLineByLineAndReadBack)
{
    const std::wstring demo = kBase + L"\\Demo";
    makeDemo(demo);
    ASSERT_TRUE(exportKey(demo));
    const TestLogFile file = readTestLogFile(m_file);
    EXPECT_TRUE(file.bByteOrderMark);
    EXPECT_EQ(kDemoLines, file.lines);
    EXPECT_EQ(Lines(), newLogLines());

    ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CURRENT_USER, kBase.c_str()));
    EXPECT_TRUE(importFile());
    const Tree expected = {
        { L"",
          { { L"Level", raw(REG_DWORD, dwordBytes(27)) },
            { L"Title", raw(REG_SZ, textBytes(L"Hello")) },
            { L"Items", raw(REG_MULTI_SZ, multiBytes({ L"AB", L"C" })) },
            // The padding byte stays.
            { L"Blob", raw(REG_BINARY, { 1, 2, 3, 0 }) } } },
        { L"\\Child", { { L"X", raw(REG_DWORD, dwordBytes(1)) } } },
    };
    EXPECT_EQ(expected, treeOf(demo));
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(RegistryFileTest, TheKeyHandsItsTextFormatsToTheFile)
{
    const std::wstring demo = kBase + L"\\Demo";
    makeDemo(demo);
    const Tree before = treeOf(demo);
    CQMXRegistryKey key(HKEY_CURRENT_USER, CQMXWCharString(demo.c_str()), KEY_READ, false, 0);
    ASSERT_TRUE(key.exportKey(CQMXWCharString(m_file.c_str()), 8, true));
    EXPECT_FALSE(key.isOpen());
    EXPECT_EQ(kDemoLines, fileLines());

    // The import writes the keys the file names, whatever key the object describes.
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CURRENT_USER, kBase.c_str()));
    CQMXRegistryKey other(HKEY_LOCAL_MACHINE, CQMXWCharString(L"Software\\Elsewhere"), KEY_READ, false, 0);
    EXPECT_TRUE(other.importKey(CQMXWCharString(m_file.c_str()), 16));
    EXPECT_FALSE(rawKeyExistsBelow(HKEY_LOCAL_MACHINE, L"Software\\Elsewhere"));
    Tree after = treeOf(demo);
    EXPECT_EQ(RawValue(raw(REG_BINARY, { 1, 2, 3, 0 })), after[L""][L"Blob"]);
    after[L""][L"Blob"] = before.at(L"").at(L"Blob");
    EXPECT_EQ(before, after);
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(RegistryFileTest, WhatTheExportWritesForEachKindOfKey)
{
    struct Case
    {
        const char* name;
        std::function<void(const std::wstring&)> build;
        Lines lines;  // after the section header of the key itself, when it has one
        bool bSection;
    };
    const Case cases[] = {
        { "the default value and other types are left out",
          [](const std::wstring& p) {
              rawSetValue(p, nullptr, REG_SZ, textBytes(L"default"));
              rawSetValue(p, L"q", REG_QWORD, ByteVector(8, 1));
              rawSetValue(p, L"n", REG_NONE, { 1 });
              rawSetValue(p, L"d", REG_DWORD, dwordBytes(0xABCDEF12));
          },
          { L"d=REG_DWORD:0xABCDEF12" }, true },
        { "only the default value: no section", [](const std::wstring& p) { rawSetValue(p, nullptr, REG_DWORD, dwordBytes(1)); },
          {}, false },
        { "an empty multi-string list and 0 binary bytes",
          [](const std::wstring& p) {
              rawSetValue(p, L"m", REG_MULTI_SZ, {});
              rawSetValue(p, L"b", REG_BINARY, {});
          },
          { L"m=REG_SZ_MULTI:", L"b=REG_BINARY:" }, true },
        { "an empty string ends a list as it is read",
          [](const std::wstring& p) { rawSetValue(p, L"m", REG_MULTI_SZ, multiBytes({ L"A", L"", L"B" })); },
          { L"m=REG_SZ_MULTI:41 00 00 00" }, true },
        { "groups by type, in order",
          [](const std::wstring& p) {
              rawSetValue(p, L"a", REG_BINARY, { 0xFF });
              rawSetValue(p, L"b", REG_MULTI_SZ, multiBytes({ L"z" }));
              rawSetValue(p, L"c", REG_EXPAND_SZ, textBytes(L"%TEMP%"));
              rawSetValue(p, L"d", REG_SZ, textBytes(L"text \"quoted\" ]"));
              rawSetValue(p, L"e", REG_DWORD, dwordBytes(0));
          },
          { L"e=REG_DWORD:0x00000000", L"d=REG_SZ:\"text \"quoted\" ]\"", L"c=REG_SZ_EXPAND:\"%TEMP%\"",
            L"b=REG_SZ_MULTI:7A 00 00 00", L"a=REG_BINARY:FF 00" },
          true },
        { "an empty text and a text stored without its terminator",
          [](const std::wstring& p) {
              rawSetValue(p, L"e", REG_SZ, {});
              rawSetValue(p, L"t", REG_SZ, textBytes(L"ab", false));
          },
          { L"e=REG_SZ:\"\"", L"t=REG_SZ:\"ab\"" }, true },
        { "non-ASCII names and texts", [](const std::wstring& p) { rawSetValue(p, L"Gr\u00FC\u00DFe", REG_SZ, textBytes(L"\u0416\u4E2D\U0001F600")); },
          { L"Gr\u00FC\u00DFe=REG_SZ:\"\u0416\u4E2D\U0001F600\"" }, true },
    };
    int iCase = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::wstring path = kBase + L"\\case" + std::to_wstring(++iCase);
        c.build(path);
        ASSERT_TRUE(exportKey(path));
        Lines expected;
        if (c.bSection)
        {
            expected.push_back(L"[HKEY_CURRENT_USER\\" + path + L"]");
            expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        }
        EXPECT_EQ(expected, fileLines());
        EXPECT_EQ(Lines(), newLogLines());
    }
}

TEST_F(RegistryFileTest, KeysWithoutValuesGiveNoSectionAndAMissingKeyWritesNothing)
{
    rawSetValue(kBase + L"\\top\\mid\\leaf", L"v", REG_DWORD, dwordBytes(2));
    rawCreateKey(kBase + L"\\top\\empty");
    ASSERT_TRUE(exportKey(kBase + L"\\top"));
    EXPECT_EQ((Lines{ L"[HKEY_CURRENT_USER\\" + kBase + L"\\top\\mid\\leaf]", L"v=REG_DWORD:0x00000002" }),
              fileLines());

    // On import the leaf's path is created as a whole; the empty key is not.
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CURRENT_USER, kBase.c_str()));
    EXPECT_TRUE(importFile());
    EXPECT_EQ(RawValue(raw(REG_DWORD, dwordBytes(2))), rawGetValue(kBase + L"\\top\\mid\\leaf", L"v"));
    EXPECT_FALSE(rawKeyExists(kBase + L"\\top\\empty"));

    EXPECT_TRUE(exportKey(kBase + L"\\missing"));
    EXPECT_FALSE(testFileExists(m_file));
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(RegistryFileTest, SectionNamesFollowTheRoot)
{
    rawSetValue(kBase, L"v", REG_DWORD, dwordBytes(3));
    qmx::CQMXRegKeyHandle software;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, software.put()));
    {
        qmx::CQMXRegKeyHandle machine;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, kBase.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, machine.put(), nullptr));
        const DWORD dwValue = 4;
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(machine.get(), L"w", 0, REG_DWORD,
                                                reinterpret_cast<const BYTE*>(&dwValue), sizeof(dwValue)));
    }
    struct Case
    {
        const char* name;
        HKEY hRoot;
        std::wstring path;
        std::wstring section;
    };
    const std::wstring below = kBase.substr(std::wstring(L"Software\\").size());
    const Case cases[] = {
        { "current user", HKEY_CURRENT_USER, kBase, L"HKEY_CURRENT_USER\\" + kBase },
        { "local machine", HKEY_LOCAL_MACHINE, kBase, L"HKEY_LOCAL_MACHINE\\" + kBase },
        { "any other handle is named as the current user", software.get(), below, L"HKEY_CURRENT_USER\\" + below },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(exportKey(c.path, true, c.hRoot));
        const Lines lines = fileLines();
        ASSERT_EQ(2u, lines.size());
        EXPECT_EQ(L"[" + c.section + L"]", lines[0]);
    }
}

TEST_F(RegistryFileTest, AnExistingFileIsUpdatedInPlace)
{
    const std::wstring path = kBase + L"\\Demo";
    const std::wstring section = L"[HKEY_CURRENT_USER\\" + path + L"]";
    writeUnicodeFile(m_file, { L"[Other]", L"keep=1", section, L"; a comment", L"Level=old", L"Mine=stays", L"[Last]",
                               L"x=y" });
    rawSetValue(path, L"Level", REG_DWORD, dwordBytes(27));
    rawSetValue(path, L"Title", REG_SZ, textBytes(L"Hello"));
    rawSetValue(path + L"\\Child", L"X", REG_DWORD, dwordBytes(1));
    ASSERT_TRUE(exportKey(path, false));
    EXPECT_EQ((Lines{ L"[Other]", L"keep=1", section, L"; a comment", L"Level=REG_DWORD:0x0000001B", L"Mine=stays",
                      L"Title=REG_SZ:\"Hello\"", L"[Last]", L"x=y", L"[HKEY_CURRENT_USER\\" + path + L"\\Child]",
                      L"X=REG_DWORD:0x00000001" }),
              fileLines());

    // With bDeleteExisting the old lines go.
    ASSERT_TRUE(exportKey(path, true));
    EXPECT_EQ((Lines{ section, L"Level=REG_DWORD:0x0000001B", L"Title=REG_SZ:\"Hello\"",
                      L"[HKEY_CURRENT_USER\\" + path + L"\\Child]", L"X=REG_DWORD:0x00000001" }),
              fileLines());
}

TEST_F(RegistryFileTest, MissingFoldersOfTheFileNameAreCreated)
{
    rawSetValue(kBase, L"v", REG_DWORD, dwordBytes(5));
    m_file = m_temp.file(L"a\\b\\export.ini");
    ASSERT_TRUE(exportKey(kBase));
    EXPECT_EQ((Lines{ L"[HKEY_CURRENT_USER\\" + kBase + L"]", L"v=REG_DWORD:0x00000005" }), fileLines());
}

// Writes a file of the lines the per-line profile writes give: the result the export
// must reproduce exactly, however it reaches it.
void writeLineByLine(const std::wstring& file, const std::vector<std::pair<std::wstring, Lines>>& sections)
{
    for (const auto& section : sections)
    {
        for (const std::wstring& line : section.second)
        {
            const size_t ulEquals = line.find(L'=');
            CQMXIni(CQMXWCharString(file.c_str()))
                .setProfileString(CQMXWCharString(section.first.c_str()),
                                  CQMXWCharString(line.substr(0, ulEquals).c_str()),
                                  CQMXWCharString(line.substr(ulEquals + 1).c_str()));
        }
    }
}

TEST_F(RegistryFileTest, TheFileIsExactlyWhatOneProfileWritePerLineGives)
{
    struct Case
    {
        const char* name;
        Lines existing;  // the file before the export; none when empty
        std::vector<std::pair<std::wstring, std::wstring>> values;  // DWORD values of the key, in order
    };
    const std::wstring section = L"HKEY_CURRENT_USER\\" + kBase + L"\\k";
    std::wstring lowerCase = section;
    std::transform(lowerCase.begin(), lowerCase.end(), lowerCase.begin(), towlower);
    const Case cases[] = {
        { "a new file", {}, { { L"a", L"1" }, { L"b b", L"2" }, { L"C", L"3" } } },
        { "names the profile functions trim or fold", {},
          { { L" a", L"1" }, { L"a", L"2" }, { L"a ", L"3" }, { L"\u00C4", L"4" }, { L"\u00E4x", L"5" } } },
        { "a file with other sections", { L"[x]", L"y=1" }, { { L"a", L"1" }, { L"b", L"2" } } },
        { "a file that has the section in another case", { L"[" + lowerCase + L"]", L"; note", L"B=old" },
          { { L"a", L"1" }, { L"b", L"2" } } },
        { "a file that has a section with a non-ASCII name", { L"[\u212A]", L"y=1" }, { { L"a", L"1" }, { L"b", L"2" } } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RegDeleteTreeW(HKEY_CURRENT_USER, kBase.c_str());
        Lines lines;
        for (const auto& value : c.values)
        {
            rawSetValue(kBase + L"\\k", value.first.c_str(), REG_DWORD, dwordBytes(std::stoul(value.second)));
        }
        // The registry's enumeration order decides the order of the lines.
        CQMXRegistryValentList valents;
        ASSERT_TRUE(CQMXRegistryKey(HKEY_CURRENT_USER, CQMXWCharString((kBase + L"\\k").c_str()), KEY_READ, false, 0)
                        .queryAllValues(valents));
        qmx::forEachElement(valents, [&](const CQMXRegistryValent& valent) {
            DWORD dwValue = 0;
            memcpy(&dwValue, valent.m_data.getBuffer(), sizeof(dwValue));
            lines.push_back(valent.m_szName.getText() +
                            formattedText(L"=REG_DWORD:0x%08X", static_cast<unsigned>(dwValue)));
            return true;
        });
        // A subkey of plain names follows, so that a section after this one is compared too.
        rawSetValue(kBase + L"\\k\\sub", L"s", REG_DWORD, dwordBytes(9));

        const std::wstring reference = m_temp.file(L"reference.ini");
        DeleteFileW(reference.c_str());
        DeleteFileW(m_file.c_str());
        if (!c.existing.empty())
        {
            writeUnicodeFile(reference, c.existing);
            writeUnicodeFile(m_file, c.existing);
        }
        writeLineByLine(reference, { { section, lines }, { section + L"\\sub", { L"s=REG_DWORD:0x00000009" } } });
        ASSERT_TRUE(exportKey(kBase + L"\\k", false));
        EXPECT_EQ(fileBytes(reference), fileBytes(m_file));
        EXPECT_EQ(readTestLogFile(reference).lines, fileLines());
    }
}

TEST_F(RegistryFileTest, ValuesTheFileCannotCarryBackAreNotExported)
{
    const std::wstring user = kBase + L"\\User";
    const std::wstring injected = L"x\r\n[HKEY_LOCAL_MACHINE\\Software\\Anything]\r\nv=REG_DWORD:0x00000001";
    rawSetValue(user, L"text", REG_SZ, textBytes(injected));
    rawSetValue(user, L"expand", REG_EXPAND_SZ, textBytes(L"%A%\n%B%"));
    rawSetValue(user, L"line\nbreak", REG_DWORD, dwordBytes(1));
    rawSetValue(user, L"a=b", REG_DWORD, dwordBytes(1));
    rawSetValue(user, L"[HKEY_LOCAL_MACHINE\\Software\\Target", REG_SZ, textBytes(L"]"));
    rawSetValue(user, L" \t[x", REG_DWORD, dwordBytes(1));
    // Encoded data carries line breaks safely.
    rawSetValue(user, L"multi", REG_MULTI_SZ, multiBytes({ injected }));
    rawSetValue(user, L"kept", REG_SZ, textBytes(L"[not a header]"));
    rawSetValue(user + L"\\bad\r\n[HKEY_LOCAL_MACHINE\\Software\\Key", L"v", REG_DWORD, dwordBytes(1));
    rawSetValue(user + L"\\bad\r\n[HKEY_LOCAL_MACHINE\\Software\\Key\\below", L"v", REG_DWORD, dwordBytes(1));

    ASSERT_TRUE(exportKey(user));
    const Lines lines = fileLines();
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(L"[HKEY_CURRENT_USER\\" + user + L"]", lines[0]);
    EXPECT_EQ(L"kept=REG_SZ:\"[not a header]\"", lines[1]);
    EXPECT_EQ(0u, lines[2].find(L"multi=REG_SZ_MULTI:78 00 0D 00 0A 00 5B 00 "));
    // Records whose names hold a line break span two lines of the log, so those two
    // are counted; the others are compared whole.
    const Lines warnings = newLogLines();
    for (const wchar_t* szName : { L"text", L"expand", L"a=b", L"[HKEY_LOCAL_MACHINE\\Software\\Target", L" \t[x" })
    {
        EXPECT_NE(warnings.end(), std::find(warnings.begin(), warnings.end(), skippedValueLine(user, szName))) << szName;
    }
    EXPECT_EQ(7, std::count_if(warnings.begin(), warnings.end(),
                               [](const std::wstring& line) { return line.find(L"<WARNING>") == 0; }));
    EXPECT_NE(warnings.end(), std::find_if(warnings.begin(), warnings.end(), [&](const std::wstring& line) {
                  return line == L"<WARNING> <" + testModuleName() +
                                     L"> <CQMXRegistryFile::exportKey> \"Registry key not exported, its name holds a "
                                     L"line break ( \"" + user + L"\\bad";
              }));

    ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CURRENT_USER, user.c_str()));
    EXPECT_TRUE(importFile());
    EXPECT_FALSE(rawKeyExistsBelow(HKEY_LOCAL_MACHINE, L"Software\\Anything"));
    EXPECT_FALSE(rawKeyExistsBelow(HKEY_LOCAL_MACHINE, L"Software\\Key"));
    Tree machine = treeOf(L"Software", HKEY_LOCAL_MACHINE);
    for (const auto& key : machine)
    {
        EXPECT_EQ(std::wstring::npos, key.first.find(L"Target")) << "a key below HKEY_LOCAL_MACHINE\\Software";
    }
    EXPECT_EQ((Tree{ { L"", { { L"kept", raw(REG_SZ, textBytes(L"[not a header]")) },
                              { L"multi", raw(REG_MULTI_SZ, multiBytes({ injected })) } } } }),
              treeOf(user));
}

TEST_F(RegistryFileTest, ANameThatBeginsWithABracketWouldOpenASectionOfItsOwn)
{
    // Why such names are not exported: the lines a user's key would give put the values
    // after it into a key below another root.
    writeUnicodeFile(m_file, { L"[HKEY_CURRENT_USER\\" + kBase + L"]", L"[HKEY_LOCAL_MACHINE\\Software\\Target=REG_SZ:\"]\"",
                               L"v=REG_DWORD:0x00000001" });
    EXPECT_TRUE(importFile());
    qmx::CQMXRegKeyHandle key;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Target=REG_SZ:\"", 0, KEY_READ, key.put()));
    DWORD dwValue = 0;
    DWORD cbData = sizeof(dwValue);
    EXPECT_EQ(ERROR_SUCCESS,
              RegQueryValueExW(key.get(), L"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&dwValue), &cbData));
    EXPECT_EQ(1u, dwValue);
}

TEST_F(RegistryFileTest, ImportReadsEachLineByItsTag)
{
    const std::wstring path = kBase + L"\\Import";
    const std::wstring section = L"[HKEY_CURRENT_USER\\" + path + L"]";
    writeUnicodeFile(m_file, {
                                 section,
                                 L"dword=REG_DWORD:0x0000001B",
                                 L"short=REG_DWORD:1Ah",
                                 L"bad=REG_DWORD:xyz",
                                 L"quotes=REG_SZ:xabcx",
                                 L"empty=REG_SZ:\"\"",
                                 L"one=REG_SZ:q",
                                 L"expand=REG_SZ_EXPAND:\"%A%\\x\"",
                                 L"noPercent=REG_SZ_EXPAND:\"plain\"",
                                 L"multi=REG_SZ_MULTI:41 00 00 00,,42 00 43",
                                 L"emptyMulti=REG_SZ_MULTI:",
                                 L"odd=REG_BINARY:01 02 03",
                                 L"noBytes=REG_BINARY:",
                                 L"other=REG_QWORD:01",
                                 L"lower=reg_dword:0x1",
                                 L"a:b=REG_DWORD:0x1",
                                 L"no equals sign",
                                 L"text=REG_SZ:\"\u0416\u4E2D\"",
                             });
    // readFile lists, without writing, the section's key and what the import stores.
    CQMXRegistryFileEntryList entries;
    ASSERT_TRUE(CQMXRegistryFile(CQMXWCharString(m_file.c_str())).readFile(entries));
    EXPECT_FALSE(rawKeyExists(path));
    std::vector<CQMXRegistryFileEntry> listed;
    qmx::forEachElement(entries, [&](const CQMXRegistryFileEntry& entry) {
        listed.push_back(entry);
        return true;
    });
    ASSERT_EQ(12u, listed.size());
    EXPECT_FALSE(listed[0].m_bValue);
    EXPECT_EQ(CQMXWCharString(path.c_str()), listed[0].m_szSubKey);
    EXPECT_TRUE(importFile());
    Tree fromList;
    for (size_t i = 1; i < listed.size(); ++i)
    {
        EXPECT_EQ(HKEY_CURRENT_USER, listed[i].m_hRootKey);
        fromList[L""][listed[i].m_szValueName.getText()] = raw(listed[i].m_dwType, bytesOf(listed[i].m_data));
    }
    const Tree expected = {
        { L"",
          { { L"dword", raw(REG_DWORD, dwordBytes(27)) },
            { L"short", raw(REG_DWORD, dwordBytes(26)) },
            { L"quotes", raw(REG_SZ, textBytes(L"abc")) },
            { L"empty", raw(REG_SZ, {}) },
            { L"one", raw(REG_SZ, {}) },
            { L"expand", raw(REG_EXPAND_SZ, textBytes(L"%A%\\x")) },
            { L"multi", raw(REG_MULTI_SZ, multiBytes({ L"A", L"BC" })) },
            { L"emptyMulti", raw(REG_MULTI_SZ, {}) },
            { L"odd", raw(REG_BINARY, { 1, 2, 3, 0 }) },
            { L"noBytes", raw(REG_BINARY, {}) },
            { L"text", raw(REG_SZ, textBytes(L"\u0416\u4E2D")) } } },
    };
    EXPECT_EQ(expected, treeOf(path));
    EXPECT_EQ(expected, fromList);
    // The expandable text without "%" is refused by the value class.
    const Lines log = newLogLines();
    EXPECT_NE(log.end(), std::find(log.begin(), log.end(),
                                   badArgumentLine(L"m_szRegStringCache",
                                                   L"value doesn't represent an expandable value which is required",
                                                   L"qmx_registry_expand.cpp")));
}

TEST_F(RegistryFileTest, ImportChoosesRootsByTheirExactNames)
{
    writeUnicodeFile(m_file, { L"[HKEY_LOCAL_MACHINE\\" + kBase + L"\\m]", L"v=REG_DWORD:0x1",
                               L"[HKEY_CURRENT_USER\\" + kBase + L"\\u]", L"v=REG_DWORD:0x2",
                               L"[hkey_current_user\\" + kBase + L"\\lower]", L"v=REG_DWORD:0x3",
                               L"[HKCU\\" + kBase + L"\\short]", L"v=REG_DWORD:0x4",
                               L"[NoBackslash]", L"v=REG_DWORD:0x5",
                               L"[HKEY_CURRENT_USER\\" + kBase + L"\\nothing]", L"junk" });
    EXPECT_TRUE(importFile());
    const auto dword = [](HKEY hRoot, const std::wstring& path) {
        qmx::CQMXRegKeyHandle key;
        DWORD dwValue = 0;
        DWORD cbData = sizeof(dwValue);
        if (RegOpenKeyExW(hRoot, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS ||
            RegQueryValueExW(key.get(), L"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&dwValue), &cbData) !=
                ERROR_SUCCESS)
        {
            return 0ul;
        }
        return static_cast<unsigned long>(dwValue);
    };
    EXPECT_EQ(1ul, dword(HKEY_LOCAL_MACHINE, kBase + L"\\m"));
    EXPECT_EQ(2ul, dword(HKEY_CURRENT_USER, kBase + L"\\u"));
    EXPECT_EQ(3ul, dword(HKEY_LOCAL_MACHINE, kBase + L"\\lower"));
    EXPECT_EQ(4ul, dword(HKEY_LOCAL_MACHINE, kBase + L"\\short"));
    EXPECT_EQ(5ul, dword(HKEY_LOCAL_MACHINE, L"NoBackslash"));
    // A section without a usable line still makes its key.
    EXPECT_TRUE(rawKeyExists(kBase + L"\\nothing"));
}

TEST_F(RegistryFileTest, AMissingFileChangesNothingAndAnAnsiFileIsRead)
{
    EXPECT_TRUE(importFile());
    EXPECT_FALSE(testFileExists(m_file));
    EXPECT_FALSE(rawKeyExists(kBase));

    writeFileBytes(m_file, "[HKEY_CURRENT_USER\\" + std::string(kBase.begin(), kBase.end()) +
                               "]\r\nt=REG_SZ:\"ansi\"\r\n");
    EXPECT_TRUE(importFile());
    EXPECT_EQ(RawValue(raw(REG_SZ, textBytes(L"ansi"))), rawGetValue(kBase, L"t"));
    EXPECT_EQ(Lines(), newLogLines());
}

// A tree of generated keys and values of the five types, with non-ASCII names and texts.
// expected holds what an export and import give back, with the losses the format has.
void generateTree(std::mt19937& random, const std::wstring& path, int iDepth, Tree& written, Tree& expected,
                  const std::wstring& relative)
{
    static const std::wstring kAlphabet = L"abcXYZ019 _-.,;'!()\u00E9\u00DF\u0416\u4E2D\U0001F600";
    const auto pick = [&](size_t ulMax) { return std::uniform_int_distribution<size_t>(0, ulMax)(random); };
    const auto text = [&](size_t ulMin, size_t ulMax) {
        std::wstring s;
        const size_t ulLength = ulMin + pick(ulMax - ulMin);
        while (s.size() < ulLength)
        {
            size_t i = pick(kAlphabet.size() - 1);
            if (IS_LOW_SURROGATE(kAlphabet[i]))
            {
                --i;
            }
            s += kAlphabet[i];
            if (IS_HIGH_SURROGATE(kAlphabet[i]))
            {
                s += kAlphabet[i + 1];
            }
        }
        // Names keep no blanks at their ends, which the profile functions trim.
        return s;
    };
    KeyValues& w = written[relative];
    KeyValues& e = expected[relative];
    const size_t ulValues = 3 + pick(9);
    for (size_t i = 0; i < ulValues; ++i)
    {
        std::wstring name = L"n" + std::to_wstring(i) + text(0, 6) + L"x";
        RawValue value;
        RawValue back;
        switch (pick(4))
        {
        case 0:
            value = raw(REG_DWORD, dwordBytes(static_cast<DWORD>(random())));
            back = value;
            break;
        case 1:
            value = raw(REG_SZ, textBytes(text(0, 20)));
            back = value.data.size() == 2 ? raw(REG_SZ, {}) : value;
            break;
        case 2:
            value = raw(REG_EXPAND_SZ, textBytes(L"%" + text(1, 8) + L"%" + text(0, 8)));
            back = value;
            break;
        case 3:
        {
            std::vector<std::wstring> strings;
            for (size_t j = pick(3); j > 0; --j)
            {
                strings.push_back(text(1, 10));
            }
            value = raw(REG_MULTI_SZ, strings.empty() ? ByteVector() : multiBytes(strings));
            back = value;
            break;
        }
        default:
        {
            ByteVector bytes(pick(9));
            for (unsigned char& b : bytes)
            {
                b = static_cast<unsigned char>(random());
            }
            value = raw(REG_BINARY, bytes);
            back = value;
            // An odd count comes back with one zero byte more.
            if (bytes.size() % 2 != 0)
            {
                back.data.push_back(0);
            }
            break;
        }
        }
        w[name] = value;
        e[name] = back;
    }
    // The documented losses, one of each per key.
    w[L"colon:name"] = raw(REG_DWORD, dwordBytes(1));
    w[L"equals=name"] = raw(REG_DWORD, dwordBytes(1));
    w[L"break"] = raw(REG_SZ, textBytes(L"a\r\nb"));
    w[L"inner"] = raw(REG_MULTI_SZ, multiBytes({ L"a", L"", L"b" }));
    e[L"inner"] = raw(REG_MULTI_SZ, multiBytes({ L"a" }));
    w[L"noPercent"] = raw(REG_EXPAND_SZ, textBytes(L"plain"));
    if (iDepth < 2)
    {
        for (size_t i = 1 + pick(2); i > 0; --i)
        {
            const std::wstring name = L"k" + std::to_wstring(i) + text(0, 4) + L"y";
            generateTree(random, path + L"\\" + name, iDepth + 1, written, expected, relative + L"\\" + name);
        }
    }
}

TEST_F(RegistryFileTest, GeneratedTreesComeBackAsTheyWereSaveForTheFormatsLosses)
{
    std::mt19937 random(20261222);
    for (int iRound = 0; iRound < 3; ++iRound)
    {
        SCOPED_TRACE(iRound);
        const std::wstring root = kBase + L"\\gen";
        RegDeleteTreeW(HKEY_CURRENT_USER, kBase.c_str());
        Tree written;
        Tree expected;
        generateTree(random, root, 0, written, expected, L"");
        for (const auto& key : written)
        {
            rawCreateKey(root + key.first);
            for (const auto& value : key.second)
            {
                rawSetValue(root + key.first, value.first.c_str(), value.second.dwType, value.second.data);
            }
        }
        ASSERT_EQ(written, treeOf(root));
        ASSERT_TRUE(exportKey(root));
        newLogLines();
        ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CURRENT_USER, kBase.c_str()));
        EXPECT_TRUE(importFile());
        EXPECT_EQ(expected, treeOf(root));
    }
}
}
