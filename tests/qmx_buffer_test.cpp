/*
 * Checks what CQMXBuffer holds, returns, throws and logs. Most tests walk a table: a row starts
 * from a known buffer, runs one operation and compares the elements with a list. newLogLines hands
 * over what was logged since its last call, so a line left unread would turn up in the next row.
 * Tests of failing storage use CTestBufferStorage, whose count of allocations starts at
 * failAllocation, so the buffers a row needs are built before that call.
 */
#include "qmx_test_buffer_storage.h"
#include "qmx_test_log_file.h"

#include "qmx.h"

#include <cerrno>
#include <functional>
#include <utility>
#include <vector>

namespace
{
using Bytes = CQMXBuffer<unsigned char>;
using Words = CQMXBuffer<unsigned short>;
using ByteList = std::vector<unsigned char>;

Bytes makeBytes(const ByteList& data)
{
    return Bytes(data.data(), static_cast<unsigned long>(data.size()), 0);
}

// An empty buffer has a null pointer and size 0, so both ends of the range are null and the vector
// is empty.
template <typename T>
std::vector<T> contents(const CQMXBuffer<T>& buffer)
{
    return std::vector<T>(buffer.getBuffer(), buffer.getBuffer() + buffer.getSize());
}

// Each value is its index plus one, so a result shows where its elements came from: 8, 9, 10 start
// at index 7.
const ByteList kTen = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 };

// Builds the expected text of records raised in qmx_buffer.h. Line numbers are compared as #, as
// the warning in StorageIsWipedBeforeItIsFreed shows, so edits that shift lines in the header do
// not matter here.
class BufferTest : public LoggingTest
{
protected:
    static std::wstring exception(const std::wstring& message) { return exceptionLine(message, L"qmx_buffer.h"); }
    static std::wstring badArg(const std::wstring& name, const std::wstring& reason)
    {
        return badArgumentLine(name, reason, L"qmx_buffer.h");
    }

    static inline const std::wstring kNoMemory = exception(L"Unable to allocate memory ( m_pBuffer )");
    static inline const std::wstring kInitFailed = exception(L"Unable to initialize CQMXBuffer");
    static inline const std::wstring kCopyFailed = exception(L"memcpy() function failed");
};

TEST_F(BufferTest, ConstructorsBuildExactZeroFilledStorage)
{
    const ByteList data = { 7, 8, 9 };
    struct Case
    {
        const char* name;
        std::function<Bytes()> build;
        ByteList expected;
    };
    // The offset is the number of zero elements put before the data: three elements at offset 2
    // give size 2 + 3 = 5. Without data the offset adds nothing, so the null row has size 3.
    const Case cases[] = {
        { "default", [] { return Bytes(); }, {} },
        { "size 0", [] { return Bytes(0); }, {} },
        { "size 4", [] { return Bytes(4); }, { 0, 0, 0, 0 } },
        { "data at offset 2", [&] { return Bytes(data.data(), 3, 2); }, { 0, 0, 7, 8, 9 } },
        { "data at offset 0", [&] { return Bytes(data.data(), 3, 0); }, { 7, 8, 9 } },
        { "no data ignores the offset", [] { return Bytes(nullptr, 3, 2); }, { 0, 0, 0 } },
        { "no elements ignores the offset", [&] { return Bytes(data.data(), 0, 2); }, {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Bytes buffer = c.build();
        EXPECT_EQ(c.expected, contents(buffer));
        // The pointer is null exactly when the buffer has no elements.
        EXPECT_EQ(c.expected.empty(), buffer.getBuffer() == nullptr);
    }
    const Words words(0);
    EXPECT_EQ(nullptr, words.getBuffer());
    EXPECT_EQ(0u, words.getSize());
    EXPECT_TRUE(newLogLines().empty());
}

TEST_F(BufferTest, CopiesAreDeepAndSelfAssignmentKeepsTheContents)
{
    Bytes original = makeBytes(kTen);
    Bytes copy(original);
    copy[0] = 99;
    EXPECT_EQ(kTen, contents(original));

    Bytes assigned = makeBytes({ 5 });
    assigned = original;
    assigned[1] = 99;
    EXPECT_EQ(kTen, contents(original));

    // The reference makes this a self-assignment: a copy that freed its own storage before reading
    // the source would lose the ten elements.
    Bytes& alias = original;
    original = alias;
    EXPECT_EQ(kTen, contents(original));

    assigned = Bytes();
    EXPECT_EQ(nullptr, assigned.getBuffer());
    EXPECT_EQ(0u, assigned.getSize());

    EXPECT_TRUE(assigned.assign(original));
    EXPECT_EQ(kTen, contents(assigned));
    EXPECT_TRUE(assigned.assign(assigned));
    EXPECT_EQ(kTen, contents(assigned));

    // A move takes the storage itself and leaves the source empty.
    const unsigned char* pStorage = original.getBuffer();
    Bytes moved(std::move(original));
    EXPECT_EQ(pStorage, moved.getBuffer());
    // The source must give up its pointer, or two destructors would free the same storage.
    EXPECT_EQ(nullptr, original.getBuffer());
    EXPECT_EQ(0u, original.getSize());
    assigned = std::move(moved);
    EXPECT_EQ(pStorage, assigned.getBuffer());
    EXPECT_EQ(kTen, contents(assigned));
}

TEST_F(BufferTest, AllocateDiscardsAndResizeKeepsTheLeadingElements)
{
    struct Case
    {
        const char* name;
        std::function<bool(Bytes&)> operation;
        ByteList expected;
    };
    // allocate(4) gives four zeros, while resize(4) keeps 1 to 4 and resize(12) keeps all ten and
    // adds two zeros. ByteList(10, 0) needs its round brackets: braces would make a list of two
    // elements, 10 and 0.
    const Case cases[] = {
        { "allocate(4)", [](Bytes& b) { return b.allocate(4); }, { 0, 0, 0, 0 } },
        { "allocate(0)", [](Bytes& b) { return b.allocate(0); }, {} },
        { "resize(4)", [](Bytes& b) { return b.resize(4); }, { 1, 2, 3, 4 } },
        { "resize(12)", [](Bytes& b) { return b.resize(12); }, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0 } },
        { "resize(0)", [](Bytes& b) { return b.resize(0); }, {} },
        { "release", [](Bytes& b) { return b.release(); }, {} },
        { "zeroFill", [](Bytes& b) { return b.zeroFill(); }, ByteList(10, 0) },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes buffer = makeBytes(kTen);
        EXPECT_TRUE(c.operation(buffer));
        EXPECT_EQ(c.expected, contents(buffer));
    }
    Bytes empty;
    // With no storage there is nothing to fill, so zeroFill reports false, but releasing nothing
    // still succeeds.
    EXPECT_FALSE(empty.zeroFill());
    EXPECT_TRUE(empty.release());
}

TEST_F(BufferTest, AppendAddsAtTheEndOrAtAnOffset)
{
    const Bytes two = makeBytes({ 21, 22 });
    struct Case
    {
        const char* name;
        std::function<bool(Bytes&)> operation;
        bool bResult;
        ByteList expected;
        std::vector<std::wstring> lines;
    };
    const std::wstring kPastEnd =
        badArg(L"ulOffset", L"can't append a buffer at an offset past the bounds of this buffer");
    // The appended elements start at the offset and replace all that stood from there on: offset 3
    // gives size 3 + 2 = 5. Offset 10 is the end and valid, 11 is refused. Appending the buffer to
    // itself at offset 2 yields 2 + 10 = 12 elements, so the source must be read before the buffer
    // is cut. 0xFFFFFFFF plus size 2 wraps to 1 in 32 bits, so the sum can't be what is checked.
    const Case cases[] = {
        { "at the end", [&](Bytes& b) { return b.append(two); }, true,
          { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 21, 22 }, {} },
        { "an empty buffer", [&](Bytes& b) { return b.append(Bytes()); }, true, kTen, {} },
        { "itself", [&](Bytes& b) { return b.append(b); }, true,
          { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }, {} },
        { "+=", [&](Bytes& b) { return &(b += two) == &b; }, true,
          { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 21, 22 }, {} },
        { "at offset 3 cuts the rest", [&](Bytes& b) { return b.append(two, 3); }, true,
          { 1, 2, 3, 21, 22 }, {} },
        { "at offset 0", [&](Bytes& b) { return b.append(two, 0); }, true, { 21, 22 }, {} },
        { "at the end offset", [&](Bytes& b) { return b.append(two, 10); }, true,
          { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 21, 22 }, {} },
        { "itself at offset 2", [&](Bytes& b) { return b.append(b, 2); }, true,
          { 1, 2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }, {} },
        { "past the end", [&](Bytes& b) { return b.append(two, 11); }, false, kTen, { kPastEnd } },
        { "near the top of the range", [&](Bytes& b) { return b.append(two, 0xFFFFFFFF); }, false,
          kTen, { kPastEnd } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes buffer = makeBytes(kTen);
        EXPECT_EQ(c.bResult, c.operation(buffer));
        EXPECT_EQ(c.expected, contents(buffer));
        EXPECT_EQ(c.lines, newLogLines());
    }
}

TEST_F(BufferTest, WriteAtCopiesInPlaceOrGrows)
{
    const Bytes three = makeBytes({ 31, 32, 33 });
    const Bytes empty;
    const std::wstring kOverrun = badArg(L"buffer", L"buffer + offset will overrun this buffer");
    const std::wstring kZeroSize = badArg(L"buffer", L"buffer is of zero size - can't write");
    // A growing write refuses an offset past the end with the text append uses, then reports its
    // own copy failure twice.
    const std::wstring kPastEnd =
        badArg(L"ulOffset", L"can't append a buffer at an offset past the bounds of this buffer");
    struct Case
    {
        const char* name;
        const Bytes& source;
        unsigned long ulOffset;
        bool bGrow;
        bool bResult;
        ByteList expected;
        std::vector<std::wstring> lines;
    };
    // Three elements at offset 7 end at 10 and just fit; at offset 8 they end at 11, which is
    // refused or, with growth allowed, makes the buffer 11 long. Unlike append, a write in place
    // keeps what follows it. 0xFFFFFFFE plus 3 wraps to 1, which a plain check of the sum would
    // let through.
    const Case cases[] = {
        { "in place", three, 2, false, true, { 1, 2, 31, 32, 33, 6, 7, 8, 9, 10 }, {} },
        { "up to the end", three, 7, false, true, { 1, 2, 3, 4, 5, 6, 7, 31, 32, 33 }, {} },
        { "in place, growth allowed", three, 0, true, true, { 31, 32, 33, 4, 5, 6, 7, 8, 9, 10 }, {} },
        { "overrun", three, 8, false, false, kTen, { kOverrun } },
        { "overrun, growing", three, 8, true, true, { 1, 2, 3, 4, 5, 6, 7, 8, 31, 32, 33 }, {} },
        { "empty source", empty, 0, false, false, kTen, { kZeroSize } },
        { "empty source, growing", empty, 12, true, false, kTen, { kZeroSize } },
        // Offsets whose sum with the source size wraps around are out of range too.
        { "wrapping offset", three, 0xFFFFFFFE, false, false, kTen, { kOverrun } },
        { "wrapping offset, growing", three, 0xFFFFFFFE, true, false, kTen,
          { kPastEnd, kCopyFailed, kCopyFailed } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes buffer = makeBytes(kTen);
        // A copy failure record shows a nonzero error number, and kCopyFailed has none, so an
        // errno left by an earlier call could break the comparison.
        errno = 0;
        EXPECT_EQ(c.bResult, buffer.writeAt(c.source, c.ulOffset, c.bGrow));
        EXPECT_EQ(c.expected, contents(buffer));
        EXPECT_EQ(c.lines, newLogLines());
    }
    Bytes buffer = makeBytes(kTen);
    EXPECT_TRUE(buffer.writeAt(buffer, 0, false));
    EXPECT_EQ(kTen, contents(buffer));
}

TEST_F(BufferTest, ReadCopiesARangeOrCorrectsTheCount)
{
    const std::wstring kTooMany =
        badArg(L"ulNumElems + ulOffset", L"can't read more elements than are in this buffer");
    struct Case
    {
        unsigned long ulOffset;
        unsigned long ulNumElems;
        bool bResult;
        unsigned long ulCorrected;
        ByteList expected;
    };
    // When the range runs past the end, the read fails and the count becomes what is left from the
    // offset: 10 - 8 = 2 for offset 8, and 0 at or past the end. In the last two rows offset plus
    // count wraps to 1; the last count is corrected to 10 - 2 = 8.
    const Case cases[] = {
        { 0, 3, true, 3, { 1, 2, 3 } },
        { 7, 3, true, 3, { 8, 9, 10 } },
        { 4, 0, true, 0, {} },
        { 8, 5, false, 2, {} },
        { 10, 1, false, 0, {} },
        { 0, 11, false, 10, {} },
        // Sums that wrap around do not pass the range check.
        { 0xFFFFFFFF, 2, false, 0, {} },
        { 2, 0xFFFFFFFF, false, 8, {} },
    };
    const Bytes buffer = makeBytes(kTen);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "offset " << c.ulOffset << ", count " << c.ulNumElems);
        // The 77 must be gone in each row: a failed read, like a read of no elements, empties the
        // target.
        Bytes target = makeBytes({ 77 });
        unsigned long ulNumElems = c.ulNumElems;
        EXPECT_EQ(c.bResult, buffer.read(target, c.ulOffset, ulNumElems));
        EXPECT_EQ(c.ulCorrected, ulNumElems);
        EXPECT_EQ(c.expected, contents(target));
        EXPECT_EQ(c.bResult ? std::vector<std::wstring>{} : std::vector<std::wstring>{ kTooMany }, newLogLines());

        // Caller memory can't be emptied: elements past the count keep 77, and a failed read
        // writes none, so the expected list is filled up with 77.
        ByteList memory(4, 77);
        ulNumElems = c.ulNumElems;
        EXPECT_EQ(c.bResult, buffer.read(memory.data(), c.ulOffset, ulNumElems));
        EXPECT_EQ(c.ulCorrected, ulNumElems);
        ByteList expectedMemory = c.expected;
        expectedMemory.resize(4, 77);
        EXPECT_EQ(expectedMemory, memory);
        newLogLines();
    }

    unsigned long ulNumElems = 2;
    EXPECT_FALSE(buffer.read(static_cast<unsigned char*>(nullptr), 0, ulNumElems));
    EXPECT_EQ(std::vector<std::wstring>{ badArg(L"pBuffer", L"value is NULL") }, newLogLines());

    // Source and target are one buffer, so the three elements from offset 4 must be copied out
    // before the old storage goes.
    Bytes self = makeBytes(kTen);
    ulNumElems = 3;
    EXPECT_TRUE(self.read(self, 4, ulNumElems));
    EXPECT_EQ((ByteList{ 5, 6, 7 }), contents(self));
}

TEST_F(BufferTest, SubscriptThrowsOutsideTheElements)
{
    Bytes buffer = makeBytes({ 1, 2, 3 });
    buffer[2] = 9;
    const Bytes& constant = buffer;
    EXPECT_EQ(9, constant[2]);

    const Bytes empty;
    struct Case
    {
        const Bytes& buffer;
        unsigned long i;
    };
    // Valid indexes run from 0 to size - 1, so 3 is the first bad one for three elements, and an
    // empty buffer has no valid index.
    const Case cases[] = { { buffer, 3 }, { buffer, 0xFFFFFFFF }, { empty, 0 }, { empty, 1 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.i);
        EXPECT_THROW(static_cast<void>(c.buffer[c.i]), CQMXIndexOutOfBoundsException);
        // The cast reaches the non-const overload. The subscript throws before the assignment
        // happens, so the const buffer is not written.
        EXPECT_THROW(const_cast<Bytes&>(c.buffer)[c.i] = 1, CQMXIndexOutOfBoundsException);
        EXPECT_EQ(std::vector<std::wstring>(2, exception(L"Index out of array bounds")), newLogLines());
    }
}

TEST_F(BufferTest, EqualityComparesSizeAndBytes)
{
    struct Case
    {
        ByteList left;
        ByteList right;
        bool bEqual;
    };
    // Size counts as well as content: 1, 2, 3 and 1, 2, 3, 0 agree in three bytes and still
    // differ.
    const Case cases[] = {
        { {}, {}, true },
        { {}, { 0 }, false },
        { { 1, 2, 3 }, { 1, 2, 3 }, true },
        { { 1, 2, 3 }, { 1, 2, 4 }, false },
        { { 1, 2, 3 }, { 1, 2, 3, 0 }, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.right.size());
        EXPECT_EQ(c.bEqual, makeBytes(c.left) == makeBytes(c.right));
    }
}

TEST_F(BufferTest, ByteAndWordViewsFollowMemoryOrder)
{
    struct Case
    {
        ByteList bytes;
        std::vector<unsigned short> words;
    };
    // The low byte comes first: 0x34, 0x12 become 0x1234. A single last byte gets a zero high
    // byte, so three bytes make two words.
    const Case wordCases[] = {
        { { 0x41, 0x00, 0x42 }, { 0x0041, 0x0042 } },
        { { 0x34, 0x12 }, { 0x1234 } },
        { {}, {} },
    };
    for (const Case& c : wordCases)
    {
        SCOPED_TRACE(c.bytes.size());
        EXPECT_EQ(c.words, contents(makeBytes(c.bytes).toWordBuffer()));
    }
    // A zero word at the end is data, not a terminator, so two words make four bytes.
    const Case byteCases[] = {
        { { 0x41, 0x00, 0x00, 0x00 }, { 0x0041, 0x0000 } },
        { { 0x34, 0x12 }, { 0x1234 } },
        { {}, {} },
    };
    for (const Case& c : byteCases)
    {
        SCOPED_TRACE(c.words.size());
        const Words words(c.words.data(), static_cast<unsigned long>(c.words.size()), 0);
        EXPECT_EQ(c.bytes, contents(words.toByteBuffer()));
    }
}

TEST_F(BufferTest, StorageIsWipedBeforeItIsFreed)
{
    CTestBufferStorage spy;
    {
        const unsigned short data[] = { 0x4142, 0x4344, 0x4546 };
        // Locals are destroyed in reverse order, so words is freed after bytes: 3 * 2 = 6 bytes at
        // index 2.
        Words words(data, 3, 0);
        Bytes bytes = makeBytes(kTen);
        EXPECT_TRUE(bytes.allocate(2));
    }
    // The ten bytes when allocate discards them, then the two bytes and the three words.
    ASSERT_EQ(3u, spy.freed().size());
    EXPECT_EQ(ByteList(10, 0), spy.freed()[0]);
    EXPECT_EQ(ByteList(2, 0), spy.freed()[1]);
    EXPECT_EQ(ByteList(6, 0), spy.freed()[2]);

    Bytes buffer = makeBytes({ 1 });
    // A failed free yields false and a warning, yet the buffer still drops its pointer, so its
    // destructor does not try again.
    spy.failFrees(true);
    EXPECT_FALSE(buffer.release());
    spy.failFrees(false);
    EXPECT_EQ(nullptr, buffer.getBuffer());
    EXPECT_EQ(0u, buffer.getSize());
    EXPECT_EQ(std::vector<std::wstring>{ L"<WARNING> <" + testModuleName() + L"> \"Unable to free memory ( m_pBuffer )\" <qmx_buffer.h, #> " }, newLogLines());
}

TEST_F(BufferTest, AllocationFailuresAreReported)
{
    CTestBufferStorage spy;
    const Bytes three = makeBytes({ 31, 32, 33 });
    struct Case
    {
        const char* name;
        int iFailingAllocation;
        std::function<bool(Bytes&)> operation;
        bool bResult;
        ByteList expected;
        std::vector<std::wstring> lines;
    };
    // The number says which allocation fails. resize copies the old contents first and then
    // allocates: once the copy exists the old storage is given up, so a failure of the second
    // allocation leaves the buffer empty. append and the growing writeAt, which needs 9 + 3 = 12
    // elements, end the same way. operator= has no failure result, so its row looks for size 0.
    const Case cases[] = {
        { "allocate", 1, [](Bytes& b) { return b.allocate(4); }, false, {}, { kNoMemory } },
        { "resize, new storage", 2, [](Bytes& b) { return b.resize(12); }, false, {}, { kNoMemory } },
        // The copy of the old contents fails before anything is discarded.
        { "resize, copy", 1, [](Bytes& b) { return b.resize(12); }, false, kTen,
          { kNoMemory, kInitFailed, kInitFailed } },
        { "operator=", 1, [&](Bytes& b) { return (b = three).getSize() == 0; }, true, {}, { kNoMemory } },
        // The checked copy tells, and keeps what the buffer held.
        { "assign", 1, [&](Bytes& b) { return b.assign(three); }, false, kTen, { kNoMemory } },
        { "append", 2, [&](Bytes& b) { return b.append(three); }, false, {}, { kNoMemory } },
        { "writeAt, growing", 2, [&](Bytes& b) { return b.writeAt(three, 9, true); }, false, {},
          { kNoMemory, kCopyFailed, kCopyFailed } },
        { "read", 1, [&](Bytes& b) {
              unsigned long ulNumElems = 2;
              Bytes target;
              return b.read(target, 0, ulNumElems) || target.getSize() != 0;
          }, false, kTen, { kNoMemory } },
        // A read into caller memory needs no storage of its own.
        { "read into memory", 1, [&](Bytes& b) {
              unsigned long ulNumElems = 2;
              unsigned char abTarget[2] = {};
              return b.read(abTarget, 8, ulNumElems) && abTarget[0] == 9 && abTarget[1] == 10;
          }, true, kTen, {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // No failure is armed while the row's buffer is built, or makeBytes would use up the
        // counted allocation.
        spy.failAllocation(0);
        Bytes buffer = makeBytes(kTen);
        spy.failAllocation(c.iFailingAllocation);
        errno = 0;
        EXPECT_EQ(c.bResult, c.operation(buffer));
        EXPECT_EQ(c.expected, contents(buffer));
        EXPECT_EQ(c.lines, newLogLines());
    }

    // The views have one catch-all: a failure inside is followed by an unhandled-exception record.
    const std::vector<std::wstring> kViewFailed = { kNoMemory, kInitFailed,
                                                    exception(L"An unhandled exception occurred"), kInitFailed };
    spy.failAllocation(0);
    const Words words(2);
    const Bytes bytes(3);
    spy.failAllocation(1);
    errno = 0;
    // A failed view comes back empty, just like the view of an empty source, so the size alone
    // does not tell a failure.
    EXPECT_EQ(0u, words.toByteBuffer().getSize());
    EXPECT_EQ(kViewFailed, newLogLines());
    spy.failAllocation(1);
    errno = 0;
    EXPECT_EQ(0u, bytes.toWordBuffer().getSize());
    EXPECT_EQ(kViewFailed, newLogLines());
    // The checked word view tells, and leaves its target alone.
    Words target(1);
    spy.failAllocation(1);
    errno = 0;
    EXPECT_FALSE(bytes.toWordBuffer(target));
    EXPECT_EQ(1u, target.getSize());
    EXPECT_EQ(kViewFailed, newLogLines());
    // The armed failure was used up by the call before, so the same call now succeeds: 3 bytes
    // make 2 words.
    EXPECT_TRUE(bytes.toWordBuffer(target));
    EXPECT_EQ(2u, target.getSize());
}

TEST_F(BufferTest, ConstructorsThrowWhenTheyCannotBuild)
{
    CTestBufferStorage spy;
    const Bytes source = makeBytes(kTen);
    const unsigned char data[] = { 1, 2, 3 };
    struct Case
    {
        const char* name;
        int iFailingAllocation;
        std::function<void()> build;
        std::vector<std::wstring> lines;
    };
    // A failed allocation is recorded once, the failed construction twice. The copy row names its
    // object because Bytes(source); would declare a variable called source. The last row arms no
    // failure: its size wraps to 1, and storage of one element could not hold the data.
    const Case cases[] = {
        { "size", 1, [] { Bytes(4); }, { kNoMemory, kInitFailed, kInitFailed } },
        { "data", 1, [&] { Bytes(data, 3, 2); }, { kNoMemory, kInitFailed, kInitFailed } },
        { "copy", 1, [&] { Bytes copy(source); }, { kNoMemory, kInitFailed, kInitFailed } },
        // An offset that makes the size wrap around asks for storage that cannot exist.
        { "data at a wrapping offset", 0, [&] { Bytes(data, 3, 0xFFFFFFFE); },
          { kNoMemory, kInitFailed, kInitFailed } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        spy.failAllocation(c.iFailingAllocation);
        EXPECT_THROW(c.build(), CQMXBufferInitException);
        EXPECT_EQ(c.lines, newLogLines());
    }
}
}
