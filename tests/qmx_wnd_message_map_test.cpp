/*
 * Follows messages from real windows through the message maps to the handlers, and checks what
 * happens when no entry matches, when a handler throws and when window and object part. The small
 * window classes note their calls in a list, which the tests compare with the expected order. A
 * lookup goes from a class's map to that of the base named in BEGIN_MESSAGE_MAP, which need not be
 * the C++ base. Creating a window can already cause calls, so tests that compare whole lists clear
 * them before sending anything.
 */
#include "qmx_test_log_file.h"
#include "qmx_test_window.h"

#include "qmx.h"
#include "qmx_wnd.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// Handles the four messages and notes each call; OnPaint and OnDestroy are virtual.
class CGeneric : public CStatic
{
public:
    virtual void OnPaint()
    {
        // Needed although nothing is drawn: constructing it begins the paint and validates the
        // window. Without it the update region would remain and WM_PAINT would keep coming.
        CPaintDC dc(this);
        m_calls.push_back(L"generic paint");
    }
    void OnSize(UINT nType, int cx, int cy)
    {
        m_calls.push_back(L"generic size " + std::to_wstring(nType) + L" " + std::to_wstring(cx) + L"x" +
                          std::to_wstring(cy));
    }
    void OnGetMinMaxInfo(MINMAXINFO* lpMMI)
    {
        lpMMI->ptMinTrackSize = POINT{ 350, 39 };
        m_calls.push_back(L"generic minmax");
        // Hands the message being handled on to the control's own procedure. That leaves
        // ptMinTrackSize alone, so the 350 by 39 set above survives.
        Default();
    }
    virtual void OnDestroy() { m_calls.push_back(L"generic destroy"); }

    std::vector<std::wstring> m_calls;

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CGeneric, CStatic)
    ON_WM_PAINT()
    ON_WM_SIZE()
    ON_WM_GETMINMAXINFO()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

// No map of its own: the generic map calls the overrides.
class COverriding : public CGeneric
{
public:
    void OnPaint() override
    {
        CPaintDC dc(this);
        m_calls.push_back(L"overriding paint");
    }
    void OnDestroy() override { m_calls.push_back(L"overriding destroy"); }
};

// Its map chains to the generic one.
class CChained : public CGeneric
{
public:
    // OnSize is not virtual in the base class, so this one only hides it. It is reached through
    // this class's own map entry, unlike the overrides in COverriding.
    void OnSize(UINT, int cx, int cy)
    {
        m_calls.push_back(L"chained size " + std::to_wstring(cx) + L"x" + std::to_wstring(cy));
    }

    DECLARE_MESSAGE_MAP()
};

// WM_SIZE is found here and the search ends, so the generic size handler is not called as well.
// Paint, minimum size and destroy are found one map further up.
BEGIN_MESSAGE_MAP(CChained, CGeneric)
    ON_WM_SIZE()
END_MESSAGE_MAP()

// Its map names CStatic's as its base, as the product banner's does: the generic entries
// are never consulted.
class CProduct : public CGeneric
{
public:
    void OnSize(UINT, int cx, int cy)
    {
        m_calls.push_back(L"product size " + std::to_wstring(cx) + L"x" + std::to_wstring(cy));
    }

    DECLARE_MESSAGE_MAP()
};

// The destroy entry names a handler this class only inherits, so the call is noted as generic
// destroy. WM_PAINT and WM_GETMINMAXINFO have no entry on this path and go to the control.
BEGIN_MESSAGE_MAP(CProduct, CStatic)
    ON_WM_SIZE()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

// Paints through the control's own procedure.
class CDefaultPainting : public CStatic
{
public:
    void OnPaint() { m_lDefault = Default(); }

    // Starts at -1 so that a 0 afterwards proves that the paint handler ran and stored the
    // control's result.
    LRESULT m_lDefault = -1;

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CDefaultPainting, CStatic)
    ON_WM_PAINT()
END_MESSAGE_MAP()

// Its handlers fail.
class CThrowing : public CStatic
{
public:
    // The three handlers throw different kinds of object: a standard exception, the layer's own
    // exception and a plain int, which a catch of std::exception would miss.
    void OnSize(UINT, int, int) { throw std::runtime_error("size"); }
    // Thrown before any paint context exists, so the window is still invalid when the exception
    // leaves the handler.
    void OnPaint() { throw CQMXBadArgException(L"dc", L"painting failed", QMX_HERE, OutputText, true, false); }
    void OnGetMinMaxInfo(MINMAXINFO*) { throw 7; }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CThrowing, CStatic)
    ON_WM_PAINT()
    ON_WM_SIZE()
    ON_WM_GETMINMAXINFO()
END_MESSAGE_MAP()

// Handles a message of its own through ON_MESSAGE and deletes itself with its window.
class CSelfDeleting : public CWnd
{
public:
    // Keeps a reference to the caller's list, because the object is already deleted when the test
    // reads the calls. The list must outlive the window.
    explicit CSelfDeleting(std::vector<std::wstring>& calls) : m_calls(calls) {}

    LRESULT OnAdd(WPARAM wParam, LPARAM lParam)
    {
        m_calls.push_back(L"add");
        return static_cast<LRESULT>(wParam) + lParam;
    }
    void PostNcDestroy() override
    {
        // The text ends in 1 when m_hWnd is already null. The note must come before the deletion,
        // since no member may be touched after it. An object that is given a window must therefore
        // come from new.
        m_calls.push_back(L"post nc destroy " + std::to_wstring(m_hWnd == nullptr));
        delete this;
    }

    std::vector<std::wstring>& m_calls;

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CSelfDeleting, CWnd)
    ON_MESSAGE(WM_USER + 1, OnAdd)
END_MESSAGE_MAP()

const RECT kChildRect = { 10, 20, 210, 59 };
const DWORD kChildStyle = WS_CHILD | WS_VISIBLE;

class WndMessageMapTest : public LoggingTest
{
protected:
    void SetUp() override
    {
        LoggingTest::SetUp();
        ASSERT_NE(nullptr, m_parent.get());
    }

    // A failed assertion in here leaves only this helper, not the test that called it.
    template <typename Window>
    void create(Window& window, const wchar_t* szText = L"Title")
    {
        // The parent's object is temporary, so it is fetched for each call.
        ASSERT_TRUE(window.Create(szText, kChildStyle, kChildRect, CWnd::FromHandle(m_parent.get()), 100));
    }

    // Fills in 1 and 2 before sending, so a caller can tell an untouched structure from one that a
    // handler changed.
    static MINMAXINFO minMaxInfo(HWND hWnd)
    {
        MINMAXINFO info{};
        info.ptMinTrackSize = POINT{ 1, 2 };
        SendMessageW(hWnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
        return info;
    }

    // Without a rectangle to fill, GetUpdateRect only tells whether an update region exists; FALSE
    // keeps it from erasing the background.
    static bool needsPaint(HWND hWnd) { return GetUpdateRect(hWnd, nullptr, FALSE) != FALSE; }

    CTestParentWindow m_parent;
};

using Calls = std::vector<std::wstring>;
}

TEST_F(WndMessageMapTest, MapsCallTheirClassesHandlersWithTheMessageParameters)
{
    CGeneric generic;
    create(generic);
    generic.m_calls.clear();  // the creation's own paint
    // The width goes in the low word and the height in the high word. Only the message is sent;
    // the window keeps its real size.
    SendMessageW(generic.m_hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(300, 39));
    const MINMAXINFO info = minMaxInfo(generic.m_hWnd);
    EXPECT_EQ(350, info.ptMinTrackSize.x);
    EXPECT_EQ(39, info.ptMinTrackSize.y);
    InvalidateRect(generic.m_hWnd, nullptr, TRUE);
    UpdateWindow(generic.m_hWnd);
    EXPECT_FALSE(needsPaint(generic.m_hWnd));
    EXPECT_EQ(Calls({ L"generic size 0 300x39", L"generic minmax", L"generic paint" }), generic.m_calls);
    generic.DestroyWindow();
    EXPECT_EQ(L"generic destroy", generic.m_calls.back());
}

TEST_F(WndMessageMapTest, BaseMapsChainAndAGrandparentBaseHidesTheParentsEntries)
{
    CChained chained;
    create(chained);
    CProduct product;
    create(product);
    chained.m_calls.clear();
    product.m_calls.clear();

    // Both windows get the same messages, so the difference between the two lists comes from their
    // maps alone.
    for (HWND hWnd : { chained.m_hWnd, product.m_hWnd })
    {
        SendMessageW(hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(640, 39));
        InvalidateRect(hWnd, nullptr, TRUE);
        UpdateWindow(hWnd);
        EXPECT_FALSE(needsPaint(hWnd));  // the product's paint went to the control itself
    }
    const MINMAXINFO chainedInfo = minMaxInfo(chained.m_hWnd);
    const MINMAXINFO productInfo = minMaxInfo(product.m_hWnd);
    EXPECT_EQ(350, chainedInfo.ptMinTrackSize.x);
    EXPECT_EQ(1, productInfo.ptMinTrackSize.x);  // default processing leaves it
    EXPECT_EQ(2, productInfo.ptMinTrackSize.y);
    EXPECT_EQ(Calls({ L"chained size 640x39", L"generic paint", L"generic minmax" }), chained.m_calls);
    EXPECT_EQ(Calls({ L"product size 640x39" }), product.m_calls);

    product.DestroyWindow();
    EXPECT_EQ(Calls({ L"product size 640x39", L"generic destroy" }), product.m_calls);
}

TEST_F(WndMessageMapTest, HandlersDeclaredVirtualDispatchToTheOverride)
{
    COverriding overriding;
    create(overriding);
    overriding.m_calls.clear();
    InvalidateRect(overriding.m_hWnd, nullptr, TRUE);
    UpdateWindow(overriding.m_hWnd);
    SendMessageW(overriding.m_hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(5, 6));
    // Goes round the object's own DestroyWindow: the child is destroyed by the system along with
    // its parent, and the object must still get its destroy call and lose its handle.
    DestroyWindow(m_parent.get());  // destroys the child too
    EXPECT_EQ(Calls({ L"overriding paint", L"generic size 0 5x6", L"overriding destroy" }), overriding.m_calls);
    EXPECT_EQ(nullptr, overriding.m_hWnd);
}

TEST_F(WndMessageMapTest, UnhandledMessagesAndDefaultReachTheControlsOwnProcedure)
{
    CGeneric generic;
    create(generic, L"First");
    wchar_t szText[32] = {};
    EXPECT_EQ(5, generic.GetWindowText(szText, 32));
    EXPECT_STREQ(L"First", szText);
    EXPECT_TRUE(SetWindowTextW(generic.m_hWnd, L"Second text"));
    EXPECT_EQ(11, GetWindowTextW(generic.m_hWnd, szText, 32));
    EXPECT_STREQ(L"Second text", szText);
    EXPECT_EQ(11, SendMessageW(generic.m_hWnd, WM_GETTEXTLENGTH, 0, 0));
    EXPECT_EQ(0, generic.Default());  // no message of this window is being handled

    CDefaultPainting painting;
    create(painting, L"WWWWWWWW");
    const RECT client = { 0, 0, 200, 39 };
    RedrawWindow(painting.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE);
    UpdateWindow(painting.m_hWnd);
    EXPECT_EQ(0, painting.m_lDefault);
    EXPECT_FALSE(needsPaint(painting.m_hWnd));
    // Black pixels can only be the control's text, since the handler draws nothing itself. The
    // wide letters leave far more than the 20 required.
    EXPECT_GT(testCountPixels(painting.m_hWnd, client, RGB(0, 0, 0)), 20);  // the control drew its text
}

TEST_F(WndMessageMapTest, AThrowingHandlerIsLoggedOnceAndTheMessageGetsDefaultProcessing)
{
    CThrowing throwing;
    create(throwing);
    // The log must be empty here so that each check below sees only the line of its own message.
    EXPECT_TRUE(newLogLines().empty());
    const std::wstring unhandled = exceptionLine(L"An unhandled exception occurred", L"qmx_wnd_wnd.cpp");

    EXPECT_EQ(0, SendMessageW(throwing.m_hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(5, 6)));
    EXPECT_EQ(std::vector<std::wstring>({ unhandled }), newLogLines());
    // On x64 each module links its own C++ runtime: an exception thrown here and caught in
    // the layer's DLL stays counted as uncaught by this module's runtime. On x86 the modules
    // share one runtime, which counts the catch.
    EXPECT_EQ(sizeof(void*) == 8 ? 1 : 0, std::uncaught_exceptions());

    // The thrown int gives the same line as the runtime_error did. The values 1 and 2 sent in pass
    // through default processing, so x is still 1.
    const MINMAXINFO info = minMaxInfo(throwing.m_hWnd);
    EXPECT_EQ(1, info.ptMinTrackSize.x);
    EXPECT_EQ(std::vector<std::wstring>({ unhandled }), newLogLines());

    InvalidateRect(throwing.m_hWnd, nullptr, TRUE);
    UpdateWindow(throwing.m_hWnd);
    EXPECT_FALSE(needsPaint(throwing.m_hWnd));  // the control painted, so no WM_PAINT follows
    // This exception carries its own place, taken where it was thrown, so the line names this test
    // file and not the layer's source.
    EXPECT_EQ(std::vector<std::wstring>(
                  { badArgumentLine(L"dc", L"painting failed", L"qmx_wnd_message_map_test.cpp") }),
              newLogLines());
    // A window left invalid would get another WM_PAINT here, throw again and add a second line.
    testPumpMessages();
    EXPECT_TRUE(newLogLines().empty());
    EXPECT_TRUE(IsWindow(throwing.m_hWnd));
}

TEST_F(WndMessageMapTest, DestructionDetachesTheObjectAndDeletingTheObjectDestroysTheWindow)
{
    CGeneric generic;
    create(generic);
    // Copied first, because destroying the window clears m_hWnd in the object.
    const HWND hWnd = generic.m_hWnd;
    EXPECT_EQ(&generic, CWnd::FromHandle(hWnd));
    EXPECT_TRUE(generic.DestroyWindow());
    EXPECT_EQ(nullptr, generic.m_hWnd);
    EXPECT_FALSE(IsWindow(hWnd));
    EXPECT_EQ(nullptr, CWnd::FromHandle(hWnd));

    // Created again on the same object after the first window went.
    create(generic);
    EXPECT_NE(nullptr, generic.m_hWnd);

    auto* pDeleted = new CGeneric;
    create(*pDeleted);
    const HWND hDeleted = pDeleted->m_hWnd;
    // The destructor destroys the window that is still attached; otherwise its messages would go
    // on to freed memory.
    delete pDeleted;
    EXPECT_FALSE(IsWindow(hDeleted));
    SendMessageW(m_parent.get(), WM_SIZE, 0, 0);  // nothing reaches the deleted object
}

TEST_F(WndMessageMapTest, SubclassWindowTakesOverAWindowWhoseObjectCanGoWithIt)
{
    const HWND hWnd = CreateWindowExW(0, L"STATIC", L"Plain", kChildStyle, 0, 0, 100, 20, m_parent.get(), nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(hWnd);
    std::vector<std::wstring> calls;
    auto* pWindow = new CSelfDeleting(calls);
    // Three attachments are refused in this test: a null handle, a second window for an object
    // that has one, and a second object for a window that has one. The messages sent afterwards
    // show that the first attachment is unharmed.
    EXPECT_FALSE(pWindow->SubclassWindow(nullptr));
    ASSERT_TRUE(pWindow->SubclassWindow(hWnd));
    EXPECT_EQ(hWnd, pWindow->m_hWnd);
    EXPECT_EQ(pWindow, CWnd::FromHandle(hWnd));
    EXPECT_FALSE(pWindow->SubclassWindow(m_parent.get()));  // it has a window
    CSelfDeleting second(calls);
    EXPECT_FALSE(second.SubclassWindow(hWnd));  // the window has an object

    // The handler's 3 + 4 comes back as the result of SendMessageW.
    EXPECT_EQ(7, SendMessageW(hWnd, WM_USER + 1, 3, 4));
    wchar_t szText[16] = {};
    EXPECT_EQ(5, GetWindowTextW(hWnd, szText, 16));  // the rest reaches the window's own procedure
    // Deletes the object behind pWindow through PostNcDestroy, so the pointer must not be used
    // from here on.
    EXPECT_TRUE(DestroyWindow(hWnd));
    EXPECT_EQ(Calls({ L"add", L"post nc destroy 1" }), calls);
    EXPECT_EQ(nullptr, CWnd::FromHandle(hWnd));
}
