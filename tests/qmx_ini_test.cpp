/*
 * Checks CQMXIni against real profile files in a temporary directory: integers, strings, listings,
 * deletions, encodings, refused text and failing allocations. The fixture's helpers build a new
 * object for each call, so a value read back has come through the file and not from the object's
 * memory. Outputs are often filled with markers such as 99 or "<untouched>" beforehand, which
 * shows whether a failed call wrote to them. Many checks end with the new log lines; reading them
 * also uses them up, so leftovers are discarded where a step's records are not of interest.
 */
#include "qmx_test_allocation_sweep.h"
#include "qmx_test_buffer_storage.h"
#include "qmx_test_log_file.h"

#include "qmx.h"

#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace
{
using Lines = std::vector<std::wstring>;
using Bytes = std::string;

Bytes readBytes(const std::wstring& path)
{
    qmx::CQMXFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    Bytes bytes;
    char buffer[4096];
    DWORD cbRead = 0;
    // A file that could not be opened gives an empty string, the same as an empty file. Reading
    // stops when ReadFile succeeds with no bytes, which is the end of the file.
    while (file && ReadFile(file.get(), buffer, sizeof(buffer), &cbRead, nullptr) && cbRead > 0)
    {
        bytes.append(buffer, cbRead);
    }
    return bytes;
}

void writeBytes(const std::wstring& path, const Bytes& bytes)
{
    // No sharing is allowed, so the file must be closed before the platform's profile functions
    // open it; the local owner sees to that on return.
    qmx::CQMXFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(file.valid());
    DWORD cbWritten = 0;
    ASSERT_TRUE(WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &cbWritten, nullptr));
}

// The bytes of a UTF-16LE file with its byte-order mark.
Bytes utf16File(const std::wstring& text)
{
    // The mark's length is given explicitly and the text is taken as raw memory: wchar_t has two
    // bytes on Windows, low byte first.
    return Bytes("\xFF\xFE", 2) + Bytes(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

std::wstring textOf(const CQMXWCharString& s)
{
    return s.isValid() ? std::wstring(s.getText()) : std::wstring(L"<invalid>");
}

// The texts of a list, in order.
std::vector<std::wstring> textsOf(CQMXStringList& list)
{
    std::vector<std::wstring> texts;
    // The loop below reads before it moves on, so an empty list must not reach it.
    if (list.getCount() == 0)
    {
        return texts;
    }
    list.moveFirst();
    do
    {
        CQMXWCharString text;
        list.getCurrent(text);
        texts.push_back(textOf(text));
    } while (list.moveNext());
    return texts;
}

// The identifier 7 differs from the 0 that the listings give their items, so comparing whole lists
// can tell a list that was left alone from a refilled one.
CQMXStringList listOf(const std::vector<std::wstring>& texts, unsigned long ulId = 7)
{
    CQMXStringList list;
    for (const std::wstring& text : texts)
    {
        list.add(CQMXWCharString(text.c_str()), ulId);
    }
    return list;
}

// A string made without text. Passed as a name or value it stands for an absent one, which means
// deletion in some calls and refusal in others.
const CQMXWCharString kNone;

class IniTest : public LoggingTest
{
protected:
    void SetUp() override
    {
        LoggingTest::SetUp();
        m_path = m_temp.file(L"profile.ini");
        // Records carry the last error, so one left over from earlier calls would appear in lines
        // that expect the code 0.
        SetLastError(0);
    }

    CQMXIni ini() const { return CQMXIni(CQMXWCharString(m_path.c_str())); }

    // A null pointer goes on as a text without content; as the value it deletes the key, and as
    // both key and value the section.
    bool set(const wchar_t* szSection, const wchar_t* szKey, const wchar_t* szValue) const
    {
        return ini().setProfileString(CQMXWCharString(szSection), CQMXWCharString(szKey), CQMXWCharString(szValue));
    }

    // The value of a key; "<failed>" when the read fails.
    std::wstring get(const wchar_t* szSection, const wchar_t* szKey) const
    {
        CQMXWCharString value(L"<failed>");
        const bool bRead = ini().getProfileString(CQMXWCharString(szSection), CQMXWCharString(szKey), value);
        // A failed read must leave the caller's string alone, and a successful one must replace
        // it. The check works as long as no test stores "<failed>" as a value.
        EXPECT_EQ(bRead, textOf(value) != L"<failed>");
        return textOf(value);
    }

    std::vector<std::wstring> section(const wchar_t* szSection) const
    {
        CQMXStringList entries = listOf({ L"<untouched>" });
        // The result of the call is not looked at: a refusal shows as the marker still being the
        // list's only entry.
        ini().getProfileSection(CQMXWCharString(szSection), entries);
        return textsOf(entries);
    }

    static std::wstring record(const wchar_t* szMethod, const std::wstring& message, unsigned long ulError)
    {
        return methodExceptionLine(std::wstring(L"CQMXIni::") + szMethod, message, ulError, L"qmx_ini.cpp");
    }

    std::wstring m_path;
};

const std::wstring kIntFailed = L"GetPrivateProfileInt( ) failed.";

TEST_F(IniTest, IntegersAreReadExceptTheDefault)
{
    ASSERT_TRUE(ini().setProfileInt(CQMXWCharString(L"S"), CQMXWCharString(L"answer"), 42));
    ASSERT_TRUE(ini().setProfileInt(CQMXWCharString(L"S"), CQMXWCharString(L"minus one"), -1));
    ASSERT_TRUE(ini().setProfileInt(CQMXWCharString(L"S"), CQMXWCharString(L"minus five"), -5));
    EXPECT_EQ(L"-5", get(L"S", L"minus five"));
    struct Case
    {
        const char* name;
        const wchar_t* szKey;
        bool bRead;
        int iValue;  // 99: left untouched
        Lines lines;
    };
    // minus five is stored as the text "-5" and comes back as -5, so negative numbers pass. Just
    // -1 is lost, since it equals the default that tells of a missing key; the caller's 99 then
    // stays.
    const Case cases[] = {
        { "42", L"answer", true, 42, {} },
        { "-5", L"minus five", true, -5, {} },
        // -1 is also the default given for a missing key.
        { "a stored -1", L"minus one", false, 99, { record(L"getProfileInt", kIntFailed, 0) } },
        { "a missing key", L"missing", false, 99, { record(L"getProfileInt", kIntFailed, 0) } },
    };
    newLogLines();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        int iValue = 99;
        EXPECT_EQ(c.bRead, ini().getProfileInt(CQMXWCharString(L"S"), CQMXWCharString(c.szKey), iValue));
        EXPECT_EQ(c.iValue, iValue);
        EXPECT_EQ(c.lines, newLogLines());
    }
    // A missing file: the platform's last error is the record's error code.
    int iValue = 99;
    EXPECT_FALSE(CQMXIni(CQMXWCharString(m_temp.file(L"missing.ini").c_str()))
                     .getProfileInt(CQMXWCharString(L"S"), CQMXWCharString(L"answer"), iValue));
    EXPECT_EQ(Lines{ record(L"getProfileInt", kIntFailed, ERROR_FILE_NOT_FOUND) }, newLogLines());
}

TEST_F(IniTest, StringsAreReadUnlessEmptyMissingOrCut)
{
    struct Case
    {
        const char* name;
        std::wstring value;
        std::wstring read;
    };
    // A value passes up to 1,021 characters. "Not Found" equals the default text and is refused,
    // while "not found" passes, so the comparison heeds case.
    const Case cases[] = {
        { "a word", L"value", L"value" },
        { "surrounding blanks are trimmed", L"  two words  ", L"two words" },
        { "an empty value", L"", L"<failed>" },
        { "the default text itself", L"Not Found", L"<failed>" },
        { "another case of it", L"not found", L"not found" },
        { "1021 characters", std::wstring(1021, L'x'), std::wstring(1021, L'x') },
        // Read whole by the platform (1022 code units), refused as the report of a cut list.
        { "1022 characters", std::wstring(1022, L'x'), L"<failed>" },
        { "1023 characters", std::wstring(1023, L'x'), L"<failed>" },
        { "2000 characters", std::wstring(2000, L'x'), L"<failed>" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"key", c.value.c_str(), m_path.c_str()));
        EXPECT_EQ(c.read, get(L"S", L"key"));
    }
    EXPECT_EQ(L"<failed>", get(L"S", L"missing"));
    EXPECT_EQ(L"<failed>", get(L"Missing", L"key"));
    // Failed string reads leave no record here, unlike the failed integer reads above.
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(IniTest, SectionsAndSectionNamesAreListed)
{
    ASSERT_TRUE(set(L"First", L"a", L"1"));
    ASSERT_TRUE(set(L"First", L"b", L"2"));
    ASSERT_TRUE(set(L"Second", L"c", L"\"quoted\""));
    CQMXStringList entries;
    EXPECT_TRUE(ini().getProfileSection(CQMXWCharString(L"First"), entries));
    EXPECT_EQ((std::vector<std::wstring>{ L"a=1", L"b=2" }), textsOf(entries));
    // Every item has the identifier 0.
    EXPECT_TRUE(listOf({ L"a=1", L"b=2" }, 0) == entries);
    // Section lines keep the quotes that a string read strips.
    EXPECT_EQ(std::vector<std::wstring>{ L"c=\"quoted\"" }, section(L"Second"));
    EXPECT_EQ(L"quoted", get(L"Second", L"c"));

    CQMXStringList names = listOf({ L"<untouched>" });
    EXPECT_TRUE(ini().getProfileSectionNames(names));
    EXPECT_EQ((std::vector<std::wstring>{ L"First", L"Second" }), textsOf(names));
    EXPECT_TRUE(listOf({ L"First", L"Second" }, 0) == names);

    // Absent, unnamed and empty sections leave the list as it was.
    writeBytes(m_temp.file(L"empty.ini"), "[Empty]\r\n");
    CQMXStringList untouched = listOf({ L"<untouched>" });
    EXPECT_FALSE(ini().getProfileSection(CQMXWCharString(L"Missing"), untouched));
    EXPECT_FALSE(ini().getProfileSection(kNone, untouched));
    EXPECT_FALSE(CQMXIni(CQMXWCharString(m_temp.file(L"empty.ini").c_str()))
                     .getProfileSection(CQMXWCharString(L"Empty"), untouched));
    EXPECT_FALSE(CQMXIni(CQMXWCharString(m_temp.file(L"missing.ini").c_str())).getProfileSectionNames(untouched));
    // One list goes through all four refused calls, so any of them that cleared or filled it would
    // show here.
    EXPECT_EQ(std::vector<std::wstring>{ L"<untouched>" }, textsOf(untouched));
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(IniTest, ABlockCutToFitIsRefused)
{
    // 2,000 lines of 21 code units with their zeros make a block of 42,000; the platform cuts it.
    std::wstring text = L"[Big]\r\n";
    // Each line has 8 units for "key0000=", 12 for the value and 1 for the closing zero. 2,000 of
    // them come to 42,000, more than the 32,767 units of one read.
    for (int i = 0; i < 2000; ++i)
    {
        text += formattedText(L"key%04d=0123456789ab\r\n", i);
    }
    text += L"[Small]\r\nk=v\r\n";
    writeBytes(m_path, utf16File(text));
    EXPECT_EQ(std::vector<std::wstring>{ L"<untouched>" }, section(L"Big"));
    EXPECT_EQ(std::vector<std::wstring>{ L"k=v" }, section(L"Small"));
    // The limit concerns the block of a whole section; a single value at its very end is still
    // read.
    EXPECT_EQ(L"0123456789ab", get(L"Big", L"key1999"));
}

TEST_F(IniTest, EmptyTextsDeleteKeysAndSections)
{
    ASSERT_TRUE(set(L"S", L"a", L"1"));
    ASSERT_TRUE(set(L"S", L"b", L"2"));
    ASSERT_TRUE(set(L"T", L"c", L"3"));
    // A null value removes the one key and leaves its neighbour; a null key removes the whole
    // section, after which listing it fails and leaves the marker.
    EXPECT_TRUE(set(L"S", L"a", nullptr));
    EXPECT_EQ(std::vector<std::wstring>{ L"b=2" }, section(L"S"));
    EXPECT_TRUE(set(L"S", nullptr, nullptr));
    EXPECT_EQ(std::vector<std::wstring>{ L"<untouched>" }, section(L"S"));
    EXPECT_EQ(std::vector<std::wstring>{ L"c=3" }, section(L"T"));

    // Deleting from a file that does not exist creates none.
    const std::wstring kMissing = m_temp.file(L"missing.ini");
    EXPECT_TRUE(CQMXIni(CQMXWCharString(kMissing.c_str())).setProfileString(CQMXWCharString(L"S"), CQMXWCharString(L"a"), kNone));
    EXPECT_TRUE(CQMXIni(CQMXWCharString(kMissing.c_str())).setProfileString(CQMXWCharString(L"S"), kNone, kNone));
    EXPECT_FALSE(testFileExists(kMissing));
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(IniTest, WritesIntoAMissingDirectoryFail)
{
    const std::wstring kPath = m_temp.file(L"missing\\profile.ini");
    CQMXIni missing{ CQMXWCharString(kPath.c_str()) };
    EXPECT_FALSE(missing.setProfileString(CQMXWCharString(L"S"), CQMXWCharString(L"key"), CQMXWCharString(L"v")));
    const std::wstring kMessage = L"Unable to write profile string ( section: S, key name: key )";
    EXPECT_EQ(Lines{ record(L"setProfileString", kMessage, ERROR_PATH_NOT_FOUND) }, newLogLines());
    // Cleared so that the code in the next records must come from the second write.
    SetLastError(0);
    // The first record bears setProfileInt's name although the message speaks of a string.
    // 0x00000003 in the second line is ERROR_PATH_NOT_FOUND, the same code as in the first.
    EXPECT_FALSE(missing.setProfileInt(CQMXWCharString(L"S"), CQMXWCharString(L"key"), 1));
    // setProfileInt's one catch-all follows the record with its own.
    const Lines expected = {
        record(L"setProfileInt", kMessage, ERROR_PATH_NOT_FOUND),
        L"<EXCEPTION_BAD> <" + testModuleName() +
            L"> \"An unhandled exception occurred\" <Error: 0x00000003> <qmx_ini.cpp, #> ",
    };
    EXPECT_EQ(expected, newLogLines());
    EXPECT_FALSE(testFileExists(m_temp.file(L"missing")));
}

TEST_F(IniTest, CreateProfileSectionKeepsASectionBeyondOneListingOfNames)
{
    // 500 sections of 80 characters make a list of names longer than one read of 32,767
    // units; the section asked for comes last.
    std::wstring text;
    // Each name is 3 digits and 77 letters; with its closing zero it takes 81 units, and 500 names
    // take 40,500. A list cut at 32,767 cannot contain "Last", so taking absence from it for a
    // missing section would put kept=1 at risk.
    for (int i = 0; i < 500; ++i)
    {
        text += L"[" + formattedText(L"%03d", i) + std::wstring(77, L's') + L"]\r\nk=1\r\n";
    }
    text += L"[Last]\r\nkept=1\r\n";
    writeBytes(m_path, utf16File(text));
    EXPECT_TRUE(ini().createProfileSection(CQMXWCharString(L"Last")));
    EXPECT_EQ(std::vector<std::wstring>{ L"kept=1" }, section(L"Last"));
    // The whole file is compared byte by byte, so a rewrite that kept the lines of this section
    // but changed others would show too.
    EXPECT_EQ(utf16File(text), readBytes(m_path));
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(IniTest, CreateProfileSectionKeepsAnExistingSection)
{
    ASSERT_TRUE(set(L"Kept", L"a", L"1"));
    // Section names compare without regard to case.
    EXPECT_TRUE(ini().createProfileSection(CQMXWCharString(L"KEPT")));
    EXPECT_EQ(std::vector<std::wstring>{ L"a=1" }, section(L"Kept"));

    // The platform creates nothing for a new section, and reports success.
    EXPECT_TRUE(ini().createProfileSection(CQMXWCharString(L"New")));
    CQMXStringList names;
    EXPECT_TRUE(ini().getProfileSectionNames(names));
    // New is not among the names although the call above succeeded: callers cannot take success as
    // proof that the section exists.
    EXPECT_EQ(std::vector<std::wstring>{ L"Kept" }, textsOf(names));
    EXPECT_EQ(Lines(), newLogLines());

    EXPECT_FALSE(ini().createProfileSection(kNone));
    EXPECT_EQ(Lines{ record(L"createProfileSection", L"Unable to write profile section ( section: Unknown )", 0) },
              newLogLines());
}

struct UnicodeCase
{
    const char* name;
    std::wstring text;
};

// The final e of the accented text is written as \x0065 because a plain e after \x00E9 would be
// read as a further hex digit. The last row uses surrogate pairs: D83D DE00 is one character,
// U+1F600.
const UnicodeCase kUnicode[] = {
    { "Chinese", L"\x4E2D\x6587\x6587\x672C" },
    { "accented Latin", L"Cr\x00E8me br\x00FBl\x00E9\x0065 \x0150\x0171" },
    { "outside the Basic Multilingual Plane", L"\xD83D\xDE00 \xD834\xDD1E" },
};

TEST_F(IniTest, ANewFileKeepsUnicodeText)
{
    for (const UnicodeCase& c : kUnicode)
    {
        SCOPED_TRACE(c.name);
        // Each row has to start without a file, since an existing one would keep its encoding and
        // not show what a new file gets.
        DeleteFileW(m_path.c_str());
        // A read first, so that the platform has looked at the missing file.
        EXPECT_EQ(L"<failed>", get(L"S", L"key"));
        ASSERT_TRUE(set(L"S", L"key", c.text.c_str()));
        ASSERT_TRUE(set(L"S", c.text.c_str(), L"as a key"));
        EXPECT_EQ(c.text, get(L"S", L"key"));
        EXPECT_EQ(L"as a key", get(L"S", c.text.c_str()));
        // The bytes are compared too, because reading back through the same class would not reveal
        // the encoding on disk.
        EXPECT_EQ(utf16File(L"[S]\r\nkey=" + c.text + L"\r\n" + c.text + L"=as a key\r\n"), readBytes(m_path));
    }
    DeleteFileW(m_path.c_str());
    ASSERT_TRUE(ini().setProfileInt(CQMXWCharString(L"S"), CQMXWCharString(L"n"), 7));
    EXPECT_EQ(utf16File(L"[S]\r\nn=7\r\n"), readBytes(m_path));
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(IniTest, AnExistingAnsiOrUtf8FileKeepsItsEncodingAndRefusesWhatItCannotHold)
{
    // Other programs read such files in their encoding: text it cannot hold is refused
    // rather than stored as "?" or U+FFFD.
    ASSERT_EQ(1252u, GetACP()) << "the texts below are those of code page 1252";
    struct Case
    {
        const char* name;
        Bytes existing;
        std::wstring text;
        Bytes stored;  // empty: refused
    };
    // U+00E8 is the byte E8 in code page 1252, so the first row is stored. U+0150 merely resembles
    // O and is refused, not replaced by it. D83D DE00 is U+1F600, in UTF-8 F0 9F 98 80; a lone
    // D800 has no UTF-8 form. That literal is split before b, which would otherwise count as a hex
    // digit.
    const Case cases[] = {
        { "ANSI, in the code page", "[S]\r\nold=1\r\n", L"Cr\x00E8me br\x00FBl\x00E9\x0065",
          "[S]\r\nold=1\r\nkey=Cr\xE8me br\xFBl\xE9\x65\r\n" },
        { "ANSI, Chinese", "[S]\r\nold=1\r\n", L"\x4E2D\x6587", "" },
        { "ANSI, a letter only like one of the code page", "[S]\r\nold=1\r\n", L"\x0150", "" },
        { "ANSI, outside the Basic Multilingual Plane", "[S]\r\nold=1\r\n", L"\xD83D\xDE00", "" },
        { "UTF-8, outside the Basic Multilingual Plane", "\xEF\xBB\xBF[S]\r\nold=1\r\n", L"\xD83D\xDE00",
          "\xEF\xBB\xBF[S]\r\nold=1\r\nkey=\xF0\x9F\x98\x80\r\n" },
        { "UTF-8, a lone surrogate", "\xEF\xBB\xBF[S]\r\nold=1\r\n", std::wstring(L"a\xD800" L"b"), "" },
    };
    const std::wstring kRefused = L"Unable to write profile string ( section: S, key name: key )";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        writeBytes(m_path, c.existing);
        const bool bStored = !c.stored.empty();
        EXPECT_EQ(bStored, set(L"S", L"key", c.text.c_str()));
        // A refusal must leave the existing bytes exactly as they were, not just return false.
        EXPECT_EQ(bStored ? c.stored : c.existing, readBytes(m_path));
        EXPECT_EQ(bStored ? Lines() : Lines{ record(L"setProfileString", kRefused, ERROR_NO_UNICODE_TRANSLATION) },
                  newLogLines());
        if (bStored)
        {
            EXPECT_EQ(c.text, get(L"S", L"key"));
        }
        // As a key's or a section's name alike.
        EXPECT_EQ(bStored, set(L"S", c.text.c_str(), L"v"));
        EXPECT_EQ(bStored, set(c.text.c_str(), L"k", L"v"));
        // The records of the two refused names are not compared, so they are dropped before the
        // next row reads the log.
        newLogLines();
    }
}

TEST_F(IniTest, AnEmptyFileIsMadeUnicode)
{
    // A file of no bytes has no text whose encoding must be kept, so it is treated like a new one:
    // the mark FF FE is written first and the character outside the code page can be stored.
    writeBytes(m_path, "");
    ASSERT_TRUE(set(L"S", L"key", L"\xD83D\xDE00"));
    EXPECT_EQ(utf16File(L"[S]\r\nkey=\xD83D\xDE00\r\n"), readBytes(m_path));
    EXPECT_EQ(L"\xD83D\xDE00", get(L"S", L"key"));
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(IniTest, WritesThatWouldReadBackAsOtherLinesAreRefused)
{
    ASSERT_TRUE(set(L"S", L"kept", L"1"));
    // Kept as the yardstick for the refusals below: a refused write must not alter a byte.
    const Bytes before = readBytes(m_path);
    struct Case
    {
        const char* name;
        const wchar_t* szSection;
        const wchar_t* szKey;
        const wchar_t* szValue;
        std::wstring argument;
        std::wstring reason;
    };
    const std::wstring kLineBreak = L"text must not hold a line break";
    // Written as it stands, the first value would leave a section [Injected] with k=v on the
    // following lines. Blanks before a bracket do not help, since they are skipped when the file
    // is read, so the key with a blank and a tab in front is refused as well.
    const Case cases[] = {
        { "a value with a section in it", L"S", L"inj", L"x\r\n[Injected]\r\nk=v", L"value", kLineBreak },
        { "a value with a line feed", L"S", L"inj", L"x\nk=v", L"value", kLineBreak },
        { "a key with a carriage return", L"S", L"in\rj", L"x", L"keyName", kLineBreak },
        { "a section with a line break", L"S]\r\n[Injected", L"k", L"v", L"section", kLineBreak },
        { "a key that opens a section", L"S", L"[Injected]", L"v", L"keyName", L"name must not begin with \"[\"" },
        { "a key that opens one after blanks", L"S", L" \t[Injected]", L"v", L"keyName",
          L"name must not begin with \"[\"" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(set(c.szSection, c.szKey, c.szValue));
        EXPECT_EQ(Lines{ badArgumentLine(c.argument, c.reason, L"qmx_ini.cpp") }, newLogLines());
        EXPECT_EQ(before, readBytes(m_path));
    }
    // setProfileInt adds its own catch-all line after the refusal, this time without an error
    // code.
    EXPECT_FALSE(ini().setProfileInt(CQMXWCharString(L"S"), CQMXWCharString(L"a\nb"), 1));
    const Lines expected = {
        badArgumentLine(L"keyName", kLineBreak, L"qmx_ini.cpp"),
        L"<EXCEPTION_BAD> <" + testModuleName() + L"> \"An unhandled exception occurred\" <qmx_ini.cpp, #> ",
    };
    EXPECT_EQ(expected, newLogLines());
    EXPECT_EQ(before, readBytes(m_path));
    // "]" and "=" inside names and values do not open sections.
    EXPECT_TRUE(set(L"S", L"a]b", L"[c]=d"));
    // These characters open a section just at the start of a line, so they are allowed further in:
    // the line a]b=[c]=d is split at its first equals sign.
    EXPECT_EQ((std::vector<std::wstring>{ L"kept=1", L"a]b=[c]=d" }), section(L"S"));
}

TEST_F(IniTest, ReadsWithoutASectionOrKeyNameAreRefused)
{
    ASSERT_TRUE(set(L"First", L"a", L"1"));
    ASSERT_TRUE(set(L"Second", L"b", L"2"));
    struct Case
    {
        const char* name;
        const wchar_t* szSection;
        const wchar_t* szKey;
        std::wstring argument;
    };
    // With both names absent the section is the one reported, so it is checked before the key.
    const Case cases[] = {
        // The platform would give the names of the section's keys, or the sections.
        { "no key", L"First", nullptr, L"keyName" },
        { "no section", nullptr, L"a", L"section" },
        { "neither", nullptr, nullptr, L"section" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(L"<failed>", get(c.szSection, c.szKey));
        const Lines kRefused = { badArgumentLine(c.argument, L"name must be non-empty", L"qmx_ini.cpp") };
        EXPECT_EQ(kRefused, newLogLines());
        int iValue = 99;
        EXPECT_FALSE(ini().getProfileInt(CQMXWCharString(c.szSection), CQMXWCharString(c.szKey), iValue));
        EXPECT_EQ(99, iValue);
        EXPECT_EQ(kRefused, newLogLines());
    }
}

TEST_F(IniTest, AnEmptyFileNameIsRefused)
{
    // The platform takes a null name for win.ini.
    const Bytes winIni = readBytes(L"C:\\windows\\win.ini");
    CQMXIni unnamed{ CQMXWCharString() };
    const Lines kRefused = { badArgumentLine(L"fileName", L"filename must be non-null", L"qmx_ini.cpp") };
    CQMXWCharString value;
    int iValue = 0;
    CQMXStringList list;
    struct Case
    {
        const char* name;
        std::function<bool()> operation;
        Lines lines;
    };
    const Case cases[] = {
        { "setProfileString",
          [&] { return unnamed.setProfileString(CQMXWCharString(L"S"), CQMXWCharString(L"k"), CQMXWCharString(L"v")); },
          kRefused },
        { "getProfileString",
          [&] { return unnamed.getProfileString(CQMXWCharString(L"S"), CQMXWCharString(L"k"), value); }, kRefused },
        { "getProfileInt", [&] { return unnamed.getProfileInt(CQMXWCharString(L"S"), CQMXWCharString(L"k"), iValue); },
          kRefused },
        { "getProfileSection", [&] { return unnamed.getProfileSection(CQMXWCharString(L"S"), list); }, kRefused },
        { "getProfileSectionNames", [&] { return unnamed.getProfileSectionNames(list); }, kRefused },
        { "createProfileSection", [&] { return unnamed.createProfileSection(CQMXWCharString(L"S")); }, kRefused },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.operation());
        EXPECT_EQ(c.lines, newLogLines());
    }
    // If the file does not exist both reads give an empty string, so the comparison also catches a
    // win.ini newly created with content.
    EXPECT_EQ(winIni, readBytes(L"C:\\windows\\win.ini"));
}

TEST_F(IniTest, OperationsAreTracedWithTheirOutcome)
{
    enableDetail(0x0300, true);
    {
        // The object ends with the block so that its destructor's lines are in the log too.
        // Reading the missing key ends with Failed and writes no exception record.
        CQMXIni profile{ CQMXWCharString(m_path.c_str()) };
        EXPECT_TRUE(profile.setProfileString(CQMXWCharString(L"S"), CQMXWCharString(L"k"), CQMXWCharString(L"v")));
        CQMXWCharString value;
        EXPECT_FALSE(profile.getProfileString(CQMXWCharString(L"S"), CQMXWCharString(L"missing"), value));
    }
    const auto trace = [](const wchar_t* szType, const wchar_t* szMethod, const wchar_t* szResult) {
        return traceLine(szType, std::wstring(L"CQMXIni::") + szMethod, szResult, L"qmx_ini.cpp");
    };
    const Lines expected = {
        trace(L"ENTRY", L"CQMXIni", L""),
        trace(L"EXIT", L"CQMXIni", L"<Passed> "),
        trace(L"ENTRY", L"setProfileString", L""),
        trace(L"EXIT", L"setProfileString", L"<Passed> "),
        trace(L"ENTRY", L"getProfileString", L""),
        trace(L"EXIT", L"getProfileString", L"<Failed> "),
        trace(L"ENTRY", L"~CQMXIni", L""),
        trace(L"EXIT", L"~CQMXIni", L"<Passed> "),
    };
    EXPECT_EQ(expected, newLogLines());
}
}

// Listings that meet any failing allocation give every line or name, or false with the
// list as it was, never part of it; and a section that exists is never taken for a
// missing one, so creating it again never deletes its lines.
TEST_F(IniTest, ListingsMeetEveryAllocationFailure)
{
    // [Third] has no lines but must still be named.
    writeBytes(m_path, utf16File(L"[First]\r\na=1\r\nb=2\r\nc=3\r\n[Second]\r\nd=4\r\n[Third]\r\n"));
    const Bytes before = readBytes(m_path);
    CQMXIni profile = ini();
    const CQMXWCharString first(L"First");
    const CQMXWCharString second(L"Second");
    const CQMXStringList untouched = listOf({ L"<untouched>" });
    CAllocationSweep sweep(m_logPath);
    sweep.run([&] {
        CSweepSteps steps;
        // The copy is made outside the counted call, so that it is not part of what is tested;
        // each pass starts from the same untouched list.
        CQMXStringList names(untouched);
        const bool bNames = sweep.counted([&] { return profile.getProfileSectionNames(names); });
        steps.check("section names", bNames, textsOf(names) == Lines{ L"First", L"Second", L"Third" },
                    names == untouched);
        CQMXStringList lines(untouched);
        const bool bLines = sweep.counted([&] { return profile.getProfileSection(first, lines); });
        steps.check("section", bLines, textsOf(lines) == Lines{ L"a=1", L"b=2", L"c=3" }, lines == untouched);
        const bool bCreated = sweep.counted([&] { return profile.createProfileSection(second); });
        // Both conditions are the same here: whether the call succeeds or fails, the file must
        // keep its bytes, since the section already exists.
        steps.check("an existing section created", bCreated, readBytes(m_path) == before, readBytes(m_path) == before);
        return steps.outcome();
    });
}
