#pragma once

#include "qmx_wnd_object.h"

#include <type_traits>

class CCmdTarget;

// One entry of a message map: the message and the function that calls the class's
// handler with the message's parameters unpacked. A null handler ends the entries.
struct QMX_MSGMAP_ENTRY
{
    UINT nMessage;
    LRESULT (*pfnHandler)(CCmdTarget* pTarget, WPARAM wParam, LPARAM lParam);
};

// A class's message map: its entries and the map named as its base (null for CCmdTarget's).
struct QMX_MSGMAP
{
    const QMX_MSGMAP* (*pfnGetBaseMap)();
    const QMX_MSGMAP_ENTRY* lpEntries;
};

// The object of a class whose map routes messages to its handlers.
class QMX_WINDOW_API CCmdTarget : public CObject
{
    DECLARE_DYNAMIC(CCmdTarget)
public:
    static const QMX_MSGMAP* GetThisMessageMap();
    virtual const QMX_MSGMAP* GetMessageMap() const;

    // Looks for the message in the object's map, then in each base map in turn, and
    // calls the first handler found. False, with lResult untouched, when no map has it.
    bool RouteMessage(UINT nMessage, WPARAM wParam, LPARAM lParam, LRESULT& lResult);
};

namespace qmx_window
{
template <typename Function, typename Owner>
constexpr Function* functionOf(Function Owner::*) noexcept
{
    return nullptr;
}

// Whether the member function Handler (of the map's class or a base of it) has exactly
// the signature.
template <typename Signature, auto Handler>
constexpr bool isHandler = std::is_same_v<decltype(functionOf(Handler)), Signature*>;

// The entries' functions: each calls the handler on the object, which is of the map's
// class or derives from it; a handler declared virtual dispatches virtually. Handled
// messages return 0, those of ON_MESSAGE the handler's result.

template <typename Class, auto Handler>
LRESULT callVoid(CCmdTarget* pTarget, WPARAM, LPARAM)
{
    static_assert(isHandler<void(), Handler>, "the handler must be void ()");
    (static_cast<Class*>(pTarget)->*Handler)();
    return 0;
}

template <typename Class, auto Handler>
LRESULT callSize(CCmdTarget* pTarget, WPARAM wParam, LPARAM lParam)
{
    static_assert(isHandler<void(UINT, int, int), Handler>, "the handler must be void (UINT, int, int)");
    (static_cast<Class*>(pTarget)->*Handler)(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
    return 0;
}

template <typename Class, auto Handler>
LRESULT callMessage(CCmdTarget* pTarget, WPARAM wParam, LPARAM lParam)
{
    static_assert(isHandler<LRESULT(WPARAM, LPARAM), Handler>, "the handler must be LRESULT (WPARAM, LPARAM)");
    return (static_cast<Class*>(pTarget)->*Handler)(wParam, lParam);
}

template <typename Class, auto Handler>
LRESULT callMinMaxInfo(CCmdTarget* pTarget, WPARAM, LPARAM lParam)
{
    static_assert(isHandler<void(MINMAXINFO*), Handler>, "the handler must be void (MINMAXINFO*)");
    (static_cast<Class*>(pTarget)->*Handler)(reinterpret_cast<MINMAXINFO*>(lParam));
    return 0;
}
}

// In a class declaration: the class's map and the virtual that returns the object's.
// Leaves the access public.
#define DECLARE_MESSAGE_MAP()                           \
public:                                                 \
    static const QMX_MSGMAP* GetThisMessageMap();       \
    const QMX_MSGMAP* GetMessageMap() const override;

// At namespace scope in one source file of the class's module:
//
//     BEGIN_MESSAGE_MAP(CMyStatic, CStatic)
//         ON_WM_PAINT()
//         ON_WM_SIZE()
//     END_MESSAGE_MAP()
//
// baseClass names the map consulted after this one: the direct base or any class further
// up, whose map then hides those in between.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                \
    const QMX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }         \
    const QMX_MSGMAP* theClass::GetThisMessageMap()                                           \
    {                                                                                         \
        using ThisClass = theClass;                                                           \
        using TheBaseClass = baseClass;                                                       \
        static_assert(std::is_base_of_v<TheBaseClass, ThisClass>, "the base map's class must be a base class"); \
        static const QMX_MSGMAP_ENTRY entries[] = {

#define END_MESSAGE_MAP()                                                           \
            { 0, nullptr }                                                          \
        };                                                                          \
        static const QMX_MSGMAP messageMap = { &TheBaseClass::GetThisMessageMap, entries }; \
        return &messageMap;                                                         \
    }

// The entries; each handler must have exactly the signature given (it may be inherited).
// void OnPaint()
#define ON_WM_PAINT() { WM_PAINT, &qmx_window::callVoid<ThisClass, &ThisClass::OnPaint> },
// void OnDestroy()
#define ON_WM_DESTROY() { WM_DESTROY, &qmx_window::callVoid<ThisClass, &ThisClass::OnDestroy> },
// void OnSize(UINT nType, int cx, int cy)
#define ON_WM_SIZE() { WM_SIZE, &qmx_window::callSize<ThisClass, &ThisClass::OnSize> },
// LRESULT memberFxn(WPARAM wParam, LPARAM lParam), for any message; its result is the message's.
#define ON_MESSAGE(message, memberFxn) { message, &qmx_window::callMessage<ThisClass, &ThisClass::memberFxn> },
// void OnGetMinMaxInfo(MINMAXINFO* lpMMI)
#define ON_WM_GETMINMAXINFO() \
    { WM_GETMINMAXINFO, &qmx_window::callMinMaxInfo<ThisClass, &ThisClass::OnGetMinMaxInfo> },
