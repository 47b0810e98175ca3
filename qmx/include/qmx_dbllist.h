#pragma once

#include "qmx_call_frame.h"
#include "qmx_shared_exceptions.h"

#include <new>
#include <type_traits>
#include <utility>

template <typename TNode>
class CQMXDblList;

namespace qmx
{
// Whether X has both ordering operators.
template <typename X, typename = void>
struct IsOrdered : std::false_type
{
};

template <typename X>
struct IsOrdered<X, std::void_t<decltype(std::declval<const X&>() < std::declval<const X&>()),
                                decltype(std::declval<const X&>() > std::declval<const X&>())>>
    : std::true_type
{
};

// a < b and a > b by X's own operators; elements without an ordering order neither way.
template <typename X>
bool ordersBefore(const X& a, const X& b)
{
    if constexpr (IsOrdered<X>::value)
    {
        return a < b;
    }
    return false;
}

template <typename X>
bool ordersAfter(const X& a, const X& b)
{
    if constexpr (IsOrdered<X>::value)
    {
        return a > b;
    }
    return false;
}

// Whether X has an inequality operator of its own.
template <typename X, typename = void>
struct HasInequality : std::false_type
{
};

template <typename X>
struct HasInequality<X, std::void_t<decltype(std::declval<const X&>() != std::declval<const X&>())>>
    : std::true_type
{
};

// Whether X has a checked copy, bool assign(const X&), that tells whether it was made.
template <typename X, typename = void>
struct HasCheckedAssign : std::false_type
{
};

template <typename X>
struct HasCheckedAssign<
    X, std::enable_if_t<std::is_same_v<decltype(std::declval<X&>().assign(std::declval<const X&>())), bool>>>
    : std::true_type
{
};

// to := a copy of from; true when it was made, false (the cause logged) with to unchanged
// when it could not be. An X with a checked assign is assigned by it. Any other X is
// copied aside by its copy constructor, which throws when it cannot copy (as every
// record of strings, buffers and lists does), and then moved in; an X whose move may
// throw is assigned as it is.
template <typename X>
bool assignCopy(X& to, const X& from)
{
    if constexpr (HasCheckedAssign<X>::value)
    {
        return to.assign(from);
    }
    else if constexpr (std::is_nothrow_move_assignable_v<X>)
    {
        X copy(from);
        to = std::move(copy);
        return true;
    }
    else
    {
        to = from;
        return true;
    }
}

// a != b by X's own operator (which may be traced under its own name), else not a == b.
template <typename X>
bool differs(const X& a, const X& b)
{
    if constexpr (HasInequality<X>::value)
    {
        return a != b;
    }
    else
    {
        return !(a == b);
    }
}
}

// Base of the list's nodes. T is how an element is passed in: const X& (object nodes),
// const X* (pointer nodes) or a plain X (plain nodes). Nodes carry the caller's
// identifier and are owned, linked and deleted by their list.
template <typename T>
class CQMXNode
{
public:
    using ParamType = T;
    // What getElement gives: a pointer to the element for object nodes, else T.
    using ElementRef = std::conditional_t<std::is_reference_v<T>, std::add_pointer_t<std::remove_reference_t<T>>, T>;

    explicit CQMXNode(unsigned long ulId) : m_ulId(ulId) {}
    CQMXNode(const CQMXNode&) = delete;
    CQMXNode& operator=(const CQMXNode&) = delete;

    virtual ~CQMXNode()
    {
        m_pNext = nullptr;
        m_pPrev = nullptr;
    }

    virtual bool operator==(T value) const = 0;
    virtual bool operator!=(T value) const = 0;
    virtual bool operator<(T value) const = 0;
    virtual bool operator>(T value) const = 0;
    virtual ElementRef getElement() const = 0;
    // Replaces the element; false, with the element unchanged, when it cannot be copied.
    virtual bool setElement(T value) = 0;

protected:
    template <typename TNode>
    friend class CQMXDblList;

    CQMXNode* m_pNext = nullptr;
    CQMXNode* m_pPrev = nullptr;
    unsigned long m_ulId;
};

// Holds a copy of its element.
template <typename X>
class CQMXObjNode : public CQMXNode<const X&>
{
public:
    using ElementType = X;

    CQMXObjNode(const X& value, unsigned long ulId) : CQMXNode<const X&>(ulId), m_Object(value) {}

    bool operator==(const X& value) const override { return m_Object == value; }
    bool operator!=(const X& value) const override { return qmx::differs(m_Object, value); }
    bool operator<(const X& value) const override { return qmx::ordersBefore(m_Object, value); }
    bool operator>(const X& value) const override { return qmx::ordersAfter(m_Object, value); }
    const X* getElement() const override { return &m_Object; }
    bool setElement(const X& value) override { return qmx::assignCopy(m_Object, value); }

private:
    X m_Object;
};

// Owns a heap copy of its element.
template <typename X>
class CQMXPtrNode : public CQMXNode<const X*>
{
public:
    using ElementType = X;

    CQMXPtrNode(const X& value, unsigned long ulId) : CQMXNode<const X*>(ulId), m_pPointer(new X(value)) {}
    ~CQMXPtrNode() override
    {
        delete m_pPointer;
        m_pPointer = nullptr;
    }

    bool operator==(const X* pValue) const override { return *m_pPointer == *pValue; }
    bool operator!=(const X* pValue) const override { return qmx::differs(*m_pPointer, *pValue); }
    bool operator<(const X* pValue) const override { return qmx::ordersBefore(*m_pPointer, *pValue); }
    bool operator>(const X* pValue) const override { return qmx::ordersAfter(*m_pPointer, *pValue); }
    const X* getElement() const override { return m_pPointer; }
    // The node takes ownership of pValue and frees the element it held before.
    bool setElement(const X* pValue) override
    {
        if (pValue != m_pPointer)
        {
            delete m_pPointer;
            m_pPointer = pValue;
        }
        return true;
    }

private:
    const X* m_pPointer;
};

// Holds a plain value (an enumeration).
template <typename X>
class CQMXStdNode : public CQMXNode<X>
{
public:
    using ElementType = X;

    CQMXStdNode(X value, unsigned long ulId) : CQMXNode<X>(ulId), m_Value(value) {}

    bool operator==(X value) const override { return m_Value == value; }
    bool operator!=(X value) const override { return m_Value != value; }
    bool operator<(X value) const override { return m_Value < value; }
    bool operator>(X value) const override { return m_Value > value; }
    X getElement() const override { return m_Value; }
    bool setElement(X value) override
    {
        m_Value = value;
        return true;
    }

private:
    X m_Value;
};

namespace qmx
{
template <typename TNode>
struct IsPointerNode : std::false_type
{
};

template <typename X>
struct IsPointerNode<CQMXPtrNode<X>> : std::true_type
{
};
}

// A doubly linked list of nodes of one kind with a built-in cursor. It grows at the
// tail only; the cursor is null only while the list is empty and is moved only by
// moveFirst, moveNext and findId. Walk it with moveFirst(), then getCurrent() and
// moveNext() until moveNext() returns false.
template <typename TNode>
class CQMXDblList
{
public:
    using X = typename TNode::ElementType;
    using T = typename TNode::ParamType;

    CQMXDblList() = default;
    // Copies every node of list; a copy that cannot be made throws std::bad_alloc, after
    // the failure that stopped it was logged.
    CQMXDblList(const CQMXDblList& list)
    {
        if (!appendCopies(list))
        {
            clear();
            throw std::bad_alloc();
        }
    }
    // Takes list's nodes and cursor; list is left empty.
    CQMXDblList(CQMXDblList&& list) noexcept { swap(list); }
    ~CQMXDblList() { clear(); }

    // Links pNode at the tail; the list owns it from then on. The cursor stays where it
    // is unless the list was empty.
    bool appendNode(TNode* pNode)
    {
        if (pNode == nullptr)
        {
            return false;
        }
        pNode->m_pNext = nullptr;
        pNode->m_pPrev = m_pTail;
        if (m_pTail == nullptr)
        {
            m_pHead = pNode;
            m_pCursor = pNode;
        }
        else
        {
            m_pTail->m_pNext = pNode;
        }
        m_pTail = pNode;
        ++m_ulCount;
        return true;
    }

    // Appends a node holding a copy of value; on failure the list is unchanged.
    bool add(const X& value, unsigned long ulId) { return addCopy(value, ulId, L"pNewNode"); }

    // Deletes every node; the list is empty afterwards.
    bool clear()
    {
        TNode* pTempCursor = m_pHead;
        while (pTempCursor != nullptr)
        {
            TNode* pNode = pTempCursor;
            pTempCursor = next(pNode);
            delete pNode;
        }
        m_pHead = nullptr;
        m_pTail = nullptr;
        m_pCursor = nullptr;
        m_ulCount = 0;
        return true;
    }

    void moveFirst() { m_pCursor = m_pHead; }

    // False, with the cursor left where it is, at the tail or on an empty list.
    bool moveNext()
    {
        if (m_pCursor == nullptr || m_pCursor->m_pNext == nullptr)
        {
            return false;
        }
        m_pCursor = next(m_pCursor);
        return true;
    }

    // Copies the element under the cursor into value. False, with value untouched, on an
    // empty list and when the copy cannot be made (which is logged).
    bool getCurrent(X& value) const
    {
        return qmx::frame<kCursorFrame>(QMX_SITE(L"CQMXDblList", L"getCurrent"), false, [&] {
            return m_pCursor != nullptr && qmx::assignCopy(value, elementOf(*m_pCursor));
        });
    }

    // Replaces the element under the cursor. False, with the element unchanged, on an
    // empty list and when the copy cannot be made (which is logged).
    bool setCurrent(T value)
    {
        return qmx::frame<kCursorFrame>(QMX_SITE(L"CQMXDblList", L"setCurrent"), false,
                                        [&] { return m_pCursor != nullptr && m_pCursor->setElement(value); });
    }

    // Moves the cursor to the first node with identifier ulId; without one the cursor
    // rests on the tail.
    bool findId(unsigned long ulId)
    {
        moveFirst();
        if (m_pCursor == nullptr)
        {
            return false;
        }
        while (m_pCursor->m_ulId != ulId)
        {
            if (!moveNext())
            {
                return false;
            }
        }
        return true;
    }

    unsigned long getCount() const { return m_ulCount; }

    // Replaces the contents by copies of list's nodes, in order and with their
    // identifiers; pointer nodes get copies of their elements. Copying stops at the
    // first node that fails, keeping the nodes copied before it, which only the log
    // tells: code that must know uses assign. A list assigned to itself is left unchanged.
    CQMXDblList& operator=(const CQMXDblList& list)
    {
        if (&list != this)
        {
            clear();
            appendCopies(list);
        }
        return *this;
    }

    // Exchanges the nodes and cursors of the two lists.
    CQMXDblList& operator=(CQMXDblList&& list) noexcept
    {
        swap(list);
        return *this;
    }

    // The checked copy: true when the list holds copies of all of list's nodes. When they
    // cannot all be made (which is logged) the list is unchanged and the result false.
    bool assign(const CQMXDblList& list)
    {
        if (&list == this)
        {
            return true;
        }
        CQMXDblList copy;
        if (!copy.appendCopies(list))
        {
            return false;
        }
        swap(copy);
        return true;
    }

    // Same count and, node by node, the same identifiers and equal elements.
    bool operator==(const CQMXDblList& list) const
    {
        return qmx::frame<kFrame | qmx::Comparison>(QMX_SITE(L"CQMXDblList", L"operator=="), false, [&] {
            if (m_ulCount != list.m_ulCount)
            {
                return false;
            }
            const TNode* pMine = m_pHead;
            const TNode* pTheirs = list.m_pHead;
            for (; pMine != nullptr && pTheirs != nullptr; pMine = next(pMine), pTheirs = next(pTheirs))
            {
                if (pMine->m_ulId != pTheirs->m_ulId || !(elementOf(*pMine) == elementOf(*pTheirs)))
                {
                    return false;
                }
            }
            return pMine == pTheirs;
        });
    }

private:
    // Unknown failures inside a list report errno.
    static constexpr unsigned kFrame = qmx::Guarded | qmx::UsesErrno;
    // Any failure of an element's assignment under the cursor, a record included, is
    // followed by an "An unhandled exception occurred" record.
    static constexpr unsigned kCursorFrame = kFrame | qmx::CatchAllOnly;

    static constexpr bool kIsPointerList = qmx::IsPointerNode<TNode>::value;

    // Every node of this list is a TNode.
    static TNode* next(const TNode* pNode) { return static_cast<TNode*>(pNode->m_pNext); }

    // The element itself: through the pointer getElement gives, except for plain nodes.
    static decltype(auto) elementOf(const TNode& node)
    {
        if constexpr (std::is_same_v<T, X>)
        {
            return node.getElement();
        }
        else
        {
            return *node.getElement();
        }
    }

    // Appends copies of list's nodes; false at the first that cannot be made.
    bool appendCopies(const CQMXDblList& list)
    {
        for (TNode* pSource = list.m_pHead; pSource != nullptr; pSource = next(pSource))
        {
            if (!addCopy(elementOf(*pSource), pSource->m_ulId, kIsPointerList ? L"pNode" : L"pNewNode"))
            {
                return false;
            }
        }
        return true;
    }

    void swap(CQMXDblList& list) noexcept
    {
        std::swap(m_pHead, list.m_pHead);
        std::swap(m_pTail, list.m_pTail);
        std::swap(m_pCursor, list.m_pCursor);
        std::swap(m_ulCount, list.m_ulCount);
    }

    // Appends a new node holding a copy of value. A node that cannot be allocated or
    // built is reported as memory that szNodeName could not receive.
    bool addCopy(const X& value, unsigned long ulId, const wchar_t* szNodeName)
    {
        return qmx::frame<kFrame>(QMX_SITE(L"CQMXDblList", L"add"), false, [&] {
            TNode* pNode = qmx::frame<kFrame>(QMX_SITE(L"CQMXDblList", L"add"), static_cast<TNode*>(nullptr),
                                              [&] { return new (std::nothrow) TNode(value, ulId); });
            if (pNode == nullptr)
            {
                throw CQMXMemAllocException(szNodeName, QMX_HERE, OutputText, true, false);
            }
            return appendNode(pNode);
        });
    }

    TNode* m_pHead = nullptr;
    TNode* m_pTail = nullptr;
    TNode* m_pCursor = nullptr;
    unsigned long m_ulCount = 0;
};

namespace qmx
{
// The result of fill, which fills list: a list whose filling failed is emptied, so that no
// caller is handed part of a listing as if it were all of it.
template <typename TNode, typename Fill>
bool wholeOrEmpty(CQMXDblList<TNode>& list, Fill&& fill)
{
    const bool bFilled = fill();
    if (!bFilled)
    {
        list.clear();
    }
    return bFilled;
}
}
