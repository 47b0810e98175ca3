/*
 * Measures what CQMXRegistryMultiString writes, reads and lists against raw registry access: the
 * raw helpers plant the bytes a read has to parse and fetch the bytes a write has left. Neither
 * direction is thus judged only by the other. Where the log is compared with Lines(), a success
 * that still leaves a record fails the test. The last test runs writing, reading and listing again
 * with failing allocations.
 */
#include "qmx_test_registry.h"

#include <map>

namespace
{
const std::wstring kPath = L"Software\\QmxMultiStringTest";

using RegistryMultiStringTest = RegistryTest;

using Texts = std::vector<std::wstring>;

// The bytes of exactly the units of text, the zeros inside it included.
ByteVector units(const std::wstring& text)
{
    // The false leaves out the terminator that textBytes adds by default, so L"ab" gives 4 bytes
    // and no zero unit.
    return textBytes(text, false);
}

TEST_F(RegistryMultiStringTest, ListsAreWrittenInTheMultiStringLayout)
{
    struct Case
    {
        const char* name;
        Texts written;
        ByteVector stored;
        Texts read;
    };
    // Each text carries its length because a wstring made from the pointer alone would end at the
    // first zero: 3 + 1 + 3 + 1 + 5 + 1 units and the closing zero make 15. The empty middle
    // string is left out of the stored data, since its terminator right behind that of first would
    // look like the end of the list and hide third. The empty list is stored as 0 bytes, without a
    // closing zero.
    const Case cases[] = {
        { "three strings", { L"one", L"two", L"three" }, units(std::wstring(L"one\0two\0three\0\0", 15)),
          { L"one", L"two", L"three" } },
        { "an empty middle string", { L"first", L"", L"third" }, units(std::wstring(L"first\0third\0\0", 13)),
          { L"first", L"third" } },
        { "one string", { L"only" }, units(std::wstring(L"only\0\0", 6)), { L"only" } },
        { "the empty list", {}, {}, {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CQMXRegistryMultiString writer = valueObject<CQMXRegistryMultiString>(kPath, L"list", true);
        EXPECT_TRUE(writer.setValue(textList(c.written), false));
        EXPECT_FALSE(writer.isOpen());
        const RawValue raw = rawGetValue(kPath, L"list");
        EXPECT_EQ(static_cast<DWORD>(REG_MULTI_SZ), raw.dwType);
        EXPECT_EQ(c.stored, raw.data);

        CQMXRegistryMultiString reader = valueObject<CQMXRegistryMultiString>(kPath, L"list", false, KEY_READ);
        // The old entry shows that a successful read replaces the list instead of adding to it.
        CQMXRegistryNameList read = textList({ L"old" });
        EXPECT_TRUE(reader.getValue(read, false));
        EXPECT_EQ(c.read, textsOf(read));
        for (unsigned long ulId = 0; ulId < c.read.size(); ++ulId)
        {
            CQMXWCharString text;
            EXPECT_TRUE(elementWithId(read, ulId, text));
            EXPECT_EQ(c.read[ulId], textOf(text));
        }
    }
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(RegistryMultiStringTest, StoredDataIsParsedUpToTheFirstPairOfZeros)
{
    struct Case
    {
        const char* name;
        ByteVector stored;
        Texts read;
    };
    // A string counts only once its zero is found, so ab without one gives nothing, while a
    // missing closing zero does no harm. Only whole units are taken: of the 5 bytes in the odd
    // case, 4 make a and its zero and the last is dropped. A zero at the very start ends an empty
    // string and not the list, so an empty string and then a are read.
    const Case cases[] = {
        { "no zero unit", units(L"ab"), {} },
        { "0 bytes", {}, {} },
        { "without the closing zero", units(std::wstring(L"ab\0cd\0", 6)), { L"ab", L"cd" } },
        { "an odd last byte", { 'a', 0, 0, 0, 'b' }, { L"a" } },
        { "an odd byte after a string", { 'a', 0, 'b', 0, 0, 0, 'c' }, { L"ab" } },
        { "data after the pair", units(std::wstring(L"a\0\0b\0\0", 6)), { L"a" } },
        { "a leading zero", units(std::wstring(L"\0a\0\0", 4)), { L"", L"a" } },
        { "a lone zero", units(std::wstring(L"\0", 1)), { L"" } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        rawSetValue(kPath, L"list", REG_MULTI_SZ, c.stored);
        CQMXRegistryMultiString value = valueObject<CQMXRegistryMultiString>(kPath, L"list");
        CQMXRegistryNameList read;
        EXPECT_TRUE(value.getValue(read, false));
        EXPECT_EQ(c.read, textsOf(read));
    }
}

TEST_F(RegistryMultiStringTest, TheReadBufferIsTheKeysLargestValue)
{
    // The value is read into exactly as many bytes as the key's largest value has.
    struct Case
    {
        const char* name;
        size_t cchOther;  // the length of another value's text; 0: none
    };
    const Case cases[] = { { "the largest value", 0 }, { "a smaller value", 600 }, { "one unit smaller", 301 } };
    // With the zero added below and the terminator from textBytes the list takes 301 units, 602
    // bytes. Alone in the key it fills the buffer to the last byte; next to a value of 1200 bytes
    // it leaves room behind its data that must not be parsed.
    const std::wstring text(299, L'm');
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Removes the other value of the round before, which would otherwise still count as the
        // key's largest.
        RegDeleteTreeW(HKEY_CURRENT_USER, kPath.c_str());
        rawSetValue(kPath, L"list", REG_MULTI_SZ, textBytes(text + std::wstring(1, L'\0')));
        if (c.cchOther != 0)
        {
            rawSetValue(kPath, L"other", REG_BINARY, ByteVector(c.cchOther * 2, 1));
        }
        CQMXRegistryMultiString value = valueObject<CQMXRegistryMultiString>(kPath, L"list");
        CQMXRegistryNameList read;
        EXPECT_TRUE(value.getValue(read, false));
        EXPECT_EQ(Texts{ text }, textsOf(read));
    }
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(RegistryMultiStringTest, MissingValuesAndTheCache)
{
    // Without the creating flag a missing value makes the read fail, and the list keeps what it
    // had.
    CQMXRegistryMultiString missing = valueObject<CQMXRegistryMultiString>(kPath, L"absent");
    CQMXRegistryNameList read = textList({ L"old" });
    EXPECT_FALSE(missing.getValue(read, false));
    EXPECT_EQ(Texts{ L"old" }, textsOf(read));

    // With the flag the same read succeeds: it stores the value as 0 bytes and empties the
    // caller's list.
    CQMXRegistryMultiString created = valueObject<CQMXRegistryMultiString>(kPath, L"absent", true);
    EXPECT_TRUE(created.getValue(read, false));
    EXPECT_EQ(Texts(), textsOf(read));
    const RawValue raw = rawGetValue(kPath, L"absent");
    EXPECT_TRUE(raw.bExists);
    EXPECT_EQ(static_cast<DWORD>(REG_MULTI_SZ), raw.dwType);
    EXPECT_EQ(ByteVector(), raw.data);

    // A read makes the cache valid; a cached read then ignores the registry.
    rawSetValue(kPath, L"list", REG_MULTI_SZ, units(std::wstring(L"a\0\0", 3)));
    CQMXRegistryMultiString value = valueObject<CQMXRegistryMultiString>(kPath, L"list");
    EXPECT_TRUE(value.getValue(read, true));
    rawSetValue(kPath, L"list", REG_MULTI_SZ, units(std::wstring(L"b\0\0", 3)));
    // Still gives a, although b is stored by now; passing false below goes past the cache.
    EXPECT_TRUE(value.getValue(read, true));
    EXPECT_EQ(Texts{ L"a" }, textsOf(read));
    EXPECT_TRUE(value.getValue(read, false));
    EXPECT_EQ(Texts{ L"b" }, textsOf(read));
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(RegistryMultiStringTest, ListsTheMultiStringValuesOfTheKey)
{
    rawSetValue(kPath, L"pair", REG_MULTI_SZ, units(std::wstring(L"x\0y\0\0", 5)));
    rawSetValue(kPath, L"text", REG_SZ, textBytes(L"x"));
    rawSetValue(kPath, L"empty", REG_MULTI_SZ, {});
    CQMXRegistryNameList names;
    CQMXRegistryMultiString lister = valueObject<CQMXRegistryMultiString>(kPath, L"");
    ASSERT_TRUE(lister.enumValueNames(names));
    // The registry decides the order of the values, so the expected lists are looked up by name
    // and the order is taken from enumValueNames.
    const std::map<std::wstring, Texts> expected = { { L"pair", { L"x", L"y" } }, { L"empty", {} } };

    CQMXRegistryMultiStringValueList list;
    EXPECT_TRUE(lister.enumMultiStringValues(list));
    ASSERT_EQ(2u, list.getCount());
    unsigned long ulId = 0;
    for (const std::wstring& name : textsOf(names))
    {
        // A name of another type takes no id: text is passed over and ulId stays, so the two lists
        // have the ids 0 and 1 wherever text comes.
        if (expected.count(name) == 0)
        {
            continue;
        }
        CQMXRegistryMultiStringValue listed;
        EXPECT_TRUE(elementWithId(list, ulId++, listed));
        EXPECT_EQ(name, textOf(listed.m_szName));
        EXPECT_EQ(expected.at(name), textsOf(listed.m_listValue));
    }
    EXPECT_EQ(Lines(), newLogLines());
}

// Every allocation that fails makes its operation fail, with its record, leaving things
// as they were: no value is written in part or with strings left out, a read leaves its
// list alone, a listing lists nothing.
TEST_F(RegistryMultiStringTest, WritesReadsAndListingsMeetEveryAllocationFailure)
{
    // The listing gets a key of its own, as the values read and written under kPath are
    // multi-strings too and would turn up in it.
    const std::wstring kListed = kPath + L"\\Listed";
    rawSetValue(kPath, L"read", REG_MULTI_SZ, units(std::wstring(L"one\0two\0three\0\0", 15)));
    rawSetValue(kListed, L"pair", REG_MULTI_SZ, units(std::wstring(L"x\0y\0\0", 5)));
    rawSetValue(kListed, L"text", REG_SZ, textBytes(L"x"));
    rawSetValue(kListed, L"single", REG_MULTI_SZ, units(std::wstring(L"z\0\0", 3)));
    CQMXRegistryMultiStringValueList listed;
    ASSERT_TRUE(valueObject<CQMXRegistryMultiString>(kListed, L"").enumMultiStringValues(listed));
    ASSERT_EQ(2u, listed.getCount());
    const CQMXRegistryNameList written = textList({ L"A", L"B", L"C" });
    const CQMXRegistryNameList read = textList({ L"one", L"two", L"three" });
    const CQMXRegistryNameList untouched = textList({ L"untouched" });
    CAllocationSweep sweep(m_logPath);
    sweep.run([&] {
        CSweepSteps steps;
        checkSweptWrite<CQMXRegistryMultiString>(
            steps, sweep, kPath, L"written", REG_MULTI_SZ, units(std::wstring(L"A\0B\0C\0\0", 7)),
            [&](CQMXRegistryMultiString& value) { return value.setValue(written, false); });
        checkSweptRead<CQMXRegistryMultiString>(
            steps, sweep, kPath, L"read", read, untouched,
            [](CQMXRegistryMultiString& value, CQMXRegistryNameList& list) { return value.getValue(list, false); });
        checkSweptListing<CQMXRegistryMultiString>(
            steps, sweep, kListed, listed, [](CQMXRegistryMultiString& value, CQMXRegistryMultiStringValueList& list) {
                return value.enumMultiStringValues(list);
            });
        return steps.outcome();
    });
}
}
