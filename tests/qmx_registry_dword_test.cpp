/*
 * Checks how a DWORD value object reads, caches, writes and lists registry values. The tests
 * prepare and inspect the key under kPath with the raw helpers, which go round the class, so the
 * object's answer is compared with what the registry really holds. Reads start from a known number
 * that shows whether the output was touched, and newLogLines() is compared with the exact records
 * expected, an empty Lines() meaning that nothing may be logged. The last two tests cover reads
 * made while the logging set-up is still pending, and operations whose allocations fail.
 */
#include "qmx_test_registry.h"

#include <functional>

namespace
{
const std::wstring kPath = L"Software\\QmxDwordTest";

using RegistryDwordTest = RegistryTest;

TEST_F(RegistryDwordTest, ValuesGoThereAndBack)
{
    // The last two are the largest signed and the largest unsigned 32-bit number, so a detour
    // through a signed type or a number reserved for errors would show up here.
    const DWORD values[] = { 0, 1, 0x7FFFFFFF, 0xFFFFFFFF };
    for (DWORD dwWritten : values)
    {
        SCOPED_TRACE(dwWritten);
        CQMXRegistryDword writer = valueObject<CQMXRegistryDword>(kPath, L"number", true);
        EXPECT_TRUE(writer.setValue(dwWritten, false));
        // The object closes its key handle after a direct write, and the reader below does so
        // after its read.
        EXPECT_FALSE(writer.isOpen());
        const RawValue raw = rawGetValue(kPath, L"number");
        EXPECT_EQ(static_cast<DWORD>(REG_DWORD), raw.dwType);
        EXPECT_EQ(dwordBytes(dwWritten), raw.data);

        // A second object is needed for the read: the writer already holds the number in its
        // cache, while this one starts without one and opens the key for reading only.
        CQMXRegistryDword reader = valueObject<CQMXRegistryDword>(kPath, L"number", false, KEY_READ);
        DWORD dwRead = 12345;
        EXPECT_TRUE(reader.getValue(dwRead, false));
        EXPECT_EQ(dwWritten, dwRead);
        EXPECT_FALSE(reader.isOpen());
    }
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(RegistryDwordTest, ShortDataReplacesTheLeadingBytesAndLongDataFails)
{
    struct Case
    {
        const char* name;
        ByteVector data;
        bool bResult;
        DWORD dwExpected;
    };
    // The cache holds 0xAABBCCDD, in memory DD CC BB AA, and the stored bytes are laid over its
    // start. Two bytes 11 22 give 11 22 BB AA, which reads as 0xAABB2211; no bytes leave the
    // cached number whole; more than four make the read fail, and dwRead keeps its 0x5A5A5A5A.
    const Case cases[] = {
        { "4 bytes", { 0x11, 0x22, 0x33, 0x44 }, true, 0x44332211 },
        { "2 bytes", { 0x11, 0x22 }, true, 0xAABB2211 },
        { "0 bytes", {}, true, 0xAABBCCDD },
        { "5 bytes", { 1, 2, 3, 4, 5 }, false, 0x5A5A5A5A },
        { "8 bytes", ByteVector(8, 1), false, 0x5A5A5A5A },
    };
    rawCreateKey(kPath);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CQMXRegistryDword value = valueObject<CQMXRegistryDword>(kPath, L"number");
        ASSERT_TRUE(value.setValue(0xAABBCCDD, false));
        // Written behind the object's back, and as REG_BINARY: that type is accepted here, and the
        // length alone decides between the cases.
        rawSetValue(kPath, L"number", REG_BINARY, c.data);
        DWORD dwRead = 0x5A5A5A5A;
        EXPECT_EQ(c.bResult, value.getValue(dwRead, false));
        EXPECT_EQ(c.dwExpected, dwRead);
        // A failed read keeps the cache as it was.
        EXPECT_TRUE(value.getValue(dwRead, true));
        EXPECT_EQ(c.bResult ? c.dwExpected : 0xAABBCCDD, dwRead);
    }
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(RegistryDwordTest, MissingValuesAreCreatedOnlyWhenAsked)
{
    struct Case
    {
        const char* name;
        std::wstring path;
        bool bCreateIfMissing;
        bool bResult;
        DWORD dwExpected;
    };
    rawCreateKey(kPath);
    // Without creation, a missing value or key fails the read and leaves the 77 in place. With it
    // the read succeeds, gives 0 and really stores four zero bytes, making the key "new" as well
    // where that is missing.
    const Case cases[] = {
        { "value missing", kPath, false, false, 77 },
        { "value missing, creating", kPath, true, true, 0 },
        { "key missing", kPath + L"\\new", false, false, 77 },
        { "key missing, creating", kPath + L"\\new", true, true, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CQMXRegistryDword value = valueObject<CQMXRegistryDword>(c.path, L"absent", c.bCreateIfMissing);
        DWORD dwRead = 77;
        EXPECT_EQ(c.bResult, value.getValue(dwRead, false));
        EXPECT_EQ(c.dwExpected, dwRead);
        const RawValue raw = rawGetValue(c.path, L"absent");
        EXPECT_EQ(c.bCreateIfMissing, raw.bExists);
        EXPECT_EQ(c.bCreateIfMissing ? dwordBytes(0) : ByteVector(), raw.data);
        // Puts the registry back for the next case. The results are not looked at, because the
        // cases that create nothing leave nothing to delete.
        RegDeleteTreeW(HKEY_CURRENT_USER, (kPath + L"\\new").c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, (kPath + L"\\new").c_str());
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kPath.c_str(), L"absent");
    }
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(RegistryDwordTest, TheCacheIsUsedOnlyWhenAskedAndValid)
{
    // The raw writes change the registry without the object knowing, so the numbers tell which
    // source answered: 1 still comes from the cache when the registry holds 2, and 3 comes from
    // the cache before writeRegistry() stores it.
    rawSetValue(kPath, L"number", REG_DWORD, dwordBytes(1));
    CQMXRegistryDword value = valueObject<CQMXRegistryDword>(kPath, L"number");
    DWORD dwRead = 0;
    // An invalid cache is never used.
    EXPECT_TRUE(value.getValue(dwRead, true));
    EXPECT_EQ(1u, dwRead);
    // A read makes the cache valid.
    rawSetValue(kPath, L"number", REG_DWORD, dwordBytes(2));
    EXPECT_TRUE(value.getValue(dwRead, true));
    EXPECT_EQ(1u, dwRead);
    EXPECT_TRUE(value.getValue(dwRead, false));
    EXPECT_EQ(2u, dwRead);
    // A deferred write changes the cache only.
    EXPECT_TRUE(value.setValue(3, true));
    EXPECT_EQ(dwordBytes(2), rawGetValue(kPath, L"number").data);
    EXPECT_TRUE(value.getValue(dwRead, true));
    EXPECT_EQ(3u, dwRead);
    EXPECT_TRUE(value.writeRegistry());
    EXPECT_EQ(dwordBytes(3), rawGetValue(kPath, L"number").data);
}

TEST_F(RegistryDwordTest, AFailedWriteIsLoggedWithTheKeyAndValue)
{
    rawCreateKey(kPath);
    // KEY_READ lets the key be opened but no value be set, so it is the write that fails; the
    // handle must be closed on this path too.
    CQMXRegistryDword readOnly = valueObject<CQMXRegistryDword>(kPath, L"number", false, KEY_READ);
    EXPECT_FALSE(readOnly.setValue(5, false));
    EXPECT_FALSE(readOnly.isOpen());
    EXPECT_FALSE(rawGetValue(kPath, L"number").bExists);
    EXPECT_EQ(Lines{ valueSetLine(kPath, L"number", L"CQMXRegistryDword", L"") }, newLogLines());

    // An empty path opens the root itself: here a key opened for reading only.
    qmx::CQMXRegKeyHandle readable;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, kPath.c_str(), 0, KEY_READ, readable.put()));
    // With no path the object works on the caller's handle directly. That handle was opened with
    // KEY_READ, which is what makes the write fail.
    CQMXRegistryDword root(readable.get(), CQMXWCharString(), CQMXWCharString(), KEY_READ, false, 0);
    EXPECT_FALSE(root.setValue(5, false));
    // The root's handle is the caller's: it is still open.
    DWORD cValues = 9;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryInfoKeyW(readable.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                              &cValues, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(0u, cValues);
    EXPECT_EQ(Lines{ recordLine(L"EXCEPTION_BAD", L"CQMXRegistryDword::writeRegistry",
                                L"Unable to Set registry value ( \"Unknown\\Unknown\" )", L"",
                                L"qmx_registry_value.cpp") },
              newLogLines());
}

TEST_F(RegistryDwordTest, ListsTheDwordValuesOfTheKey)
{
    rawSetValue(kPath, nullptr, REG_DWORD, dwordBytes(9));
    CQMXRegistryDword lister = valueObject<CQMXRegistryDword>(kPath, L"ignored");
    CQMXRegistryDwordValueList list;
    // A leftover entry: the listing must clear the list even when it finds nothing and returns
    // false.
    list.add(CQMXRegistryDwordValue(CQMXWCharString(L"old"), 1), 0);
    // Only the unnamed default value: nothing to list.
    EXPECT_FALSE(lister.enumDwordValues(list));
    EXPECT_EQ(0u, list.getCount());

    rawSetValue(kPath, L"first", REG_DWORD, dwordBytes(0xFFFFFFFF));
    rawSetValue(kPath, L"text", REG_SZ, textBytes(L"1234"));
    rawSetValue(kPath, L"second", REG_DWORD, dwordBytes(0));
    rawSetValue(kPath, L"short", REG_DWORD, { 1, 2 });
    EXPECT_TRUE(lister.enumDwordValues(list));
    // A DWORD value shorter than 4 bytes is listed as 0 after the buffer's record.
    EXPECT_EQ(Lines{ badArgumentLine(L"ulNumElems + ulOffset", L"can't read more elements than are in this buffer",
                                     L"qmx_buffer.h") },
              newLogLines());
    // The registry promises no order for its values, so the expected list is built in the order
    // enumValueNames() gives, filtered by the map, which leaves out "text" because it is a REG_SZ
    // value.
    CQMXRegistryNameList names;
    ASSERT_TRUE(lister.enumValueNames(names));
    std::vector<CQMXRegistryDwordValue> expected;
    const std::map<std::wstring, DWORD> numbers = { { L"first", 0xFFFFFFFF }, { L"second", 0 }, { L"short", 0 } };
    for (const std::wstring& name : textsOf(names))
    {
        if (numbers.count(name) != 0)
        {
            expected.emplace_back(CQMXWCharString(name.c_str()), numbers.at(name));
        }
    }
    ASSERT_EQ(expected.size(), list.getCount());
    for (unsigned long ulId = 0; ulId < expected.size(); ++ulId)
    {
        CQMXRegistryDwordValue listed;
        EXPECT_TRUE(elementWithId(list, ulId, listed));
        EXPECT_TRUE(expected[ulId] == listed) << textOf(listed.m_szName).size();
    }
}

TEST_F(RegistryDwordTest, ReadingTheLogsKeyNeitherTracesNorStartsTheLoggingSetUp)
{
    // The logging set-up reads its DWORD switches through this class while the tracing
    // state is still unread, so a read must not run a traced method itself.
    enableDetail(0x031B, true);
    setLogValue(L"MaxLogFileNum", 4);
    setLogValue(L"MaxLogFileSize", 64);
    ASSERT_EQ(CQMXLogSettings::NotRead, CQMXLogSettings::s_dynamicLoggingState);
    struct Case
    {
        const wchar_t* szName;
        DWORD dwExpected;
    };
    const Case cases[] = { { L"DynamicLogging", 1 }, { L"MaxLogFileNum", 4 }, { L"MaxLogFileSize", 64 } };
    for (const Case& c : cases)
    {
        CQMXRegistryDword value(HKEY_LOCAL_MACHINE, CQMXWCharString(L"SOFTWARE\\Brisko\\Logs"),
                                CQMXWCharString(c.szName), KEY_READ, false, 0);
        DWORD dwRead = 0;
        EXPECT_TRUE(value.getValue(dwRead, false));
        EXPECT_EQ(c.dwExpected, dwRead);
    }
    EXPECT_EQ(CQMXLogSettings::NotRead, CQMXLogSettings::s_dynamicLoggingState);
    EXPECT_EQ(Lines(), newLogLines());

    // The first traced method then switches tracing and rotation from the same values.
    EXPECT_TRUE(CQMXFlags(1).hasFlags(1));
    // hasFlags() above is the traced call: it moves the state from NotRead to On and takes over
    // the limits 4 and 64 stored at the start.
    EXPECT_EQ(CQMXLogSettings::On, CQMXLogSettings::s_dynamicLoggingState);
    EXPECT_EQ(4u, CQMXLogSettings::s_ulMaxLogFileNum);
    EXPECT_EQ(64u, CQMXLogSettings::s_ulMaxLogFileSize);
}

// Every allocation that fails makes its operation fail, with its record, leaving things
// as they were: nothing is written, the output is untouched, the listing lists nothing.
TEST_F(RegistryDwordTest, WritesReadsAndListingsMeetEveryAllocationFailure)
{
    const std::wstring kListed = kPath + L"\\Listed";
    rawSetValue(kPath, L"read", REG_DWORD, dwordBytes(0x1B));
    rawSetValue(kListed, L"first", REG_DWORD, dwordBytes(0x1B));
    rawSetValue(kListed, L"text", REG_SZ, textBytes(L"x"));
    rawSetValue(kListed, L"second", REG_DWORD, dwordBytes(0xFFFFFFFF));
    CQMXRegistryDwordValueList listed;
    // The listing to compare with is taken before the sweep, while no allocation is made to fail.
    // Its two entries are the DWORD values; the text value is passed over.
    ASSERT_TRUE(valueObject<CQMXRegistryDword>(kListed, L"").enumDwordValues(listed));
    ASSERT_EQ(2u, listed.getCount());
    CAllocationSweep sweep(m_logPath);
    sweep.run([&] {
        CSweepSteps steps;
        checkSweptWrite<CQMXRegistryDword>(steps, sweep, kPath, L"written", REG_DWORD, dwordBytes(0x2A),
                                           [](CQMXRegistryDword& value) { return value.setValue(0x2A, false); });
        checkSweptRead<CQMXRegistryDword>(steps, sweep, kPath, L"read", DWORD{ 0x1B }, DWORD{ 7 },
                                          [](CQMXRegistryDword& value, DWORD& dwValue) { return value.getValue(dwValue, false); });
        checkSweptListing<CQMXRegistryDword>(steps, sweep, kListed, listed,
                                             [](CQMXRegistryDword& value, CQMXRegistryDwordValueList& list) {
                                                 return value.enumDwordValues(list);
                                             });
        return steps.outcome();
    });
}
}
