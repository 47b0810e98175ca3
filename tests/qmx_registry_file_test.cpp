/*
 * Tests the text form of registry keys: what an export writes, what an import makes of it, and
 * what either leaves out. A typical test builds a key with the raw helpers, exports it to m_file,
 * compares lines and log, deletes the key, imports the file and compares treeOf() with an expected
 * Tree. The deletion in the middle matters, since the comparison would otherwise find the values
 * the export had read. Other tests compare the file with one written line by line through CQMXIni,
 * generate random trees, try length limits, and make allocations fail.
 */
#include "qmx_test_registry.h"

#include <algorithm>
#include <functional>
#include <map>
#include <random>

// Values compare by presence, type and bytes (RawValue is global, so these are too).
inline bool operator==(const RawValue& a, const RawValue& b)
{
    // The == of std::map reaches this operator through its RawValue arguments, which is what lets
    // whole KeyValues and Tree objects be compared with EXPECT_EQ.
    return a.bExists == b.bExists && a.dwType == b.dwType && a.data == b.data;
}

// GoogleTest calls this to describe a failed comparison. Only the type and the length are printed,
// so large data does not flood the output.
inline void PrintTo(const RawValue& value, std::ostream* os)
{
    *os << "type " << value.dwType << ", " << value.data.size() << " bytes";
}

namespace
{
using Lines = std::vector<std::wstring>;

// Constants further down, kDemoLines among them, are built from this one while the program starts.
// That works because the objects of one source file are initialised from top to bottom, so this
// must stay above them.
const std::wstring kBase = L"Software\\QmxFileTest";
const wchar_t kQuote[] = L"\"";

// Every value of a key, by name, and every key of a tree, by path below the tree's root.
using KeyValues = std::map<std::wstring, RawValue>;
using Tree = std::map<std::wstring, KeyValues>;

// The values and subkeys of root\path, read with the platform's calls.
void readTree(HKEY hRoot, const std::wstring& path, const std::wstring& relative, Tree& tree)
{
    qmx::CQMXRegKeyHandle key;
    // A missing key adds nothing to the tree, whereas a key without values gets an entry from
    // tree[relative] below. So an empty Tree means that there is no key, and a Tree with one empty
    // entry means a key without values.
    if (RegOpenKeyExW(hRoot, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
    {
        return;
    }
    KeyValues& values = tree[relative];
    for (DWORD i = 0;; ++i)
    {
        // Room for the longest value name, 16383 characters, and its zero. The buffer takes 32 KB
        // of stack in every level of the recursion.
        wchar_t szName[16384];
        DWORD cchName = 16384;
        DWORD dwType = 0;
        DWORD cbData = 0;
        // The first call gives only the length of the data; the second one fetches the data
        // itself. Any failure ends the loop, and running out of values is the normal one.
        if (RegEnumValueW(key.get(), i, szName, &cchName, nullptr, &dwType, nullptr, &cbData) != ERROR_SUCCESS)
        {
            break;
        }
        RawValue value;
        value.data.resize(cbData);
        // The first call has replaced the buffer size by the length of the name, without its zero.
        // Unless it is reset, the second call is told of a buffer one character too short.
        cchName = 16384;
        value.bExists = RegEnumValueW(key.get(), i, szName, &cchName, nullptr, &value.dwType, value.data.data(),
                                      &cbData) == ERROR_SUCCESS;
        values[szName] = value;
    }
    for (DWORD i = 0;; ++i)
    {
        // The name of a key has at most 255 characters, so it fits with its zero.
        wchar_t szName[256];
        DWORD cchName = 256;
        if (RegEnumKeyExW(key.get(), i, szName, &cchName, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        {
            break;
        }
        // An empty path stands for the root itself, and then the path to open must not begin with
        // a backslash. The relative name gets one in any case: a child of the start is "\Child",
        // and a child of that is "\Child\Sub".
        readTree(hRoot, path.empty() ? szName : path + L"\\" + szName, relative + L"\\" + szName, tree);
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
    // Each string goes in with its zero, and one more zero character ends the list: AB and C give
    // 41 00 42 00 00 00 43 00 00 00 00 00. An empty vector still gives two zero bytes, not empty
    // data.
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
    // Any failure to open counts as "not there", a refused access included.
    return RegOpenKeyExW(hRoot, path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

// Writes a file of the given bytes.
void writeFileBytes(const std::wstring& path, const std::string& bytes)
{
    qmx::CQMXFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    // A failed ASSERT leaves only this helper: the failure is recorded, but the calling test runs
    // on.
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
    // FF FE marks little-endian UTF-16. The text is copied as bytes with an explicit length,
    // because plain text has a zero in every second byte, which would end a C string. The factor 2
    // is the size of wchar_t on Windows.
    writeFileBytes(path, "\xFF\xFE" + std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2));
}

std::wstring withoutBackslashOf(const std::wstring& path)
{
    // Drops the last character whatever it is, so the path has to end with a backslash for the
    // name to be true.
    return path.substr(0, path.size() - 1);
}

std::string fileBytes(const std::wstring& path)
{
    std::string bytes;
    // A file that cannot be opened gives an empty string, just as an empty file does. Tests that
    // must tell the two apart ask testFileExists().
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

// Each note as "<where>: <reason>".
Lines notesOf(CQMXRegistryFileNoteList& notes)
{
    Lines lines;
    qmx::forEachElement(notes, [&](const CQMXRegistryFileNote& note) {
        lines.push_back(std::wstring(note.m_szWhere.getText()) + L": " + note.m_szReason.getText());
        return true;
    });
    return lines;
}

const std::wstring kUser = L"HKEY_CURRENT_USER\\";

class RegistryFileTest : public RegistryTest
{
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        // Only the name is chosen here; the file comes into being with the first export or when a
        // test writes it.
        m_file = m_temp.file(L"export.ini");
    }

    bool exportKey(const std::wstring& path, bool bDeleteExisting = true, HKEY hRoot = HKEY_CURRENT_USER)
    {
        CQMXRegistryFileNoteList notes;
        return exportKey(path, notes, bDeleteExisting, hRoot);
    }
    bool exportKey(const std::wstring& path, CQMXRegistryFileNoteList& notes, bool bDeleteExisting = true,
                   HKEY hRoot = HKEY_CURRENT_USER)
    {
        // The object is made anew for each call, from m_file as it is at that moment. Nothing but
        // the file passes from an export to an import, and a test can redirect both by assigning
        // m_file.
        return CQMXRegistryFile(CQMXWCharString(m_file.c_str()))
            .exportKey(hRoot, CQMXWCharString(path.c_str()), bDeleteExisting, notes);
    }
    bool importFile() { return CQMXRegistryFile(CQMXWCharString(m_file.c_str())).importFile(); }
    Lines fileLines() const { return readTestLogFile(m_file).lines; }

    // The record and the note of what an export left out, or an import could not read:
    // "Registry <subject> <reason> ( "<where>" )".
    static std::wstring exportWarning(const std::wstring& subject, const std::wstring& reason,
                                      const std::wstring& where)
    {
        // An export that leaves something out logs a WARNING and still returns true, while an
        // import that cannot read something logs EXCEPTION_BAD and returns false. The text of the
        // record is built alike in both helpers.
        return recordLine(L"WARNING", L"CQMXRegistryFile::exportKey",
                          L"Registry " + subject + L" " + reason + L" ( \"" + where + L"\" )", L"",
                          L"qmx_registry_file.cpp");
    }
    static std::wstring importFailure(const std::wstring& subject, const std::wstring& reason,
                                      const std::wstring& where)
    {
        return recordLine(L"EXCEPTION_BAD", L"CQMXRegistryFile::importFile",
                          L"Registry " + subject + L" " + reason + L" ( \"" + where + L"\" )", L"",
                          L"qmx_registry_file.cpp");
    }

    std::wstring m_file;
};

// HKEY_CURRENT_USER\<base>\Demo as the worked example describes it.
void makeDemo(const std::wstring& path)
{
    rawSetValue(path, L"Level", REG_DWORD, dwordBytes(27));
    rawSetValue(path, L"Title", REG_SZ, textBytes(L"Hello"));
    rawSetValue(path, L"Items", REG_MULTI_SZ, multiBytes({ L"AB", L"C" }));
    // Three bytes on purpose: the format pads binary data to an even count, so this value comes
    // back as four bytes.
    rawSetValue(path, L"Blob", REG_BINARY, { 1, 2, 3 });
    rawSetValue(path + L"\\Child", L"X", REG_DWORD, dwordBytes(1));
}

// Values stand in groups by type. 27 is 0x1B, written with eight digits. In Items each string is
// given as its UTF-16 bytes with the closing zero, commas part the strings, and the empty string
// that ends the list is not written. Blob gets the padding byte 00. The subkey has a section of
// its own with its full path.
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

    // Takes away the base key with everything below it, so whatever the comparison finds
    // afterwards can only have come from the file.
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
    // KEY_READ is enough for an export, and the object has let go of its handle afterwards.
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
    // The padded Blob has just been checked by itself. Putting the old one in its place lets all
    // the other values be compared with the tree from before the export.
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
              // The default value, REG_QWORD and REG_NONE have no form in the file. They are
              // dropped without any record, as the check for an empty log at the end of the loop
              // shows.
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
              // Empty data still gives a line, the tag with nothing after its colon, so that an
              // import can make the value again.
              rawSetValue(p, L"m", REG_MULTI_SZ, {});
              rawSetValue(p, L"b", REG_BINARY, {});
          },
          { L"m=REG_SZ_MULTI:", L"b=REG_BINARY:" }, true },
        { "an empty string ends a list as it is read",
          [](const std::wstring& p) { rawSetValue(p, L"m", REG_MULTI_SZ, multiBytes({ L"A", L"", L"B" })); },
          { L"m=REG_SZ_MULTI:41 00 00 00" }, true },
        { "groups by type, in order",
          [](const std::wstring& p) {
              // The values are made in the opposite order of the groups, so the expected sequence
              // of REG_DWORD, REG_SZ, REG_SZ_EXPAND, REG_SZ_MULTI and REG_BINARY cannot stem from
              // the order of creation. Quotes and a bracket inside a text are written as they are.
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
              // Neither value has a closing zero in its data, so the end of the text has to be
              // found from the length of the data.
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
        // A key of its own for each case keeps the values of one out of the next. The file is
        // replaced by each export, since bDeleteExisting is true by default.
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
    // top and mid hold no values themselves and get no header; the section of leaf carries the
    // whole path.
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

    // Exporting a missing key succeeds. The file of the export before is still there at this point
    // and is gone afterwards, so bDeleteExisting takes effect even when there is nothing to write.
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
    // This is "QmxFileTest", the path as seen from the opened handle of Software. The export
    // cannot name such a handle and puts HKEY_CURRENT_USER in front, so the section is
    // HKEY_CURRENT_USER\QmxFileTest and not the key's full path.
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
    // Holds what an update has to respect: a section before and one after, a comment, a line to
    // replace, and a line for which the key has no value.
    writeUnicodeFile(m_file, { L"[Other]", L"keep=1", section, L"; a comment", L"Level=old", L"Mine=stays", L"[Last]",
                               L"x=y" });
    rawSetValue(path, L"Level", REG_DWORD, dwordBytes(27));
    rawSetValue(path, L"Title", REG_SZ, textBytes(L"Hello"));
    rawSetValue(path + L"\\Child", L"X", REG_DWORD, dwordBytes(1));
    ASSERT_TRUE(exportKey(path, false));
    // Level is replaced where it stands, Title goes to the end of its section, ahead of [Last],
    // and the section the file lacked is added at the end of the file. The other lines keep their
    // places.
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
    // Neither folder a nor folder b exists yet; the export has to make both before it can create
    // the file.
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
            // The line is cut at its first "=", so a name must not hold one; the export leaves
            // such names out. All that follows, the tag included, is the profile string.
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
    // The profile functions match section names without regard to case. The export must therefore
    // go on in the section the file already has, and not add a second one that differs only in
    // case.
    std::wstring lowerCase = section;
    std::transform(lowerCase.begin(), lowerCase.end(), lowerCase.begin(), towlower);
    const Case cases[] = {
        { "a new file", {}, { { L"a", L"1" }, { L"b b", L"2" }, { L"C", L"3" } } },
        { "names of any case and script", {},
          { { L"a", L"1" }, { L"B", L"2" }, { L"\u00C4", L"4" }, { L"\u00E4x", L"5" }, { L"a:b c", L"6" } } },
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
            // Every value under this key was made as a REG_DWORD, so four bytes are there to copy.
            memcpy(&dwValue, valent.m_data.getBuffer(), sizeof(dwValue));
            lines.push_back(valent.m_szName.getText() +
                            formattedText(L"=REG_DWORD:0x%08X", static_cast<unsigned>(dwValue)));
            return true;
        });
        // A subkey of plain names follows, so that a section after this one is compared too.
        rawSetValue(kBase + L"\\k\\sub", L"s", REG_DWORD, dwordBytes(9));

        const std::wstring reference = m_temp.file(L"reference.ini");
        // Both files have to start alike, either absent or with the same content, or the
        // comparison of their bytes would say nothing about the export.
        DeleteFileW(reference.c_str());
        DeleteFileW(m_file.c_str());
        if (!c.existing.empty())
        {
            writeUnicodeFile(reference, c.existing);
            writeUnicodeFile(m_file, c.existing);
        }
        // The key's section is written before the one of its subkey, because that is the order in
        // which the export walks the tree.
        writeLineByLine(reference, { { section, lines }, { section + L"\\sub", { L"s=REG_DWORD:0x00000009" } } });
        ASSERT_TRUE(exportKey(kBase + L"\\k", false));
        // Compares every byte, line ends and any byte-order mark included. The comparison of lines
        // after it gives a readable message when the two differ.
        EXPECT_EQ(fileBytes(reference), fileBytes(m_file));
        EXPECT_EQ(readTestLogFile(reference).lines, fileLines());
    }
}

TEST_F(RegistryFileTest, ValuesTheFileCannotCarryBackAreNotExported)
{
    const std::wstring user = kBase + L"\\User";
    // Written as plain text, this value would end its line at the first break, and the rest would
    // be read as a section below HKEY_LOCAL_MACHINE with a value of its own.
    const std::wstring injected = L"x\r\n[HKEY_LOCAL_MACHINE\\Software\\Anything]\r\nv=REG_DWORD:0x00000001";
    rawSetValue(user, L"text", REG_SZ, textBytes(injected));
    // A lone line feed, without a carriage return, must be enough for the text to be left out.
    rawSetValue(user, L"expand", REG_EXPAND_SZ, textBytes(L"%A%\n%B%"));
    rawSetValue(user, L"line\nbreak", REG_DWORD, dwordBytes(1));
    rawSetValue(user, L"a=b", REG_DWORD, dwordBytes(1));
    // Name and text together would give a line that begins with "[" and holds a "]", which the
    // profile functions take for a section header.
    rawSetValue(user, L"[HKEY_LOCAL_MACHINE\\Software\\Target", REG_SZ, textBytes(L"]"));
    rawSetValue(user, L" \t[x", REG_DWORD, dwordBytes(1));
    // Encoded data carries line breaks safely.
    rawSetValue(user, L"multi", REG_MULTI_SZ, multiBytes({ injected }));
    rawSetValue(user, L"kept", REG_SZ, textBytes(L"[not a header]"));
    // The break is in the name of the first key, "bad" and what follows it up to the next
    // backslash; Software, Key and below are levels under it. The whole branch is left out with
    // that key.
    rawSetValue(user + L"\\bad\r\n[HKEY_LOCAL_MACHINE\\Software\\Key", L"v", REG_DWORD, dwordBytes(1));
    rawSetValue(user + L"\\bad\r\n[HKEY_LOCAL_MACHINE\\Software\\Key\\below", L"v", REG_DWORD, dwordBytes(1));

    ASSERT_TRUE(exportKey(user));
    const Lines lines = fileLines();
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(L"[HKEY_CURRENT_USER\\" + user + L"]", lines[0]);
    EXPECT_EQ(L"kept=REG_SZ:\"[not a header]\"", lines[1]);
    // These are x, CR, LF and "[" as little-endian byte pairs: the break is in the file only as
    // the codes 0D 00 0A 00.
    EXPECT_EQ(0u, lines[2].find(L"multi=REG_SZ_MULTI:78 00 0D 00 0A 00 5B 00 "));
    // Records whose names hold a line break span two lines of the log, so those two
    // are counted; the others are compared whole.
    const Lines warnings = newLogLines();
    const std::pair<const wchar_t*, const wchar_t*> kLeftOut[] = {
        { L"text", L"not exported, its text holds a line break" },
        { L"expand", L"not exported, its text holds a line break" },
        { L"a=b", L"not exported, its name holds \"=\"" },
        { L"[HKEY_LOCAL_MACHINE\\Software\\Target", L"not exported, its name begins with \"[\"" },
        { L" \t[x", L"not exported, its name begins or ends with a blank" },
    };
    for (const auto& leftOut : kLeftOut)
    {
        const std::wstring warning = exportWarning(L"value", leftOut.second, kUser + user + L"\\" + leftOut.first);
        EXPECT_NE(warnings.end(), std::find(warnings.begin(), warnings.end(), warning)) << leftOut.first;
    }
    // Six values and one key: text, expand, the name with a line break, a=b, the name that begins
    // with "[", the name that begins with a blank, and the key "bad". The keys below that one add
    // no warning of their own.
    EXPECT_EQ(7, std::count_if(warnings.begin(), warnings.end(),
                               [](const std::wstring& line) { return line.find(L"<WARNING>") == 0; }));
    // The break in the key's name splits this record, so only its first part can be compared as a
    // line.
    EXPECT_NE(warnings.end(), std::find_if(warnings.begin(), warnings.end(), [&](const std::wstring& line) {
                  return line == L"<WARNING> <" + testModuleName() +
                                     L"> <CQMXRegistryFile::exportKey> \"Registry key not exported, its name holds a "
                                     L"line break ( \"" + kUser + user + L"\\bad";
              }));

    ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CURRENT_USER, user.c_str()));
    EXPECT_TRUE(importFile());
    EXPECT_FALSE(rawKeyExistsBelow(HKEY_LOCAL_MACHINE, L"Software\\Anything"));
    EXPECT_FALSE(rawKeyExistsBelow(HKEY_LOCAL_MACHINE, L"Software\\Key"));
    // Searches the whole branch for a part of the name, because a header made of a name and its
    // text gives a key with a longer name, as the next test shows.
    Tree machine = treeOf(L"Software", HKEY_LOCAL_MACHINE);
    for (const auto& key : machine)
    {
        EXPECT_EQ(std::wstring::npos, key.first.find(L"Target")) << "a key below HKEY_LOCAL_MACHINE\\Software";
    }
    // A bracket in a text comes back, since it stands behind the name and the tag and so does not
    // open the line.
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
    // The header ends at the first "]", which is the one in the value's text. The tag and the
    // opening quote therefore become part of the section's name, and the last level of the key
    // that the import makes is Target=REG_SZ:" with the quote.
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
    // How the less plain lines are read: 1Ah is hexadecimal without a prefix, 26. A text loses its
    // first and last character whatever they are, so xabcx gives abc and a single q gives nothing.
    // In multi the empty part between the commas is passed over, and 42 00 43 is filled up to 42
    // 00 43 00 and gets its closing zero. Tags count only in capitals. A line without "=", without
    // a colon or with an unknown tag is skipped, and the import still succeeds.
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
                                 L"no colon=REG_DWORD",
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
    // One entry for the key and twelve for values. There is none for bad, noPercent, other and
    // lower, nor for the lines that lack an equals sign or a colon.
    ASSERT_EQ(13u, listed.size());
    EXPECT_FALSE(listed[0].m_bValue);
    EXPECT_EQ(CQMXWCharString(path.c_str()), listed[0].m_szSubKey);
    EXPECT_TRUE(importFile());
    Tree fromList;
    // Entry 0 is the key itself and has no value to compare.
    for (size_t i = 1; i < listed.size(); ++i)
    {
        EXPECT_EQ(HKEY_CURRENT_USER, listed[i].m_hRootKey);
        fromList[L""][listed[i].m_szValueName.getText()] = raw(listed[i].m_dwType, bytesOf(listed[i].m_data));
    }
    // An empty text is stored with no data at all, not even its closing zero, so empty and one
    // expect {} where the other texts expect textBytes().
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
            // The tag follows the first "=": a name may hold a ":".
            { L"a:b", raw(REG_DWORD, dwordBytes(1)) },
            { L"text", raw(REG_SZ, textBytes(L"\u0416\u4E2D")) } } },
    };
    EXPECT_EQ(expected, treeOf(path));
    // The same Tree is expected of the list and of the registry: what readFile() lists is what
    // importFile() stores.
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
    // Only the exact name HKEY_CURRENT_USER leads to that root. Another spelling or a short form
    // falls to HKEY_LOCAL_MACHINE with the part after the backslash as its path. A section without
    // a backslash is taken whole as a path there, so [NoBackslash] becomes
    // HKEY_LOCAL_MACHINE\NoBackslash.
    writeUnicodeFile(m_file, { L"[HKEY_LOCAL_MACHINE\\" + kBase + L"\\m]", L"v=REG_DWORD:0x1",
                               L"[HKEY_CURRENT_USER\\" + kBase + L"\\u]", L"v=REG_DWORD:0x2",
                               L"[hkey_current_user\\" + kBase + L"\\lower]", L"v=REG_DWORD:0x3",
                               L"[HKCU\\" + kBase + L"\\short]", L"v=REG_DWORD:0x4",
                               L"[NoBackslash]", L"v=REG_DWORD:0x5",
                               L"[HKEY_CURRENT_USER\\" + kBase + L"\\nothing]", L"junk" });
    EXPECT_TRUE(importFile());
    // Gives 0 when the key or the value is missing. The file uses 1 to 5, a number for each
    // section, so a value that landed under another section's key cannot pass for the right one.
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
    // A missing file counts as one with nothing in it: the import succeeds, and looking for
    // sections must not create the file.
    EXPECT_TRUE(importFile());
    EXPECT_FALSE(testFileExists(m_file));
    EXPECT_FALSE(rawKeyExists(kBase));

    // Copies each wide character into one byte, which is right only because kBase is plain ASCII.
    // Without a byte-order mark the file is read as ANSI.
    writeFileBytes(m_file, "[HKEY_CURRENT_USER\\" + std::string(kBase.begin(), kBase.end()) +
                               "]\r\nt=REG_SZ:\"ansi\"\r\n");
    EXPECT_TRUE(importFile());
    EXPECT_EQ(RawValue(raw(REG_SZ, textBytes(L"ansi"))), rawGetValue(kBase, L"t"));
    EXPECT_EQ(Lines(), newLogLines());
}

// A tree of generated keys and values of the five types, with non-ASCII names and texts
// and names that hold, begin or end with what the profile functions treat specially.
// expected holds what an export and import give back of each value the export does not
// leave out, with the losses the format has.
void generateTree(std::mt19937& random, int iDepth, Tree& written, Tree& expected, const std::wstring& relative)
{
    // The last character takes two code units, a surrogate pair, so an index into this string can
    // hit the middle of a character.
    static const std::wstring kAlphabet = L"abcXYZ019 \t_-.,;:='!()[]\u00E9\u00DF\u0416\u4E2D\U0001F600";
    // Both ends are included: pick(4) gives 0 to 4. In text() below, ulMax must not be less than
    // ulMin, or the difference passed here would wrap around.
    const auto pick = [&](size_t ulMax) { return std::uniform_int_distribution<size_t>(0, ulMax)(random); };
    const auto text = [&](size_t ulMin, size_t ulMax) {
        std::wstring s;
        const size_t ulLength = ulMin + pick(ulMax - ulMin);
        // A pair drawn for the last place makes the text one unit longer than ulLength, so ulMax
        // can be exceeded by one.
        while (s.size() < ulLength)
        {
            size_t i = pick(kAlphabet.size() - 1);
            // Steps back from the second half of the pair to the first, and the branch below then
            // adds both, so that no text holds half a character.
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
        return s;
    };
    // Unique in any case: the random parts hold no "#".
    const auto name = [&](const wchar_t* szKind, size_t i) {
        return text(0, 3) + L"#" + szKind + std::to_wstring(i) + L"#" + text(0, 3);
    };
    // Creates both entries at once, so each generated key is in both maps. References into a
    // std::map stay valid while the recursion adds further keys.
    KeyValues& w = written[relative];
    KeyValues& e = expected[relative];
    const size_t ulValues = 3 + pick(9);
    for (size_t i = 0; i < ulValues; ++i)
    {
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
            // An empty text is stored as its closing zero alone, two bytes, and comes back without
            // data.
            back = value.data.size() == 2 ? raw(REG_SZ, {}) : value;
            break;
        case 2:
            // The percent signs are needed here: the import refuses an expandable text that has
            // none.
            value = raw(REG_EXPAND_SZ, textBytes(L"%" + text(1, 8) + L"%" + text(0, 8)));
            back = value;
            break;
        case 3:
        {
            std::vector<std::wstring> strings;
            // None to three strings, each of at least one character, since an empty one would end
            // the list early. With none, the value is stored without data and not as a lone
            // closing zero.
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
        const std::wstring valueName = name(L"v", i);
        w[valueName] = value;
        e[valueName] = back;
    }
    // Names at the edges of what the profile functions keep, one of each per key, and the
    // format's losses: an empty string inside a list, and an expandable text without "%",
    // which the import refuses.
    for (const wchar_t* szName : { L"colon:name", L" lead", L"trail ", L"\ttab", L"   ", L";semi", L"#hash", L"[open" })
    {
        // Expected back like any other value, though the export leaves some of these names out.
        // The test looks for a note first and consults e only when there is none.
        w[szName] = raw(REG_DWORD, dwordBytes(7));
        e[szName] = w[szName];
    }
    w[L"inner"] = raw(REG_MULTI_SZ, multiBytes({ L"a", L"", L"b" }));
    e[L"inner"] = raw(REG_MULTI_SZ, multiBytes({ L"a" }));
    // Has no entry in e on purpose, so the test does not ask for its return.
    w[L"noPercent"] = raw(REG_EXPAND_SZ, textBytes(L"plain"));
    if (iDepth < 2)
    {
        // One to three subkeys for each key, and three levels in all. Because i counts down to 1,
        // every key on the second level gets exactly one child whose name begins and ends with a
        // blank.
        for (size_t i = 1 + pick(2); i > 0; --i)
        {
            const std::wstring keyName = i == 1 && iDepth == 1 ? L" lead" + name(L"k", i) + L"trail " : name(L"k", i);
            generateTree(random, iDepth + 1, written, expected, relative + L"\\" + keyName);
        }
    }
}

TEST_F(RegistryFileTest, GeneratedTreesComeBackExceptWhatTheExportNotesItLeftOut)
{
    // The fixed seed brings the same trees back on the next run, so a failure can be repeated;
    // iRound in the trace tells which of the three trees it was.
    std::mt19937 random(20261222);
    const std::wstring root = kBase + L"\\gen";
    for (int iRound = 0; iRound < 3; ++iRound)
    {
        SCOPED_TRACE(iRound);
        RegDeleteTreeW(HKEY_CURRENT_USER, kBase.c_str());
        Tree written;
        Tree expected;
        generateTree(random, 0, written, expected, L"");
        for (const auto& key : written)
        {
            rawCreateKey(root + key.first);
            for (const auto& value : key.second)
            {
                rawSetValue(root + key.first, value.first.c_str(), value.second.dwType, value.second.data);
            }
        }
        // Makes sure that the registry took everything as it was generated, so that a later
        // difference must come from the export or the import.
        ASSERT_EQ(written, treeOf(root));
        CQMXRegistryFileNoteList noteList;
        ASSERT_TRUE(exportKey(root, noteList));
        const Lines notes = notesOf(noteList);
        // Takes the warnings off the log. This test goes by the notes; that the records agree with
        // them is checked in the test of names at the edges.
        newLogLines();
        // The file written in one pass holds exactly what one profile write per line gives.
        std::vector<std::pair<std::wstring, Lines>> sections;
        // The sections are taken from the exported file itself, so the comparison with the
        // reference covers layout, order and encoding. Whether the content is right is decided by
        // the import further down.
        for (const std::wstring& line : fileLines())
        {
            if (line.front() == L'[')
            {
                sections.emplace_back(line.substr(1, line.size() - 2), Lines());
            }
            else
            {
                // back() needs a header to have come first. That holds because the file was made
                // afresh by the export, whose first line is a section header.
                sections.back().second.push_back(line);
            }
        }
        const std::wstring reference = m_temp.file(L"reference.ini");
        DeleteFileW(reference.c_str());
        writeLineByLine(reference, sections);
        EXPECT_EQ(fileBytes(reference), fileBytes(m_file));
        ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CURRENT_USER, kBase.c_str()));
        EXPECT_TRUE(importFile());
        const Tree imported = treeOf(root);

        const auto noted = [&](const std::wstring& where) {
            // rfind() from position 0 matches only at the start. With ": " behind the place, the
            // note of a value ab does not count for a value a, nor the note of a value for its
            // key.
            return std::any_of(notes.begin(), notes.end(),
                               [&](const std::wstring& note) { return note.rfind(where + L": ", 0) == 0; });
        };
        for (const auto& key : written)
        {
            const std::wstring section = kUser + root + key.first;
            const bool bKeyNoted = noted(section);
            const auto importedKey = imported.find(key.first);
            for (const auto& value : key.second)
            {
                SCOPED_TRACE(testing::Message() << "key " << testing::PrintToString(key.first) << ", value "
                                                << testing::PrintToString(value.first));
                const bool bValueNoted = noted(section + L"\\" + value.first);
                // A key can be missing altogether, when its values were left out and nothing below
                // it came back, hence the comparison with end() before its values are touched.
                const bool bBack = importedKey != imported.end() && importedKey->second.count(value.first) != 0;
                // Nothing comes back changed: a value is there as it was, or was left out
                // with a note, or is one the format loses.
                if (bKeyNoted || bValueNoted)
                {
                    EXPECT_FALSE(bBack);
                }
                else if (expected.at(key.first).count(value.first) != 0)
                {
                    // ASSERT and not EXPECT, because at() in the next statement throws for a value
                    // that is missing.
                    ASSERT_TRUE(bBack);
                    EXPECT_EQ(expected.at(key.first).at(value.first), importedKey->second.at(value.first));
                }
                // A name with nothing at its ends that the profile functions would read
                // otherwise, ":" and "#" among them, is never left out.
                const wchar_t wcFirst = value.first.front();
                const wchar_t wcLast = value.first.back();
                if (value.first.find(L'=') == std::wstring::npos && wcFirst != L' ' && wcFirst != L'\t' &&
                    wcFirst != L';' && wcFirst != L'[' && wcLast != L' ' && wcLast != L'\t')
                {
                    EXPECT_FALSE(bValueNoted);
                }
            }
            // Nor does any value come back that was not written, renamed or in another key.
            if (importedKey != imported.end())
            {
                for (const auto& value : importedKey->second)
                {
                    EXPECT_EQ(1u, key.second.count(value.first)) << testing::PrintToString(value.first);
                }
            }
        }
        // Parents that the import makes on the way to a subkey need no exception here, as each of
        // them was in the written tree too.
        for (const auto& key : imported)
        {
            EXPECT_EQ(1u, written.count(key.first)) << testing::PrintToString(key.first);
        }
    }
}

TEST_F(RegistryFileTest, NamesAtTheEdgesComeBackOrAreLeftOutWithARecord)
{
    const std::wstring path = kBase + L"\\Edges";
    const std::wstring section = kUser + path;
    const wchar_t kBlank[] = L"not exported, its name begins or ends with a blank";
    struct Case
    {
        std::wstring name;
        const wchar_t* szLeftOut;  // null: it comes back
    };
    // A null reason means that the value must come back as 7. Otherwise the reason is expected
    // twice, in the note handed to the caller and in the log. "a]=" is reported for its "=", and
    // the character 0x1A at the start counts as a blank.
    const Case cases[] = {
        { L"a:b", nullptr },
        { L"x:", nullptr },
        { L"#hash", nullptr },
        { L"mid dle", nullptr },
        { L"x]", nullptr },
        { L"a]=", L"not exported, its name holds \"=\"" },
        { L" lead", kBlank },
        { L"trail ", kBlank },
        { L"\ttab", kBlank },
        { L"tab\t", kBlank },
        { L"   ", kBlank },
        { L"\x1A" L"z", kBlank },
        { L";semi", L"not exported, its name begins with \";\"" },
        { L"[open", L"not exported, its name begins with \"[\"" },
    };
    Tree expected;
    Lines expectedNotes;
    Lines expectedRecords;
    for (const Case& c : cases)
    {
        rawSetValue(path, c.name.c_str(), REG_DWORD, dwordBytes(7));
        if (c.szLeftOut == nullptr)
        {
            expected[L""][c.name] = raw(REG_DWORD, dwordBytes(7));
        }
        else
        {
            expectedNotes.push_back(section + L"\\" + c.name + L": " + c.szLeftOut);
            expectedRecords.push_back(exportWarning(L"value", c.szLeftOut, section + L"\\" + c.name));
        }
    }
    // A key's name that begins with a blank comes back; one that ends with a blank would
    // name its section otherwise, so its values are left out, and its subkeys come back.
    rawSetValue(path + L"\\ lead", L"v", REG_DWORD, dwordBytes(1));
    expected[L"\\ lead"][L"v"] = raw(REG_DWORD, dwordBytes(1));
    rawSetValue(path + L"\\trail ", L"v", REG_DWORD, dwordBytes(2));
    rawSetValue(path + L"\\trail \\child", L"v", REG_DWORD, dwordBytes(3));
    expected[L"\\trail \\child"][L"v"] = raw(REG_DWORD, dwordBytes(3));
    const wchar_t kTrailingKey[] = L"values not exported, the key's name ends with a blank";
    // The blank before the colon belongs to the name of the key, "trail ".
    expectedNotes.push_back(section + L"\\trail : " + kTrailingKey);
    expectedRecords.push_back(exportWarning(L"key", kTrailingKey, section + L"\\trail "));

    CQMXRegistryFileNoteList noteList;
    ASSERT_TRUE(exportKey(path, noteList));
    Lines notes = notesOf(noteList);
    Lines records = newLogLines();
    // Notes and records come in the registry's order, the expected ones in the order of the cases.
    // Sorting all four makes them comparable.
    for (Lines* pLines : { &notes, &records, &expectedNotes, &expectedRecords })
    {
        std::sort(pLines->begin(), pLines->end());
    }
    EXPECT_EQ(expectedNotes, notes);
    EXPECT_EQ(expectedRecords, records);

    ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CURRENT_USER, kBase.c_str()));
    EXPECT_TRUE(importFile());
    Tree imported = treeOf(path);
    // The key left without values still exists as its subkey's parent.
    EXPECT_EQ(KeyValues(), imported[L"\\trail "]);
    // Removed after its own check, because expected holds only keys that have values.
    imported.erase(L"\\trail ");
    EXPECT_EQ(expected, imported);
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(RegistryFileTest, ARootIsExportedWhole)
{
    // With an empty path the value goes into HKEY_CURRENT_USER itself.
    rawSetValue(L"", L"atTheRoot", REG_DWORD, dwordBytes(1));
    rawSetValue(kBase + L"\\Child", L"x", REG_SZ, textBytes(L"below"));
    const Tree before = treeOf(L"");
    ASSERT_TRUE(before.count(L"\\" + kBase + L"\\Child") == 1);
    struct Case
    {
        const char* name;
        std::function<bool()> exportRoot;
    };
    // The same export through its two entry points. The second case relies on the tree that the
    // import of the first has put back.
    const Case cases[] = {
        { "the text file", [&] { return exportKey(L""); } },
        { "the key", [&] {
              return CQMXRegistryKey(HKEY_CURRENT_USER, CQMXWCharString(), KEY_READ, false, 0)
                  .exportKey(CQMXWCharString(m_file.c_str()), 8, true);
          } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.exportRoot());
        const Lines lines = fileLines();
        ASSERT_LE(2u, lines.size());
        // The root's own section ends with the backslash.
        EXPECT_EQ(L"[HKEY_CURRENT_USER\\]", lines[0]);
        EXPECT_EQ(L"atTheRoot=REG_DWORD:0x00000001", lines[1]);
        EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), L"[HKEY_CURRENT_USER\\" + kBase + L"\\Child]"));
        EXPECT_EQ(Lines(), newLogLines());

        // The root itself cannot be deleted, so its value and the base key are removed one after
        // the other. A null path means the key of the handle given.
        ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyValueW(HKEY_CURRENT_USER, nullptr, L"atTheRoot"));
        ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CURRENT_USER, kBase.c_str()));
        EXPECT_TRUE(importFile());
        EXPECT_EQ(before, treeOf(L""));
    }
}

TEST_F(RegistryFileTest, WhatTheReaderCannotReadIsWarnedOfAndFailsTheImport)
{
    // A section's lines, each with its zero, are read up to 32764 code units: a text of
    // L characters gives the line "s=REG_SZ:"<text>"" of L + 11 units.
    const std::wstring fits = kBase + L"\\Fits";
    const std::wstring tooLong = kBase + L"\\TooLong";
    // The two texts differ by one character. With 32752 letters the line has 32763 units, and its
    // zero makes 32764, which is the limit; with 32753 letters the sum is 32765, one too many.
    rawSetValue(fits, L"s", REG_SZ, textBytes(std::wstring(32764 - 12, L'f')));
    rawSetValue(tooLong, L"s", REG_SZ, textBytes(std::wstring(32765 - 12, L't')));
    CQMXRegistryFileNoteList noteList;
    ASSERT_TRUE(exportKey(kBase, noteList));
    const wchar_t kWritten[] = L"exported, but its section is too long to be imported";
    // Both sections are written in full. The limit concerns reading only, so the export warns of
    // it and still succeeds.
    EXPECT_EQ(Lines{ kUser + tooLong + L": " + kWritten }, notesOf(noteList));
    EXPECT_EQ(Lines{ exportWarning(L"key", kWritten, kUser + tooLong) }, newLogLines());
    EXPECT_EQ((Lines{ L"[" + kUser + fits + L"]", L"s=REG_SZ:\"" + std::wstring(32764 - 12, L'f') + L"\"",
                      L"[" + kUser + tooLong + L"]", L"s=REG_SZ:\"" + std::wstring(32765 - 12, L't') + L"\"" }),
              fileLines());

    ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CURRENT_USER, kBase.c_str()));
    EXPECT_FALSE(importFile());
    EXPECT_EQ(Lines{ importFailure(L"key", L"not imported, its section is too long to be read", kUser + tooLong) },
              newLogLines());
    // The import as a whole has failed, but the section it could read has been stored.
    EXPECT_EQ(textBytes(std::wstring(32764 - 12, L'f')), rawGetValue(fits, L"s").data);
    // The key of the section is made all the same.
    EXPECT_TRUE(rawKeyExists(tooLong));
    EXPECT_FALSE(rawGetValue(tooLong, L"s").bExists);
    CQMXRegistryFileEntryList entries;
    CQMXRegistryFileNoteList readNotes;
    EXPECT_FALSE(CQMXRegistryFile(CQMXWCharString(m_file.c_str())).readFile(entries, readNotes));
    EXPECT_EQ(Lines{ kUser + tooLong + L": not imported, its section is too long to be read" }, notesOf(readNotes));
    // The key and the value of Fits, and the key of TooLong without its value.
    EXPECT_EQ(3u, entries.getCount());
    EXPECT_EQ(Lines(), newLogLines());

    // A list of section names as long: 300 keys of 100 characters below the base.
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CURRENT_USER, kBase.c_str()));
    for (int i = 0; i < 300; ++i)
    {
        // Three digits and 97 letters make 100 characters. The section's name then has 18 + 20 + 1
        // + 100 = 139 units, or 140 with its zero, and 300 such names come to 42000, well above
        // 32764.
        rawSetValue(kBase + L"\\" + formattedText(L"%03d", i) + std::wstring(97, L'k'), L"v", REG_DWORD,
                    dwordBytes(static_cast<DWORD>(i)));
    }
    // The list still holds the note of the first export.
    noteList.clear();
    ASSERT_TRUE(exportKey(kBase, noteList));
    const wchar_t kListWritten[] = L"exported, but its list of sections is too long to be imported";
    EXPECT_EQ(Lines{ m_file + L": " + kListWritten }, notesOf(noteList));
    EXPECT_EQ(Lines{ exportWarning(L"text file", kListWritten, m_file) }, newLogLines());
    // A header and one value for each of the 300 keys: the file is complete although it cannot be
    // imported.
    EXPECT_EQ(600u, fileLines().size());
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CURRENT_USER, kBase.c_str()));
    EXPECT_FALSE(importFile());
    EXPECT_EQ(Lines{ importFailure(L"text file", L"not imported, its list of sections is too long to be read",
                                   m_file) },
              newLogLines());
    // Without the list of sections the import has nowhere to start, so here nothing at all is
    // written, unlike the case of one section that is too long.
    EXPECT_FALSE(rawKeyExists(kBase));
}

TEST_F(RegistryFileTest, ASectionNamedTwiceIsReadOnceAndFailsTheImport)
{
    const std::wstring twice = kUser + kBase + L"\\Twice";
    // The first and the last header differ only in the case of one letter, so to the profile
    // functions they are the same section, and asking for either name gives the lines of the
    // first.
    writeUnicodeFile(m_file, { L"[" + twice + L"]", L"a=REG_DWORD:0x1", L"[" + kUser + kBase + L"\\Other]",
                               L"o=REG_DWORD:0x3", L"[HKEY_CURRENT_USER\\" + kBase + L"\\twice]", L"b=REG_DWORD:0x2" });
    const std::wstring kReason = L"not imported from its second section, the section is named twice";
    CQMXRegistryFileEntryList entries;
    CQMXRegistryFileNoteList notes;
    EXPECT_FALSE(CQMXRegistryFile(CQMXWCharString(m_file.c_str())).readFile(entries, notes));
    EXPECT_EQ(Lines{ kUser + kBase + L"\\twice: " + kReason }, notesOf(notes));
    // The first section's lines once: its key and value, then the other section's.
    EXPECT_EQ(4u, entries.getCount());
    EXPECT_EQ(Lines(), newLogLines());

    EXPECT_FALSE(importFile());
    EXPECT_EQ(Lines{ importFailure(L"key", kReason, kUser + kBase + L"\\twice") }, newLogLines());
    // b does not arrive, the key keeps the spelling of the first header, and Other is imported in
    // spite of the failure. The base key has an empty entry because it exists only as the parent
    // of the two.
    EXPECT_EQ((Tree{ { L"\\Twice", { { L"a", raw(REG_DWORD, dwordBytes(1)) } } },
                     { L"\\Other", { { L"o", raw(REG_DWORD, dwordBytes(3)) } } },
                     { L"", {} } }),
              treeOf(kBase));
}

TEST_F(RegistryFileTest, TheExportsMemoryStaysNearTheKeysData)
{
    // 1,000 small values beside one of 4 MB.
    const std::wstring path = kBase + L"\\Big";
    const size_t cbLarge = 4 << 20;
    for (int i = 0; i < 1000; ++i)
    {
        rawSetValue(path, formattedText(L"v%04d", i).c_str(), REG_DWORD, dwordBytes(static_cast<DWORD>(i)));
    }
    ByteVector large(cbLarge);
    for (size_t i = 0; i < large.size(); ++i)
    {
        // Since 7 is odd, the low byte runs through all 256 values before it repeats.
        large[i] = static_cast<unsigned char>(i * 7);
    }
    rawSetValue(path, L"large", REG_BINARY, large);
    // Frees the test's own copy of the data before the memory is measured.
    large = ByteVector();
    // The difference is held against 10 times 4 MB. Each byte of data becomes two digits and a
    // blank in UTF-16, 6 bytes, so the line takes 24 MB. The remaining 16 MB must do for the data
    // and all other buffers, so a second copy of the line would not fit.
    const size_t cbBefore = testPeakMemory();
    ASSERT_TRUE(exportKey(path));
    // The line of the large value alone is 6 bytes per byte of data.
    EXPECT_LT(testPeakMemory() - cbBefore, 10 * cbLarge);
    const Lines lines = fileLines();
    // A header, 1000 small values and the large one. The header has index 0, so v0999 has index
    // 1000, with 999 written as 3E7, and the binary group comes last.
    ASSERT_EQ(1002u, lines.size());
    EXPECT_EQ(L"v0999=REG_DWORD:0x000003E7", lines[1000]);
    std::wstring codes;
    for (size_t i = 0; i < cbLarge; ++i)
    {
        // The first code has no blank before it. The number of bytes is even, so no padding
        // follows the last one.
        codes += formattedText(i == 0 ? L"%02X" : L" %02X", static_cast<unsigned>(static_cast<unsigned char>(i * 7)));
    }
    // EXPECT_TRUE and not EXPECT_EQ, because a mismatch would otherwise print two lines of more
    // than 12 million characters.
    EXPECT_TRUE(lines[1001] == L"large=REG_BINARY:" + codes);
    // Too long a section for the import, which says so.
    EXPECT_EQ(Lines{ exportWarning(L"key", L"exported, but its section is too long to be imported", kUser + path) },
              newLogLines());
}

TEST_F(RegistryFileTest, AnExistingAnsiOrUtf8FileIsMadeUnicodeBeforeTheExport)
{
    const std::wstring path = kBase + L"\\Uni";
    struct Case
    {
        const char* name;
        std::string existing;
        std::wstring valueName;
        std::wstring text;
    };
    // The old text ends in the same letter in both encodings, E9 in ANSI and C3 A9 in UTF-8, and
    // must come out as that letter once the file is UTF-16. In both cases the new value holds
    // something the old encoding cannot, so the file has to be converted before the value is
    // added.
    const Case cases[] = {
        // Outside every ANSI code page.
        { "ANSI", "[Other]\r\nkeep=caf\xE9\r\n", L"name\U0001F600", L"t\u4E2D" },
        // A lone surrogate, which UTF-8 cannot hold.
        { "UTF-8", "\xEF\xBB\xBF[Other]\r\nkeep=caf\xC3\xA9\r\n", L"name\u00E9", std::wstring(L"a\xD800" L"b") },
        { "empty", "", L"n\U0001F600", L"x\U0001F600" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RegDeleteTreeW(HKEY_CURRENT_USER, kBase.c_str());
        rawSetValue(path, c.valueName.c_str(), REG_SZ, textBytes(c.text));
        writeFileBytes(m_file, c.existing);
        // bDeleteExisting is false, so the file has to be converted and extended, not replaced.
        ASSERT_TRUE(exportKey(path, false));
        const TestLogFile file = readTestLogFile(m_file);
        EXPECT_TRUE(file.bByteOrderMark);
        Lines expected;
        if (!c.existing.empty())
        {
            expected = { L"[Other]", L"keep=caf\u00E9" };
        }
        expected.push_back(L"[" + kUser + path + L"]");
        expected.push_back(c.valueName + L"=REG_SZ:\"" + c.text + L"\"");
        EXPECT_EQ(expected, file.lines);
        EXPECT_EQ(Lines(), newLogLines());

        ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CURRENT_USER, kBase.c_str()));
        EXPECT_TRUE(importFile());
        EXPECT_EQ((Tree{ { L"", { { c.valueName, raw(REG_SZ, textBytes(c.text)) } } } }), treeOf(path));
    }
}

TEST_F(RegistryFileTest, AnEmptyFileNameIsRefused)
{
    // The profile functions would take the empty name for win.ini.
    const std::string winIni = fileBytes(L"C:\\windows\\win.ini");
    rawSetValue(kBase, L"v", REG_DWORD, dwordBytes(1));
    CQMXRegistryFile unnamed{ CQMXWCharString() };
    CQMXRegistryFileEntryList entries;
    // Each of the three calls must log exactly this record. Reading the log after each call keeps
    // them apart.
    const Lines kRefused = { badArgumentLine(L"m_szRegistryFileName", L"filename must be non-null",
                                             L"qmx_registry_file.cpp") };
    EXPECT_FALSE(unnamed.exportKey(HKEY_CURRENT_USER, CQMXWCharString(kBase.c_str()), true));
    EXPECT_EQ(kRefused, newLogLines());
    EXPECT_FALSE(unnamed.importFile());
    EXPECT_EQ(kRefused, newLogLines());
    EXPECT_FALSE(unnamed.readFile(entries));
    EXPECT_EQ(kRefused, newLogLines());
    EXPECT_EQ(winIni, fileBytes(L"C:\\windows\\win.ini"));
}

TEST_F(RegistryFileTest, AFileThatCannotBeWrittenFailsTheExport)
{
    rawSetValue(kBase, L"v", REG_DWORD, dwordBytes(1));
    // A plain file stands where the first case would need a folder, so no folders can be made
    // below it.
    writeFileBytes(m_temp.file(L"file"), "x");
    struct Case
    {
        const char* name;
        std::wstring file;
        Lines records;
    };
    const std::wstring belowAFile = m_temp.file(L"file\\sub\\export.ini");
    // Error 3 is "path not found", the answer to a file in a folder that does not exist; error 5
    // is "access denied", the answer to opening a folder as if it were a file.
    const Case cases[] = {
        // A new file below a level that is a file.
        { "a new file", belowAFile,
          { recordLine(L"EXCEPTION_BAD", L"CQMXRegistryFile::exportKey",
                       L"Unable to write registry text file ( \"" + belowAFile + L"\" )", L"<Error: 0x00000003> ",
                       L"qmx_registry_file.cpp") } },
        // An existing name that is a folder: it cannot be read to be updated.
        { "a folder", withoutBackslashOf(m_temp.path()),
          { recordLine(L"EXCEPTION_BAD", L"CQMXRegistryFile::exportKey",
                       L"Unable to write registry text file ( \"" + withoutBackslashOf(m_temp.path()) + L"\" )",
                       L"<Error: 0x00000005> ", L"qmx_registry_file.cpp") } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_file = c.file;
        // With false an existing file has to be read before it is changed, and for the folder that
        // is the step that fails.
        EXPECT_FALSE(exportKey(kBase, false));
        EXPECT_EQ(c.records, newLogLines());
    }
    EXPECT_FALSE(testFileExists(belowAFile));
}
}

namespace
{
// The worked example with an expandable text beside its other values.
const std::wstring kSweptTree = kBase + L"\\Demo";

void makeSweptTree()
{
    makeDemo(kSweptTree);
    rawSetValue(kSweptTree, L"Path", REG_EXPAND_SZ, textBytes(L"%TEMP%\\x"));
}

Lines sweptTreeLines()
{
    Lines lines = kDemoLines;
    // Position 3 is behind the header, Level and Title: expandable texts come after plain ones and
    // before lists of strings.
    lines.insert(lines.begin() + 3, L"Path=REG_SZ_EXPAND:\"%TEMP%\\x\"");
    return lines;
}
}

// An export of a tree of every value type and a subkey that meets any failing allocation
// writes the whole file, or fails with a record and leaves the file as it was: a new one
// absent, an existing one byte for byte, whatever section or line was to be written
// when the failure came.
TEST_F(RegistryFileTest, TheExportMeetsEveryAllocationFailure)
{
    makeSweptTree();
    const std::wstring existing = m_temp.file(L"existing.ini");
    const std::wstring section = L"[" + kUser + kSweptTree + L"]";
    writeUnicodeFile(existing, { L"[Other]", L"keep=1", section, L"Mine=stays" });
    const std::string existingBytes = fileBytes(existing);
    // The good results are made and checked first, before any allocation is made to fail, and each
    // round of the sweep is compared with them.
    ASSERT_TRUE(exportKey(kSweptTree));
    const Lines lines = sweptTreeLines();
    ASSERT_EQ(lines, fileLines());
    ASSERT_TRUE(CQMXRegistryFile(CQMXWCharString(existing.c_str()))
                    .exportKey(HKEY_CURRENT_USER, CQMXWCharString(kSweptTree.c_str()), false));
    Lines merged = { L"[Other]", L"keep=1", section, L"Mine=stays" };
    // Leaves out the first line, the header, since the file already has that section; the new
    // lines follow Mine=stays in it.
    merged.insert(merged.end(), lines.begin() + 1, lines.end());
    ASSERT_EQ(merged, readTestLogFile(existing).lines);
    const std::string mergedBytes = fileBytes(existing);
    // Made before the sweep, so that what runs inside counted() is the export alone and not the
    // building of its arguments.
    CQMXRegistryFile newFile{ CQMXWCharString(m_file.c_str()) };
    CQMXRegistryFile existingFile{ CQMXWCharString(existing.c_str()) };
    const CQMXWCharString szTree(kSweptTree.c_str());
    CAllocationSweep sweep(m_logPath);
    sweep.run([&] {
        CSweepSteps steps;
        // Each round starts without the new file, and the existing one is put back before its own
        // export. A result left by an earlier round could otherwise pass for a success.
        DeleteFileW(m_file.c_str());
        const bool bNew = sweep.counted([&] { return newFile.exportKey(HKEY_CURRENT_USER, szTree, false); });
        // The third argument is what must hold when the export reported success, the fourth what
        // must hold when it reported failure. Anything between the two, such as a file with some
        // of its lines, satisfies neither.
        steps.check("a new file", bNew, testFileExists(m_file) && fileLines() == lines, !testFileExists(m_file));
        writeFileBytes(existing, existingBytes);
        const bool bMerged = sweep.counted([&] { return existingFile.exportKey(HKEY_CURRENT_USER, szTree, false); });
        const std::string bytes = fileBytes(existing);
        steps.check("an existing file", bMerged, bytes == mergedBytes, bytes == existingBytes);
        // The temporary copy must be gone however the two exports ended, so this step is always
        // passed as a success with the absence of the file as its condition.
        steps.check("the copy beside it", true, !testFileExists(existing + L".qmxtmp"), true);
        return steps.outcome();
    });
}

// An import of that tree's file, and a read of it, that meet any failing allocation give
// all of it, or fail with a record having written nothing at all: no key, no value of
// the wrong length, no list of strings with one left out.
TEST_F(RegistryFileTest, TheImportMeetsEveryAllocationFailure)
{
    makeSweptTree();
    ASSERT_TRUE(exportKey(kSweptTree));
    Tree expected = treeOf(kSweptTree);
    // expected was read from the registry, where Blob still has its three bytes; the import brings
    // four.
    expected[L""][L"Blob"] = raw(REG_BINARY, { 1, 2, 3, 0 });
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CURRENT_USER, kBase.c_str()));
    CQMXRegistryFile file{ CQMXWCharString(m_file.c_str()) };
    CAllocationSweep sweep(m_logPath);
    sweep.run([&] {
        CSweepSteps steps;
        RegDeleteTreeW(HKEY_CURRENT_USER, kBase.c_str());
        const bool bImported = sweep.counted([&] { return file.importFile(); });
        // On failure not even the base key may exist. That can hold only if everything that may
        // fail is done before the first key is made, an order to keep when the import is changed.
        steps.check("import", bImported, treeOf(kSweptTree) == expected, !rawKeyExists(kBase));
        CQMXRegistryFileEntryList entries;
        CQMXRegistryFileNoteList notes;
        // The same rule for reading: a failure hands back both lists empty, not the part that was
        // read until then.
        const bool bRead = sweep.counted([&] { return file.readFile(entries, notes); });
        // Both keys and the six values.
        steps.check("readFile", bRead, entries.getCount() == 8 && notes.getCount() == 0,
                    entries.getCount() == 0 && notes.getCount() == 0);
        return steps.outcome();
    });
}
