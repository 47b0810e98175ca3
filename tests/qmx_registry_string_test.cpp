/*
 * Checks how CQMXRegistryString and CQMXRegistryStringExpand write, read, cache and list texts,
 * with raw registry access as the measure. The first stores REG_SZ, the second REG_EXPAND_SZ. Both
 * read through a getValue whose bool may let the cache answer, and the second takes a further bool
 * that asks for the variables to be filled in. Where an output starts as old, a read that leaves
 * it alone can be told from one that sets it.
 */
#include "qmx_test_registry.h"

#include <functional>
#include <map>

namespace
{
const std::wstring kPath = L"Software\\QmxStringTest";

using RegistryStringTest = RegistryTest;

TEST_F(RegistryStringTest, TextsGoThereAndBackWithTheirTerminator)
{
    // The longest text has 259 characters: with the terminator it makes 260 units or 520 bytes,
    // the most a read takes.
    const std::wstring texts[] = { L"x", L"with spaces and \u00e9", std::wstring(259, L'a') };
    for (const std::wstring& text : texts)
    {
        SCOPED_TRACE(text.size());
        CQMXRegistryString value = valueObject<CQMXRegistryString>(kPath, L"text", true);
        EXPECT_TRUE(value.setValue(CQMXWCharString(text.c_str()), false));
        const RawValue raw = rawGetValue(kPath, L"text");
        EXPECT_EQ(static_cast<DWORD>(REG_SZ), raw.dwType);
        // The terminator is part of the data, so x is stored as 4 bytes.
        EXPECT_EQ(textBytes(text), raw.data);

        CQMXRegistryString reader = valueObject<CQMXRegistryString>(kPath, L"text", false, KEY_READ);
        CQMXWCharString read(L"old");
        EXPECT_TRUE(reader.getValue(read, false));
        EXPECT_EQ(text, textOf(read));
        EXPECT_FALSE(reader.isOpen());
    }
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(RegistryStringTest, ReadsNeverGoBeyondTheir520Bytes)
{
    struct Case
    {
        const char* name;
        ByteVector stored;
        bool bResult;
        std::wstring text;
    };
    const std::wstring k259(259, L'b');
    const std::wstring k260(260, L'c');
    // The limit is on bytes, not characters: 260 characters fit as long as no terminator is stored
    // with them, and the read then has to end the text itself. With an odd count the missing high
    // byte counts as zero, so the third byte still gives b; the multi-string read drops such a
    // byte. A value of 0 bytes is a success that changes the output, unlike the 522 bytes, where
    // old stays.
    const Case cases[] = {
        { "259 characters and the terminator: 520 bytes", textBytes(k259), true, k259 },
        { "260 characters and the terminator: 522 bytes", textBytes(k260), false, L"old" },
        { "260 characters without a terminator: 520 bytes", textBytes(k260, false), true, k260 },
        { "259 characters without a terminator: 518 bytes", textBytes(k259, false), true, k259 },
        { "an odd byte count", { 'a', 0, 'b' }, true, L"ab" },
        { "text ending early", textBytes(std::wstring(L"ab\0cd", 5)), true, L"ab" },
        { "0 bytes", {}, true, L"<invalid>" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        rawSetValue(kPath, L"text", REG_SZ, c.stored);
        CQMXRegistryString value = valueObject<CQMXRegistryString>(kPath, L"text");
        CQMXWCharString read(L"old");
        EXPECT_EQ(c.bResult, value.getValue(read, false));
        EXPECT_EQ(c.text, textOf(read));
    }
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(RegistryStringTest, TheEmptyStringIsWrittenAsNoData)
{
    for (bool bCreateByReading : { false, true })
    {
        SCOPED_TRACE(bCreateByReading ? "created by a read" : "written");
        // Starts each round without the key, so that the creating flag has to bring back both key
        // and value.
        RegDeleteTreeW(HKEY_CURRENT_USER, kPath.c_str());
        CQMXRegistryString value = valueObject<CQMXRegistryString>(kPath, L"empty", true);
        CQMXWCharString read(L"old");
        // A read with the creating flag and a write of the empty string must leave the same thing
        // behind: a REG_SZ value of 0 bytes, without even a terminator.
        EXPECT_TRUE(bCreateByReading ? value.getValue(read, false) : value.setValue(CQMXWCharString(), false));
        const RawValue raw = rawGetValue(kPath, L"empty");
        EXPECT_TRUE(raw.bExists);
        EXPECT_EQ(static_cast<DWORD>(REG_SZ), raw.dwType);
        EXPECT_EQ(ByteVector(), raw.data);
        EXPECT_TRUE(value.getValue(read, false));
        EXPECT_EQ(L"<invalid>", textOf(read));
    }
    // Without the flag a missing value stays missing, and the output keeps its text.
    CQMXRegistryString missing = valueObject<CQMXRegistryString>(kPath, L"absent");
    CQMXWCharString read(L"old");
    EXPECT_FALSE(missing.getValue(read, false));
    EXPECT_EQ(L"old", textOf(read));
    EXPECT_FALSE(rawGetValue(kPath, L"absent").bExists);
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(RegistryStringTest, OnlyAWriteMakesTheCacheValid)
{
    rawSetValue(kPath, L"text", REG_SZ, textBytes(L"first"));
    // One object serves the whole test, as the cache belongs to it and a new one would have to
    // read the registry.
    CQMXRegistryString value = valueObject<CQMXRegistryString>(kPath, L"text");
    CQMXWCharString read;
    // The true allows a cached answer, but nothing has been written yet, so the registry is read.
    // A multi-string object differs: there a read is enough to make the cache valid.
    EXPECT_TRUE(value.getValue(read, true));
    EXPECT_EQ(L"first", textOf(read));
    // A read does not validate the cache: the next cached read reads again.
    rawSetValue(kPath, L"text", REG_SZ, textBytes(L"second"));
    EXPECT_TRUE(value.getValue(read, true));
    EXPECT_EQ(L"second", textOf(read));
    // A write does.
    EXPECT_TRUE(value.setValue(CQMXWCharString(L"written"), false));
    rawSetValue(kPath, L"text", REG_SZ, textBytes(L"changed behind its back"));
    EXPECT_TRUE(value.getValue(read, true));
    EXPECT_EQ(L"written", textOf(read));
    EXPECT_TRUE(value.getValue(read, false));
    EXPECT_EQ(L"changed behind its back", textOf(read));
}

TEST_F(RegistryStringTest, ExpandableTextsNeedPairsOfPercentSigns)
{
    struct Case
    {
        const wchar_t* szText;
        bool bWritten;
    };
    // The percent signs have to come in pairs: the single one in 100% and the three in %A%B% are
    // refused, two and four pass, and a text without any is refused as well.
    const Case cases[] = {
        { L"no variable", false },
        { L"100%", false },
        { L"%A%B%", false },
        { L"%SystemRoot%\\x", true },
        { L"%A%%B%", true },
    };
    const std::wstring rejected =
        badArgumentLine(L"m_szRegStringCache", L"value doesn't represent an expandable value which is required",
                        L"qmx_registry_expand.cpp");
    // The objects in the loop have no creating flag, so the key has to be there for the accepted
    // texts.
    rawCreateKey(kPath);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::wstring(c.szText).size());
        // Clears what the round before stored, so that bExists speaks for this text alone. On the
        // first round there may be nothing to delete.
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kPath.c_str(), L"expand");
        CQMXRegistryStringExpand value = valueObject<CQMXRegistryStringExpand>(kPath, L"expand");
        EXPECT_EQ(c.bWritten, value.setValue(CQMXWCharString(c.szText), false));
        const RawValue raw = rawGetValue(kPath, L"expand");
        EXPECT_EQ(c.bWritten, raw.bExists);
        if (c.bWritten)
        {
            EXPECT_EQ(static_cast<DWORD>(REG_EXPAND_SZ), raw.dwType);
            EXPECT_EQ(textBytes(c.szText), raw.data);
        }
        EXPECT_EQ(c.bWritten ? Lines() : Lines{ rejected }, newLogLines());
    }

    // A missing value read with creation fails the rule: only the key is created.
    CQMXRegistryStringExpand missing = valueObject<CQMXRegistryStringExpand>(kPath + L"\\new", L"expand", true);
    CQMXWCharString read(L"old");
    // The empty text that creating would store has no pair of signs, so it meets the same refusal
    // as a write, with the same record.
    EXPECT_FALSE(missing.getValue(read, false, true));
    EXPECT_EQ(L"old", textOf(read));
    EXPECT_TRUE(rawKeyExists(kPath + L"\\new"));
    EXPECT_FALSE(rawGetValue(kPath + L"\\new", L"expand").bExists);
    EXPECT_EQ(Lines{ rejected }, newLogLines());
}

TEST_F(RegistryStringTest, ExpandableTextsAreExpandedWhenAsked)
{
    ASSERT_TRUE(SetEnvironmentVariableW(L"QMX_TEST_FOLDER", L"C:\\data"));
    struct Case
    {
        const char* name;
        std::wstring stored;
        bool bExpand;
        std::wstring text;
    };
    // The longest case stores 242 letters and the 17 characters of the variable: 259 and the
    // terminator, the 520 bytes a read can take. Its expansion is shorter, 242 + 7 = 249
    // characters.
    const Case cases[] = {
        { "expanded", L"%QMX_TEST_FOLDER%\\log.txt", true, L"C:\\data\\log.txt" },
        { "as stored", L"%QMX_TEST_FOLDER%\\log.txt", false, L"%QMX_TEST_FOLDER%\\log.txt" },
        { "an unknown variable stays", L"%QMX_NOT_SET%\\x", true, L"%QMX_NOT_SET%\\x" },
        { "expanded to the longest read", std::wstring(242, L'a') + L"%QMX_TEST_FOLDER%", true,
          std::wstring(242, L'a') + L"C:\\data" },
        { "empty", L"", true, L"<invalid>" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // textBytes would give the empty text a terminator of 2 bytes, but the case is about a
        // value of 0 bytes.
        rawSetValue(kPath, L"expand", REG_EXPAND_SZ, c.stored.empty() ? ByteVector() : textBytes(c.stored));
        CQMXRegistryStringExpand value = valueObject<CQMXRegistryStringExpand>(kPath, L"expand");
        CQMXWCharString read(L"old");
        EXPECT_TRUE(value.getValue(read, false, c.bExpand));
        EXPECT_EQ(c.text, textOf(read));
    }
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(RegistryStringTest, ListsTheTextsOfEachType)
{
    ASSERT_TRUE(SetEnvironmentVariableW(L"QMX_TEST_FOLDER", L"C:\\data"));
    // The key's unnamed value is a REG_SZ too, yet no case expects it: the listings give named
    // values only.
    rawSetValue(kPath, nullptr, REG_SZ, textBytes(L"default"));
    rawSetValue(kPath, L"plain", REG_SZ, textBytes(L"text"));
    // 300 characters and the terminator take 602 bytes, more than getValue reads, but a listing
    // returns the text whole.
    rawSetValue(kPath, L"long", REG_SZ, textBytes(std::wstring(300, L'l')));
    rawSetValue(kPath, L"odd", REG_SZ, { 'o', 0, 'k' });
    rawSetValue(kPath, L"folder", REG_EXPAND_SZ, textBytes(L"%QMX_TEST_FOLDER%\\x"));
    rawSetValue(kPath, L"number", REG_DWORD, dwordBytes(5));
    CQMXRegistryNameList names;
    ASSERT_TRUE(valueObject<CQMXRegistryString>(kPath, L"").enumValueNames(names));
    // The order is the registry's own, so it is taken from here and not written into the cases.
    const std::vector<std::wstring> order = textsOf(names);

    struct Case
    {
        const char* name;
        std::function<bool(CQMXRegistryStringValueList&)> list;
        std::map<std::wstring, std::wstring> texts;
    };
    CQMXRegistryString strings = valueObject<CQMXRegistryString>(kPath, L"ignored");
    CQMXRegistryStringExpand expandables = valueObject<CQMXRegistryStringExpand>(kPath, L"ignored");
    const Case cases[] = {
        { "strings", [&](CQMXRegistryStringValueList& l) { return strings.enumStringValues(l); },
          { { L"plain", L"text" }, { L"long", std::wstring(300, L'l') }, { L"odd", L"ok" } } },
        { "expandable strings", [&](CQMXRegistryStringValueList& l) { return expandables.enumExpandStringValues(l, false); },
          { { L"folder", L"%QMX_TEST_FOLDER%\\x" } } },
        { "expanded strings", [&](CQMXRegistryStringValueList& l) { return expandables.enumExpandStringValues(l, true); },
          { { L"folder", L"C:\\data\\x" } } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CQMXRegistryStringValueList list;
        // An entry from before must be gone after the listing, or the count below is one too high.
        list.add(CQMXRegistryStringValue(CQMXWCharString(L"old"), CQMXWCharString(L"old")), 0);
        EXPECT_TRUE(c.list(list));
        std::vector<std::wstring> expectedOrder;
        // Picks the names this case expects and keeps their order. The ids in the list must follow
        // it from 0, without gaps for the values of other types in between.
        for (const std::wstring& name : order)
        {
            if (c.texts.count(name) != 0)
            {
                expectedOrder.push_back(name);
            }
        }
        ASSERT_EQ(expectedOrder.size(), list.getCount());
        for (unsigned long ulId = 0; ulId < expectedOrder.size(); ++ulId)
        {
            CQMXRegistryStringValue listed;
            EXPECT_TRUE(elementWithId(list, ulId, listed));
            EXPECT_EQ(expectedOrder[ulId], textOf(listed.m_szName));
            EXPECT_EQ(c.texts.at(expectedOrder[ulId]), textOf(listed.m_szValue));
        }
    }
    EXPECT_EQ(Lines(), newLogLines());
}

// Every allocation that fails makes its operation fail, with its record, leaving things
// as they were: nothing is written, the output is untouched, the listing lists nothing.
// An expansion that cannot get its storage fails too, instead of giving the stored text.
TEST_F(RegistryStringTest, WritesReadsAndListingsMeetEveryAllocationFailure)
{
    ASSERT_TRUE(SetEnvironmentVariableW(L"QMX_TEST_FOLDER", L"C:\\data"));
    // A key of its own for the listings: under kPath the values written and read by the other
    // steps would be listed too.
    const std::wstring kListed = kPath + L"\\Listed";
    rawSetValue(kPath, L"read", REG_SZ, textBytes(L"stored text"));
    rawSetValue(kPath, L"folder", REG_EXPAND_SZ, textBytes(L"%QMX_TEST_FOLDER%\\x"));
    rawSetValue(kListed, L"plain", REG_SZ, textBytes(L"text"));
    rawSetValue(kListed, L"number", REG_DWORD, dwordBytes(5));
    rawSetValue(kListed, L"folder", REG_EXPAND_SZ, textBytes(L"%QMX_TEST_FOLDER%\\x"));
    rawSetValue(kListed, L"other", REG_SZ, textBytes(L"more text"));
    auto strings = [](CQMXRegistryString& value, CQMXRegistryStringValueList& list) {
        return value.enumStringValues(list);
    };
    // Lists with expansion, so that the storage for expanded texts comes under the sweep too.
    auto expanded = [](CQMXRegistryStringExpand& value, CQMXRegistryStringValueList& list) {
        return value.enumExpandStringValues(list, true);
    };
    CQMXRegistryStringValueList listedStrings;
    CQMXRegistryStringValueList listedExpanded;
    // The expected lists come from the same calls made before the sweep: two texts, plain and
    // other, and one expandable, folder.
    ASSERT_TRUE(valueObject<CQMXRegistryString>(kListed, L"").enumStringValues(listedStrings));
    ASSERT_TRUE(valueObject<CQMXRegistryStringExpand>(kListed, L"").enumExpandStringValues(listedExpanded, true));
    ASSERT_EQ(2u, listedStrings.getCount());
    ASSERT_EQ(1u, listedExpanded.getCount());
    const CQMXWCharString untouched(L"untouched");
    CAllocationSweep sweep(m_logPath);
    sweep.run([&] {
        CSweepSteps steps;
        const CQMXWCharString text(L"new text");
        // One pair of signs, so the rule for expandable texts does not stop the write.
        const CQMXWCharString expandable(L"%QMX_TEST_FOLDER%");
        checkSweptWrite<CQMXRegistryString>(steps, sweep, kPath, L"written", REG_SZ, textBytes(L"new text"),
                                            [&](CQMXRegistryString& value) { return value.setValue(text, false); });
        checkSweptWrite<CQMXRegistryStringExpand>(
            steps, sweep, kPath, L"expandable", REG_EXPAND_SZ, textBytes(L"%QMX_TEST_FOLDER%"),
            [&](CQMXRegistryStringExpand& value) { return value.setValue(expandable, false); });
        checkSweptRead<CQMXRegistryString>(
            steps, sweep, kPath, L"read", CQMXWCharString(L"stored text"), untouched,
            [](CQMXRegistryString& value, CQMXWCharString& szValue) { return value.getValue(szValue, false); });
        checkSweptRead<CQMXRegistryStringExpand>(
            steps, sweep, kPath, L"folder", CQMXWCharString(L"C:\\data\\x"), untouched,
            [](CQMXRegistryStringExpand& value, CQMXWCharString& szValue) {
                return value.getValue(szValue, false, true);
            });
        checkSweptListing<CQMXRegistryString>(steps, sweep, kListed, listedStrings, strings);
        checkSweptListing<CQMXRegistryStringExpand>(steps, sweep, kListed, listedExpanded, expanded);
        return steps.outcome();
    });
}
}
