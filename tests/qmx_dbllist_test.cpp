/*
 * Drives the doubly linked list template with its three node kinds: nodes that hold an object,
 * nodes that own a pointed-to copy, and nodes that hold a plain value. Lists are built from text
 * and id pairs, and their state is then read back through the list's cursor, so a walk moves the
 * cursor while a single read does not. Small element types count live copies, note which operator
 * was asked or refuse assignment, which makes ownership and error handling visible. The later
 * tests let buffer allocations fail and compare the log records as well as the contents left
 * behind.
 */
#include "qmx_test_allocation_sweep.h"
#include "qmx_test_buffer_storage.h"
#include "qmx_test_log_file.h"

#include "qmx.h"

#include <cerrno>
#include <new>
#include <utility>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace
{
using StringList = CQMXDblList<CQMXObjNode<CQMXWCharString>>;
using StringPtrList = CQMXDblList<CQMXPtrNode<CQMXWCharString>>;
using Entries = std::vector<std::pair<std::wstring, unsigned long>>;

// Entries go in by append, so list order is entry order and the cursor stays on the first one. A
// refused add is only a non-fatal test failure, and the list then comes back short.
template <typename TList>
TList makeList(const Entries& entries)
{
    TList list;
    for (const auto& [text, ulId] : entries)
    {
        EXPECT_TRUE(list.add(CQMXWCharString(text.c_str()), ulId));
    }
    return list;
}

// A null text pointer becomes the empty string, because std::wstring cannot be built from null.
// The two cases therefore look the same to a comparison.
std::wstring textOf(const CQMXWCharString& s)
{
    return s.getText() ? s.getText() : L"";
}

// The element under the cursor, or "-" when getCurrent fails.
template <typename TList>
std::wstring current(const TList& list)
{
    // The placeholder survives only if getCurrent leaves its output alone on failure, so test data
    // must not use "-" as an element.
    CQMXWCharString value(L"-");
    list.getCurrent(value);
    return textOf(value);
}

// The elements in order, by the iteration the library uses; the cursor ends on the tail.
template <typename TList>
std::vector<std::wstring> walk(TList& list)
{
    std::vector<std::wstring> texts;
    // The loop below reads before it moves, so an empty list would otherwise yield one bogus "-"
    // entry.
    if (list.getCount() == 0)
    {
        return texts;
    }
    list.moveFirst();
    do
    {
        texts.push_back(current(list));
    } while (list.moveNext());
    return texts;
}

// An element that counts its live copies and has no ordering.
struct Counted
{
    explicit Counted(int iValue) : iValue(iValue) { ++s_iLive; }
    // Counts by hand because a copy is a new live object. Assignment creates none and leaves the
    // count as it is.
    Counted(const Counted& other) : iValue(other.iValue) { ++s_iLive; }
    Counted& operator=(const Counted&) = default;
    ~Counted() { --s_iLive; }
    bool operator==(const Counted& other) const { return iValue == other.iValue; }

    int iValue;
    // Shared by every Counted in the process, so a test that checks it needs all earlier instances
    // to be gone.
    static inline int s_iLive = 0;
};

// An element that notes which of its equality operators was asked.
struct Noting
{
    // Both operators report "not equal", so the boolean result cannot tell a direct != from a
    // negated ==. Only the noted name can.
    bool operator==(const Noting&) const
    {
        s_szAsked = "==";
        return false;
    }
    bool operator!=(const Noting&) const
    {
        s_szAsked = "!=";
        return true;
    }

    static inline const char* s_szAsked = "";
};

// An element whose assignment is refused with a bad-argument record.
struct Refusing
{
    Refusing() = default;
    Refusing(const Refusing&) = default;
    // Copy construction works, so a node can be built from such an element. Copying a value out of
    // or into an existing node goes through this operator and throws.
    Refusing& operator=(const Refusing&)
    {
        throw CQMXBadArgException(L"value", L"refused", QMX_HERE, OutputText, true, false);
    }
    bool operator==(const Refusing&) const { return true; }
};

// The values ascend, which the ordering checks on plain nodes rely on: Red < Green < Blue.
enum Colour
{
    Red = 1,
    Green = 2,
    Blue = 3,
};

TEST(DblListTest, EmptyListHasNoCurrentElement)
{
    StringList list;
    EXPECT_EQ(0u, list.getCount());
    EXPECT_FALSE(list.moveNext());
    EXPECT_EQ(L"-", current(list));
    // With no node under the cursor there is nothing to replace, and setCurrent does not add one:
    // the count is still 0 below.
    EXPECT_FALSE(list.setCurrent(CQMXWCharString(L"x")));
    EXPECT_FALSE(list.findId(0));
    // Clearing an empty list counts as success, unlike the cursor operations around it.
    EXPECT_TRUE(list.clear());
    EXPECT_FALSE(list.appendNode(nullptr));
    EXPECT_EQ(0u, list.getCount());

    // The node is handed over and not deleted here; the list disposes of it. Being the first node
    // it also becomes the current one, without a moveFirst.
    EXPECT_TRUE(list.appendNode(new CQMXObjNode<CQMXWCharString>(CQMXWCharString(L"only"), 4)));
    EXPECT_FALSE(list.moveNext());
    EXPECT_EQ(L"only", current(list));
    EXPECT_TRUE(list.clear());
    EXPECT_EQ(0u, list.getCount());
    EXPECT_EQ(L"-", current(list));
}

TEST(DblListTest, CursorMovesOnlyWhenAsked)
{
    StringList list = makeList<StringList>({ { L"a", 0 }, { L"b", 1 }, { L"c", 2 } });
    // The lambdas hold the list by reference and run in the loop below, not while the table is
    // built. Each step starts from the cursor the previous one left, so the order of the rows
    // matters.
    struct Step
    {
        const char* name;
        std::function<bool()> operation;
        bool bResult;
        const wchar_t* szCurrent;
    };
    // After d is added with id 1 the ids are a=0, b=1, c=2, d=1. The search for 1 starts at the
    // head and stops at b, although the cursor stood on c. The search for 7 runs through the list
    // and leaves the cursor on the tail, d, so a miss does not restore the old position.
    const Step steps[] = {
        { "the first append set the cursor", [] { return true; }, true, L"a" },
        { "moveNext", [&] { return list.moveNext(); }, true, L"b" },
        { "moveNext", [&] { return list.moveNext(); }, true, L"c" },
        { "moveNext at the tail", [&] { return list.moveNext(); }, false, L"c" },
        { "moveFirst", [&] { list.moveFirst(); return true; }, true, L"a" },
        { "add leaves the cursor", [&] { return list.add(CQMXWCharString(L"d"), 1); }, true, L"a" },
        { "findId(2)", [&] { return list.findId(2); }, true, L"c" },
        { "findId takes the first match", [&] { return list.findId(1); }, true, L"b" },
        { "findId(7) misses", [&] { return list.findId(7); }, false, L"d" },
        { "findId(0)", [&] { return list.findId(0); }, true, L"a" },
        { "setCurrent", [&] { return list.setCurrent(CQMXWCharString(L"z")); }, true, L"z" },
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(step.bResult, step.operation());
        EXPECT_EQ(step.szCurrent, current(list));
    }
    // Three initial elements plus d; setCurrent replaced a by z in place and added nothing.
    EXPECT_EQ(4u, list.getCount());
    EXPECT_EQ((std::vector<std::wstring>{ L"z", L"b", L"c", L"d" }), walk(list));
}

TEST(DblListTest, AssignmentReplacesTheContents)
{
    const Entries three = { { L"x", 7 }, { L"y", 8 }, { L"z", 9 } };
    const Entries five = { { L"a", 0 }, { L"b", 1 }, { L"c", 2 }, { L"d", 3 }, { L"e", 4 } };
    struct Case
    {
        const char* name;
        Entries target;
        Entries source;
    };
    // The lengths differ in both directions, so leftover target nodes and nodes that must be added
    // are both covered, as are the two empty cases.
    const Case cases[] = {
        { "shorter over longer", five, three },
        { "longer over shorter", three, five },
        { "empty over three", three, {} },
        { "three over empty", {}, three },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const StringList source = makeList<StringList>(c.source);
        StringList target = makeList<StringList>(c.target);
        EXPECT_EQ(&target, &(target = source));
        EXPECT_EQ(c.source.size(), target.getCount());
        // Equality covers texts and ids; the walk further down also shows that the links and the
        // tail are right.
        EXPECT_TRUE(target == source);
        std::vector<std::wstring> texts;
        for (const auto& entry : c.source)
        {
            texts.push_back(entry.first);
        }
        EXPECT_EQ(texts, walk(target));
    }

    StringList list = makeList<StringList>(three);
    // Self-assignment has to keep x, y and z. An assignment that cleared the target before reading
    // the source would lose them.
    StringList& alias = list;
    list = alias;
    EXPECT_TRUE(list == makeList<StringList>(three));
    const StringList copy(list);
    EXPECT_TRUE(copy == list);

    StringList checked = makeList<StringList>(five);
    // The checked form reports success, for five elements replaced by three and then for a list
    // assigned to itself.
    EXPECT_TRUE(checked.assign(list));
    EXPECT_TRUE(checked == list);
    EXPECT_TRUE(checked.assign(checked));
    EXPECT_TRUE(checked == list);

    // A move takes the nodes and the cursor and leaves the source empty.
    list.findId(8);
    // The cursor was put on id 8, so the new list must stand on y rather than on its head.
    StringList moved(std::move(list));
    EXPECT_EQ(0u, list.getCount());
    EXPECT_EQ(L"-", current(list));
    EXPECT_EQ(L"y", current(moved));
    // A list emptied by a move can be assigned to again and gets its three nodes back.
    list = std::move(moved);
    EXPECT_EQ((std::vector<std::wstring>{ L"x", L"y", L"z" }), walk(list));
}

TEST(DblListTest, PointerNodeCopiesAreDeep)
{
    {
        CQMXDblList<CQMXPtrNode<Counted>> source;
        source.add(Counted(1), 10);
        source.add(Counted(2), 20);
        // The temporaries passed to add are gone by now, so just the two copies owned by the nodes
        // remain.
        EXPECT_EQ(2, Counted::s_iLive);

        CQMXDblList<CQMXPtrNode<Counted>> copy;
        // This element has to be freed by the assignment: two in the source and two in the copy
        // make 4, where a leaked one would make 5.
        copy.add(Counted(9), 90);
        copy = source;
        EXPECT_EQ(4, Counted::s_iLive);

        // The copy's elements are its own: replacing one frees it and leaves the source alone.
        ASSERT_TRUE(copy.findId(20));
        // The list takes over the raw pointer. One element is created and the old copy of 2 is
        // deleted, so the count stays at 4.
        EXPECT_TRUE(copy.setCurrent(new Counted(5)));
        EXPECT_EQ(4, Counted::s_iLive);
        // This local raises the live count to 5, so the count is not compared again until the
        // scope has closed.
        Counted value(0);
        ASSERT_TRUE(source.findId(20));
        EXPECT_TRUE(source.getCurrent(value));
        EXPECT_EQ(2, value.iValue);
        // The neighbour of the replaced element must still hold its own value.
        ASSERT_TRUE(copy.findId(10));
        EXPECT_TRUE(copy.getCurrent(value));
        EXPECT_EQ(1, value.iValue);
    }
    // Both lists and the local value are destroyed here, so a leak or a double delete would show
    // as a count other than 0.
    EXPECT_EQ(0, Counted::s_iLive);

    const StringPtrList source = makeList<StringPtrList>({ { L"p", 1 }, { L"q", 2 } });
    StringPtrList copy;
    copy = source;
    EXPECT_EQ((std::vector<std::wstring>{ L"p", L"q" }), walk(copy));
}

TEST(DblListTest, StringListsAreEqualNodeByNode)
{
    const Entries abc = { { L"a", 0 }, { L"b", 1 }, { L"c", 2 } };
    struct Case
    {
        const char* name;
        Entries other;
        bool bEqual;
    };
    // Ids take part in the comparison as well as texts, and texts compare case-sensitively. The
    // shorter list is a true prefix of the other, so a comparison that stopped at the end of the
    // shorter one would wrongly call them equal.
    const Case cases[] = {
        { "same", abc, true },
        { "other order", { { L"b", 1 }, { L"a", 0 }, { L"c", 2 } }, false },
        { "same strings, other order of ids", { { L"a", 1 }, { L"b", 0 }, { L"c", 2 } }, false },
        { "other text", { { L"a", 0 }, { L"b", 1 }, { L"C", 2 } }, false },
        { "shorter", { { L"a", 0 }, { L"b", 1 } }, false },
        { "empty", {}, false },
    };
    const StringList list = makeList<StringList>(abc);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const StringList other = makeList<StringList>(c.other);
        EXPECT_EQ(c.bEqual, list == other);
        // Asked from both sides, because for lists of different length either operand may be the
        // one that runs out first.
        EXPECT_EQ(c.bEqual, other == list);
    }
    EXPECT_TRUE(StringList() == StringList());
}

TEST(DblListTest, PlainNodesHoldValues)
{
    CQMXDblList<CQMXStdNode<Colour>> list;
    EXPECT_TRUE(list.add(Red, 0));
    EXPECT_TRUE(list.add(Blue, 1));
    // Starts with a value that is not in the list, so reading Blue proves that the output was
    // written.
    Colour colour = Green;
    EXPECT_TRUE(list.findId(1));
    EXPECT_TRUE(list.getCurrent(colour));
    EXPECT_EQ(Blue, colour);
    EXPECT_TRUE(list.setCurrent(Green));
    EXPECT_TRUE(list.getCurrent(colour));
    EXPECT_EQ(Green, colour);
}

TEST(DblListTest, NodesCompareTheirElements)
{
    const CQMXObjNode<CQMXWCharString> text(CQMXWCharString(L"m"), 0);
    const CQMXWCharString before(L"a");
    const CQMXWCharString same(L"m");
    EXPECT_TRUE(text == same);
    EXPECT_TRUE(text != before);
    EXPECT_TRUE(text > before);
    EXPECT_FALSE(text < before);

    const CQMXPtrNode<CQMXWCharString> pointer(CQMXWCharString(L"m"), 0);
    // The operand is an address, but the elements are compared: `same` is another object than the
    // node's copy and still equals it.
    EXPECT_TRUE(pointer == &same);
    EXPECT_TRUE(pointer > &before);
    EXPECT_FALSE(pointer < &same);

    const CQMXStdNode<Colour> plain(Green, 0);
    EXPECT_TRUE(plain < Blue);
    EXPECT_TRUE(plain > Red);
    EXPECT_TRUE(plain != Red);

    // Elements without an ordering order neither way; without an inequality, != is not ==.
    const CQMXObjNode<Counted> counted(Counted(3), 0);
    EXPECT_TRUE(counted == Counted(3));
    EXPECT_TRUE(counted != Counted(4));
    EXPECT_FALSE(counted != Counted(3));
    // By value 3 < 4 and 3 > 2 would both hold, so the two false results come from the lack of an
    // ordering and not from the numbers.
    EXPECT_FALSE(counted < Counted(4));
    EXPECT_FALSE(counted > Counted(2));

    // An element's own inequality is the one asked.
    const Noting noting;
    EXPECT_TRUE(CQMXObjNode<Noting>(noting, 0) != noting);
    EXPECT_STREQ("!=", Noting::s_szAsked);
    // Cleared so that the pointer node cannot pass on the note left by the object node.
    Noting::s_szAsked = "";
    EXPECT_TRUE(CQMXPtrNode<Noting>(noting, 0) != &noting);
    EXPECT_STREQ("!=", Noting::s_szAsked);
}

using DblListLogTest = LoggingTest;

TEST_F(DblListLogTest, FailedAssignmentsUnderTheCursorAreUnhandledExceptions)
{
    CQMXDblList<CQMXObjNode<Refusing>> list;
    ASSERT_TRUE(list.add(Refusing(), 0));
    Refusing value;
    // Cleared before each of the two calls, so both start from the same error state.
    errno = 0;
    EXPECT_FALSE(list.getCurrent(value));
    errno = 0;
    EXPECT_FALSE(list.setCurrent(value));
    const std::wstring kRefused = badArgumentLine(L"value", L"refused", L"qmx_dbllist_test.cpp");
    const std::wstring kUnhandled = exceptionLine(L"An unhandled exception occurred", L"qmx_dbllist.h");
    // Each call writes two records: the exception's own when it is thrown, then the one from the
    // list, which catches it and returns false.
    EXPECT_EQ((std::vector<std::wstring>{ kRefused, kUnhandled, kRefused, kUnhandled }), logLinesWithoutLineNumbers());
}

TEST_F(DblListLogTest, NodesThatCannotBeBuiltAreReported)
{
    const std::wstring kNoBuffer = exceptionLine(L"Unable to allocate memory ( m_pBuffer )", L"qmx_buffer.h");
    const std::wstring kInitFailed = exceptionLine(L"Unable to initialize CQMXBuffer", L"qmx_buffer.h");
    // The strings and lists are built before storage starts to fail, since they need buffers
    // themselves.
    const CQMXWCharString text(L"text");
    const StringPtrList pointers = makeList<StringPtrList>({ { L"p", 1 }, { L"q", 2 } });
    StringList list = makeList<StringList>({ { L"a", 0 } });
    StringPtrList copy = makeList<StringPtrList>({ { L"old", 5 } });
    {
        CTestBufferStorage noStorage;
        noStorage.failAllAllocations(true);
        EXPECT_FALSE(list.add(text, 1));
        // Plain assignment has no result to test, so its failure shows only in the emptied target
        // and the log. Unlike the checked assign, it does not keep the old contents.
        copy = pointers;
    }
    // Read after the failing scope has ended, because the walk copies strings and needs buffers
    // too.
    EXPECT_EQ((std::vector<std::wstring>{ L"a" }), walk(list));
    EXPECT_EQ(0u, copy.getCount());
    // One node that cannot be built gives four records: three from its string buffer and one from
    // the list. Two operations make eight; going on to the second node of `pointers` would add
    // four more.
    const std::vector<std::wstring> expected = {
        kNoBuffer, kInitFailed, kInitFailed, exceptionLine(L"Unable to allocate memory ( pNewNode )", L"qmx_dbllist.h"),
        // Copying stops at the first node.
        kNoBuffer, kInitFailed, kInitFailed, exceptionLine(L"Unable to allocate memory ( pNode )", L"qmx_dbllist.h"),
    };
    EXPECT_EQ(expected, logLinesWithoutLineNumbers());
}

// A copy that cannot be made whole is never taken for one: the checked copy leaves its
// target as it was, the copy constructor throws, and an element that cannot be copied
// out or in leaves both sides alone.
TEST_F(DblListLogTest, CopiesThatCannotBeMadeWholeTellSo)
{
    const StringList source = makeList<StringList>({ { L"a", 0 }, { L"b", 1 } });
    StringList target = makeList<StringList>({ { L"old", 5 } });
    CQMXWCharString value(L"keep");
    const CQMXWCharString replacement(L"new");
    {
        // The first node is copied, the second's text cannot be.
        CTestBufferStorage failure(2);
        EXPECT_FALSE(target.assign(source));
        // Armed again for the constructor, which also gets through "a" and fails on "b".
        failure.failAllocation(2);
        // A constructor has no return value, so the exception is the only way to report the
        // incomplete copy.
        EXPECT_THROW(StringList copy(source), std::bad_alloc);
        failure.failAllAllocations(true);
        EXPECT_FALSE(target.getCurrent(value));
        EXPECT_FALSE(target.setCurrent(replacement));
    }
    EXPECT_EQ((std::vector<std::wstring>{ L"old" }), walk(target));
    EXPECT_EQ(L"keep", textOf(value));
    const std::wstring kNoBuffer = exceptionLine(L"Unable to allocate memory ( m_pBuffer )", L"qmx_buffer.h");
    const std::wstring kInitFailed = exceptionLine(L"Unable to initialize CQMXBuffer", L"qmx_buffer.h");
    const std::wstring kNodeFailed = exceptionLine(L"Unable to allocate memory ( pNewNode )", L"qmx_dbllist.h");
    // The two list copies give four records each. Copying a string out of or into an existing node
    // gives only the buffer's own record, once for getCurrent and once for setCurrent: 4 + 4 + 1 +
    // 1 = 10.
    EXPECT_EQ((std::vector<std::wstring>{ kNoBuffer, kInitFailed, kInitFailed, kNodeFailed, kNoBuffer, kInitFailed,
                                          kInitFailed, kNodeFailed, kNoBuffer, kNoBuffer }),
              logLinesWithoutLineNumbers());
}

// Every allocation that fails makes the copy or walk that needed it fail with its record,
// and nothing is handed on half copied: a checked copy leaves its target as it was, the
// copy constructor throws, getCurrent, setCurrent and add leave values and list alone,
// and a walk stops before the element it could not copy.
TEST_F(DblListLogTest, CopiesAndWalksMeetEveryAllocationFailure)
{
    // The texts differ in length as well as content, so an element copied short or out of place is
    // noticed.
    const Entries abc = { { L"a", 0 }, { L"bb", 1 }, { L"ccc", 2 } };
    const StringList source = makeList<StringList>(abc);
    const StringPtrList pointers = makeList<StringPtrList>({ { L"p", 1 }, { L"q", 2 } });
    const CQMXWCharString expected[] = { L"a", L"bb", L"ccc" };
    const CQMXWCharString replacement(L"zz");
    CQMXRegistryValentList valents;
    valents.add(CQMXRegistryValent(L"first", CQMXBuffer<unsigned char>(3), REG_BINARY), 0);
    valents.add(CQMXRegistryValent(L"second", CQMXBuffer<unsigned char>(4), REG_DWORD), 1);
    CAllocationSweep sweep(m_logPath);
    // The targets are rebuilt inside the lambda, so a failure in one run cannot affect the next.
    // Only the operation under test goes through sweep.counted; building lists and inspecting
    // results stay outside it.
    sweep.run([&] {
        CSweepSteps steps;

        StringList assigned = makeList<StringList>({ { L"old", 5 } });
        const bool bAssigned = sweep.counted([&] { return assigned.assign(source); });
        // The third argument is the state expected after success, the fourth the state expected
        // after failure. Both are computed in either case, so they must be valid to evaluate
        // whatever happened.
        steps.check("assign", bAssigned, assigned == source, walk(assigned) == std::vector<std::wstring>{ L"old" });

        StringPtrList pointerCopy;
        const bool bPointers = sweep.counted([&] { return pointerCopy.assign(pointers); });
        steps.check("pointer assign", bPointers, walk(pointerCopy) == std::vector<std::wstring>{ L"p", L"q" },
                    pointerCopy.getCount() == 0);

        // The copy exists only inside the lambda, so it is compared there and the exception
        // becomes false. Nothing is left to inspect afterwards, hence the two true arguments
        // below.
        const bool bConstructed = sweep.counted([&] {
            try
            {
                const StringList copy(source);
                return copy == source;
            }
            catch (const std::bad_alloc&)
            {
                return false;
            }
        });
        steps.check("copy constructor", bConstructed, true, true);

        // The following steps up to add share this list, so each one's expectations build on the
        // elements and cursor left by the one before.
        StringList list = makeList<StringList>(abc);
        unsigned long ulSeen = 0;
        bool bSame = true;
        const bool bWalked = sweep.counted([&] {
            return qmx::forEachElement(list, [&](const CQMXWCharString& element) {
                // The index advances only while the elements match, so a mismatch freezes the
                // count as well as clearing the flag.
                bSame = bSame && element == expected[ulSeen++];
                return true;
            });
        });
        // A finished walk must have shown all three elements; a failed one shows fewer, and those
        // it did show must be right.
        steps.check("forEachElement", bWalked, bSame && ulSeen == 3, bSame && ulSeen < 3);

        CQMXWCharString value(L"keep");
        // Puts the cursor on "bb", whatever position the walk ended at. Both getCurrent and
        // setCurrent work on that element.
        list.findId(1);
        const bool bCurrent = sweep.counted([&] { return list.getCurrent(value); });
        steps.check("getCurrent", bCurrent, value == expected[1], value == CQMXWCharString(L"keep"));

        const bool bSet = sweep.counted([&] { return list.setCurrent(replacement); });
        steps.check("setCurrent", bSet, current(list) == L"zz", current(list) == L"bb");

        const bool bAdded = sweep.counted([&] { return list.add(replacement, 3); });
        steps.check("add", bAdded, list.getCount() == 4, list.getCount() == 3);

        CQMXRegistryValentList valentCopy;
        const bool bValents = sweep.counted([&] { return valentCopy.assign(valents); });
        steps.check("record assign", bValents, valentCopy == valents, valentCopy.getCount() == 0);

        CQMXRegistryValent valent;
        // This list lives outside the lambda, so its cursor is set anew in each run.
        valents.moveFirst();
        const bool bValent = sweep.counted([&] { return valents.getCurrent(valent); });
        // A record has several parts that can fail separately. After a failure it must still equal
        // a default one, so a name copied without its data would be caught.
        steps.check("record getCurrent", bValent,
                    valent.m_szName == CQMXWCharString(L"first") && valent.m_data.getSize() == 3,
                    valent == CQMXRegistryValent());

        return steps.outcome();
    });
}
}
