/*
 * Writes, reads and lists binary registry values through `CQMXRegistryBinary` and compares the
 * results with raw registry access that bypasses the class. Further tests cover its cache, the
 * handles left open by it and its sibling value classes, and its behaviour when allocations fail.
 * The last argument of `getValue` and `setValue` for binary data selects the cache instead of the
 * registry, so tests of stored data pass false. Output buffers often start with known bytes, which
 * shows whether a call replaced them or left them alone.
 */
#include "qmx_test_handle_count.h"
#include "qmx_test_registry.h"

#include <functional>
#include <map>

namespace
{
// Shared by the tests, which reuse value names as well. The listing test counts on finding no
// binary values left here by the others.
const std::wstring kPath = L"Software\\QmxBinaryTest";

using RegistryBinaryTest = RegistryTest;

TEST_F(RegistryBinaryTest, BytesGoThereAndBack)
{
    // The empty value and the single zero byte check that length is kept apart from content:
    // neither may turn into the other.
    const ByteVector values[] = { {}, { 0 }, { 1, 2, 3 }, ByteVector(5000, 0xEE) };
    for (const ByteVector& written : values)
    {
        SCOPED_TRACE(written.size());
        CQMXRegistryBinary writer = valueObject<CQMXRegistryBinary>(kPath, L"bytes", true);
        EXPECT_TRUE(writer.setValue(bufferOf(written), false));
        const RawValue raw = rawGetValue(kPath, L"bytes");
        EXPECT_EQ(static_cast<DWORD>(REG_BINARY), raw.dwType);
        EXPECT_EQ(written, raw.data);

        // Opened with read access only, so a read that asked for more would fail here.
        CQMXRegistryBinary reader = valueObject<CQMXRegistryBinary>(kPath, L"bytes", false, KEY_READ);
        // The two bytes must vanish even when the stored value is empty; a read that left the
        // buffer alone for zero length would be caught.
        CQMXBuffer<unsigned char> read = bufferOf({ 9, 9 });
        EXPECT_TRUE(reader.getValue(read, false));
        EXPECT_EQ(written, bytesOf(read));
        // The object closes its key after the read and does not wait for its destructor.
        EXPECT_FALSE(reader.isOpen());
    }
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(RegistryBinaryTest, MissingValuesAreCreatedEmptyOnlyWhenAsked)
{
    CQMXRegistryBinary missing = valueObject<CQMXRegistryBinary>(kPath, L"absent");
    CQMXBuffer<unsigned char> read = bufferOf({ 9 });
    EXPECT_FALSE(missing.getValue(read, false));
    // A failed read keeps the caller's old content, and the next check shows that it created
    // nothing.
    EXPECT_EQ(ByteVector{ 9 }, bytesOf(read));
    EXPECT_FALSE(rawGetValue(kPath, L"absent").bExists);

    // The third argument, true, lets a read create the missing value. The read then succeeds,
    // empties the buffer and leaves a zero-length REG_BINARY value behind.
    CQMXRegistryBinary created = valueObject<CQMXRegistryBinary>(kPath, L"absent", true);
    EXPECT_TRUE(created.getValue(read, false));
    EXPECT_EQ(ByteVector(), bytesOf(read));
    const RawValue raw = rawGetValue(kPath, L"absent");
    EXPECT_TRUE(raw.bExists);
    EXPECT_EQ(static_cast<DWORD>(REG_BINARY), raw.dwType);
    EXPECT_EQ(ByteVector(), raw.data);
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(RegistryBinaryTest, TheCacheIsUsedOnlyWhenAskedAndValid)
{
    rawSetValue(kPath, L"bytes", REG_BINARY, { 1 });
    CQMXRegistryBinary value = valueObject<CQMXRegistryBinary>(kPath, L"bytes");
    CQMXBuffer<unsigned char> read;
    // Nothing is cached yet, so this read goes to the registry and fills the cache with { 1 }.
    EXPECT_TRUE(value.getValue(read, true));
    rawSetValue(kPath, L"bytes", REG_BINARY, { 2, 2 });
    EXPECT_TRUE(value.getValue(read, true));
    // The registry already holds { 2, 2 }, but the cached read does not notice the outside change.
    EXPECT_EQ(ByteVector{ 1 }, bytesOf(read));
    EXPECT_TRUE(value.getValue(read, false));
    EXPECT_EQ((ByteVector{ 2, 2 }), bytesOf(read));
    // With true the new bytes go into the cache only: the registry keeps { 2, 2 } while a cached
    // read gives { 3, 3, 3 }.
    EXPECT_TRUE(value.setValue(bufferOf({ 3, 3, 3 }), true));
    EXPECT_EQ((ByteVector{ 2, 2 }), rawGetValue(kPath, L"bytes").data);
    EXPECT_TRUE(value.getValue(read, true));
    EXPECT_EQ((ByteVector{ 3, 3, 3 }), bytesOf(read));
}

TEST_F(RegistryBinaryTest, ListsTheBinaryValuesOfTheKey)
{
    rawSetValue(kPath, L"none", REG_BINARY, {});
    rawSetValue(kPath, L"three", REG_BINARY, { 1, 2, 3 });
    rawSetValue(kPath, L"number", REG_DWORD, dwordBytes(1));
    CQMXRegistryBinary lister = valueObject<CQMXRegistryBinary>(kPath, L"");
    CQMXRegistryNameList names;
    // The names supply the order to expect, since the registry promises none of its own.
    ASSERT_TRUE(lister.enumValueNames(names));
    const std::map<std::wstring, ByteVector> expected = { { L"none", {} }, { L"three", { 1, 2, 3 } } };
    CQMXRegistryBinaryValueList list;
    EXPECT_TRUE(lister.enumBinaryValues(list));
    ASSERT_EQ(2u, list.getCount());
    unsigned long ulId = 0;
    for (const std::wstring& name : textsOf(names))
    {
        if (expected.count(name) == 0)
        {
            continue;
        }
        CQMXRegistryBinaryValue listed;
        // The identifier advances for binary values only. If the names came as "none", "number",
        // "three", the two listed entries would still have identifiers 0 and 1.
        EXPECT_TRUE(elementWithId(list, ulId++, listed));
        EXPECT_EQ(name, textOf(listed.m_szName));
        EXPECT_EQ(expected.at(name), bytesOf(listed.m_data));
    }
    EXPECT_EQ(Lines(), newLogLines());
}

// Results of the operations are ignored, as some are meant to fail; what counts is that failing
// paths close their key too. The value objects outlive the whole loop, so no destructor can close
// a forgotten handle before the second count.
TEST_F(RegistryBinaryTest, NoValueOperationLeavesAKeyHandleOpen)
{
    rawSetValue(kPath, L"bytes", REG_BINARY, { 1 });
    rawSetValue(kPath, L"number", REG_DWORD, dwordBytes(1));
    rawSetValue(kPath, L"text", REG_SZ, textBytes(std::wstring(300, L't')));
    CQMXRegistryBinary binary = valueObject<CQMXRegistryBinary>(kPath, L"bytes");
    CQMXRegistryDword dword = valueObject<CQMXRegistryDword>(kPath, L"number");
    CQMXRegistryString string = valueObject<CQMXRegistryString>(kPath, L"text");
    CQMXRegistryStringExpand expand = valueObject<CQMXRegistryStringExpand>(kPath, L"expand");
    CQMXRegistryMultiString multi = valueObject<CQMXRegistryMultiString>(kPath, L"multi", true);
    // Read access only, which makes the write in its case fail after the key has been named
    // correctly.
    CQMXRegistryDword readOnly = valueObject<CQMXRegistryDword>(kPath, L"number", false, KEY_READ);
    CQMXRegistryDword missingKey = valueObject<CQMXRegistryDword>(kPath + L"\\none", L"number");
    struct Case
    {
        const char* name;
        std::function<void()> operation;
    };
    const Case cases[] = {
        { "binary read", [&] { CQMXBuffer<unsigned char> b; binary.getValue(b, false); } },
        { "binary write", [&] { binary.setValue(bufferOf({ 4 }), false); } },
        { "binary listing", [&] { CQMXRegistryBinaryValueList l; binary.enumBinaryValues(l); } },
        { "dword read", [&] { DWORD dw; dword.getValue(dw, false); } },
        { "dword of a missing key", [&] { DWORD dw; missingKey.getValue(dw, false); } },
        { "failing dword write", [&] { readOnly.setValue(2, false); } },
        { "dword listing", [&] { CQMXRegistryDwordValueList l; dword.enumDwordValues(l); } },
        { "string read too long", [&] { CQMXWCharString s; string.getValue(s, false); } },
        { "string write", [&] { string.setValue(CQMXWCharString(L"t"), false); } },
        { "string listing", [&] { CQMXRegistryStringValueList l; string.enumStringValues(l); } },
        { "rejected expandable write", [&] { expand.setValue(CQMXWCharString(L"%"), false); } },
        { "expandable write and read", [&] { CQMXWCharString s; expand.setValue(CQMXWCharString(L"%A%"), false); expand.getValue(s, false, true); } },
        { "expandable listing", [&] { CQMXRegistryStringValueList l; expand.enumExpandStringValues(l, true); } },
        { "multi-string created by a read", [&] { CQMXRegistryNameList l; multi.getValue(l, false); } },
        { "multi-string listing", [&] { CQMXRegistryMultiStringValueList l; multi.enumMultiStringValues(l); } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The first call may make the platform open handles it keeps for the process.
        c.operation();
        const long lBefore = testProcessHandleCount();
        // Two counts of zero would also be equal, so the comparison means something only if
        // counting works.
        ASSERT_GT(lBefore, 0);
        c.operation();
        EXPECT_EQ(lBefore, testProcessHandleCount());
    }
}

// Every allocation that fails makes its operation fail, with its record, leaving things
// as they were: nothing is written, the output is untouched, the listing lists nothing.
TEST_F(RegistryBinaryTest, WritesReadsAndListingsMeetEveryAllocationFailure)
{
    // A key of its own, so that the value written by the sweep under `kPath` cannot change what
    // the listing finds.
    const std::wstring kListed = kPath + L"\\Listed";
    const ByteVector stored(300, 0xEE);
    rawSetValue(kPath, L"read", REG_BINARY, stored);
    rawSetValue(kListed, L"bytes", REG_BINARY, { 1, 2, 3 });
    rawSetValue(kListed, L"text", REG_SZ, textBytes(L"x"));
    rawSetValue(kListed, L"none", REG_BINARY, {});
    CQMXRegistryBinaryValueList listed;
    // The reference listing, taken while allocations still succeed. It has two entries because the
    // text value is left out and the empty binary one is not.
    ASSERT_TRUE(valueObject<CQMXRegistryBinary>(kListed, L"").enumBinaryValues(listed));
    ASSERT_EQ(2u, listed.getCount());
    const CQMXBuffer<unsigned char> written = bufferOf({ 0x1B, 0, 7 });
    // What the output buffer holds before each swept read and must still hold if that read fails.
    const CQMXBuffer<unsigned char> untouched = bufferOf({ 9, 9 });
    CAllocationSweep sweep(m_logPath);
    sweep.run([&] {
        // Fresh for each pass: it gathers the results of the write, the read and the listing, and
        // `outcome` reports them to the sweep as one.
        CSweepSteps steps;
        checkSweptWrite<CQMXRegistryBinary>(steps, sweep, kPath, L"written", REG_BINARY, { 0x1B, 0, 7 },
                                            [&](CQMXRegistryBinary& value) { return value.setValue(written, false); });
        checkSweptRead<CQMXRegistryBinary>(steps, sweep, kPath, L"read", bufferOf(stored), untouched,
                                           [](CQMXRegistryBinary& value, CQMXBuffer<unsigned char>& data) {
                                               return value.getValue(data, false);
                                           });
        checkSweptListing<CQMXRegistryBinary>(steps, sweep, kListed, listed,
                                              [](CQMXRegistryBinary& value, CQMXRegistryBinaryValueList& list) {
                                                  return value.enumBinaryValues(list);
                                              });
        return steps.outcome();
    });
}
}
