/*
 * Drives real child windows through CWnd and CStatic: creation, the mapping from handles to
 * objects, the life of temporary objects, and painting. Two controls with message maps look at
 * things from inside a message, one at its parent's object and one at a font and device contexts.
 * The fixture supplies a parent window that no CWnd owns, so asking for its object makes a
 * temporary. Temporaries are counted per thread, so what one step leaves behind shows in the next
 * count.
 */
#include "qmx_test_log_file.h"
#include "qmx_test_window.h"

#include "qmx_wnd.h"

#include <string>

namespace
{
const DWORD kChildStyle = WS_CHILD | WS_VISIBLE;

// Counts WM_SIZE and notes, during the message, how many temporary objects exist after
// asking for the parent's object.
class CParentAsking : public CStatic
{
public:
    void OnSize(UINT, int, int)
    {
        // The parent belongs to no CWnd, so this makes a temporary object or finds the one already
        // there.
        m_pParentSeen = GetParent();
        m_nTemporariesDuringMessage = CWnd::GetTemporaryCount();
        // The handle is copied during the message because the object may be released when the
        // message ends; afterwards the pointer is fit for comparing only while an outer scope
        // keeps the object.
        m_hParentSeen = m_pParentSeen ? m_pParentSeen->m_hWnd : nullptr;
    }

    CWnd* m_pParentSeen = nullptr;
    HWND m_hParentSeen = nullptr;
    std::size_t m_nTemporariesDuringMessage = 0;

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CParentAsking, CStatic)
    ON_WM_SIZE()
END_MESSAGE_MAP()

// Paints its text in a font of its own, measuring it on a client context first.
class CFontPainting : public CStatic
{
public:
    void OnPaint()
    {
        // Begins painting and ends it when the function is left, which marks the area as painted;
        // without that WM_PAINT would keep coming.
        CPaintDC dc(this);
        dc.FillSolidRect(&dc.m_ps.rcPaint, RGB(0, 0, 128));
        // The font stays selected until dc is destroyed at the end of the function, so it must not
        // be deleted before then.
        dc.SelectObject(&m_font);
        RECT rect = { 0, 0, 600, 39 };
        dc.DrawText(L"Product Title", -1, &rect, DT_SINGLELINE | DT_BOTTOM);
    }

    CFont m_font;

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CFontPainting, CStatic)
    ON_WM_PAINT()
END_MESSAGE_MAP()

RECT childRect(HWND hChild)
{
    RECT rect{};
    GetWindowRect(hChild, &rect);
    // A RECT is laid out as two POINTs, so a count of 2 maps both corners from the screen to the
    // parent's client area.
    MapWindowPoints(HWND_DESKTOP, GetParent(hChild), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

bool sameRect(const RECT& a, const RECT& b)
{
    return EqualRect(&a, &b) != FALSE;
}

// The windows of the calling thread, children included.
std::size_t threadWindowCount()
{
    std::size_t cWindows = 0;
    const auto countChild = [](HWND, LPARAM lParam) WINAPI -> BOOL {
        ++*reinterpret_cast<std::size_t*>(lParam);
        return TRUE;
    };
    // The enumeration hands over a single LPARAM, so the count and the child callback travel
    // together in this struct.
    struct Counter
    {
        std::size_t* pcWindows;
        WNDENUMPROC pfnChild;
    } counter = { &cWindows, countChild };
    EnumThreadWindows(GetCurrentThreadId(), [](HWND hWnd, LPARAM lParam) WINAPI -> BOOL {
        const Counter& counter = *reinterpret_cast<Counter*>(lParam);
        ++*counter.pcWindows;
        // EnumChildWindows also goes down into children of children, so one call for each
        // top-level window is enough. A parent with one plain control counts as 2.
        EnumChildWindows(hWnd, counter.pfnChild, reinterpret_cast<LPARAM>(counter.pcWindows));
        return TRUE;
    }, reinterpret_cast<LPARAM>(&counter));
    return cWindows;
}

class WndWindowTest : public LoggingTest
{
protected:
    // Called outside any scope, this leaves a temporary object behind until a later scope or
    // message ends.
    CWnd* parent() const { return CWnd::FromHandle(m_parent.get()); }

    CTestParentWindow m_parent;
};
}

TEST_F(WndWindowTest, CreateMakesAChildWithTheRectangleStyleIdentifierAndText)
{
    CStatic control;
    const RECT rect = { 0, 0, 600, 39 };
    ASSERT_TRUE(control.Create(L"Product Title", kChildStyle, rect, parent(), 12345));
    EXPECT_TRUE(sameRect(rect, childRect(control.m_hWnd)));
    // WS_CHILD is 0x40000000 and WS_VISIBLE 0x10000000, so the sum shows that Create added no
    // style bits of its own.
    EXPECT_EQ(0x50000000, GetWindowLongW(control.m_hWnd, GWL_STYLE));
    EXPECT_EQ(12345, control.GetDlgCtrlID());
    EXPECT_EQ(control.m_hWnd, control.GetSafeHwnd());
    wchar_t szText[64] = {};
    // The length leaves out the terminating null: "Product Title" has 13 characters.
    EXPECT_EQ(13, control.GetWindowText(szText, 64));
    EXPECT_STREQ(L"Product Title", szText);
    wchar_t szClass[16] = {};
    GetClassNameW(control.m_hWnd, szClass, 16);
    EXPECT_STREQ(L"Static", szClass);
    // Made while the process's module state was current: the EXE's instance.
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(GetModuleHandleW(nullptr)), GetWindowLongPtrW(control.m_hWnd, GWLP_HINSTANCE));

    RECT client{};
    EXPECT_TRUE(control.GetClientRect(&client));
    EXPECT_TRUE(sameRect(RECT{ 0, 0, 600, 39 }, client));
    RECT outer{};
    EXPECT_TRUE(parent()->GetWindowRect(&outer));
    EXPECT_TRUE(sameRect(RECT{ 0, 0, 600, 400 }, outer));
    EXPECT_EQ(m_parent.get(), control.GetParent()->m_hWnd);

    // SWP_NOMOVE makes the two zeros for the position count for nothing; only the width changes,
    // from 600 to 320.
    EXPECT_TRUE(control.SetWindowPos(nullptr, 0, 0, 320, 39, SWP_NOMOVE));
    EXPECT_TRUE(sameRect(RECT{ 0, 0, 320, 39 }, childRect(control.m_hWnd)));
    control.ShowWindow(SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(control.m_hWnd));
    control.ShowWindow(SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(control.m_hWnd));
    EXPECT_TRUE(newLogLines().empty());
}

TEST_F(WndWindowTest, CreateFailsForASecondWindowAndForAChildWithoutParent)
{
    CStatic control;
    ASSERT_TRUE(control.Create(L"First", kChildStyle, RECT{ 0, 0, 100, 20 }, parent(), 1));
    const HWND hFirst = control.m_hWnd;
    // The object already has a window. The refused call must leave it attached to the first one,
    // with identifier 1, or that window would lose its object.
    EXPECT_FALSE(control.Create(L"Second", kChildStyle, RECT{ 0, 0, 100, 20 }, parent(), 2));
    EXPECT_EQ(hFirst, control.m_hWnd);
    EXPECT_EQ(1, control.GetDlgCtrlID());

    CStatic orphan;
    EXPECT_FALSE(orphan.Create(L"Orphan", kChildStyle, RECT{ 0, 0, 100, 20 }, nullptr, 3));
    EXPECT_EQ(nullptr, orphan.m_hWnd);
    // Also looks among the top-level windows, so that a failed Create cannot have left a window
    // without an owner.
    EXPECT_EQ(nullptr, FindWindowExW(nullptr, nullptr, L"Static", L"Orphan"));
    // Failures are the caller's to report.
    EXPECT_TRUE(newLogLines().empty());
}

TEST_F(WndWindowTest, FromHandleGivesOwnedTemporaryOrNoObject)
{
    // Outlives the scope below, so that its lasting entry can be compared with the temporary that
    // goes when the scope ends.
    CStatic control;
    {
        CModuleStateSwitch scope(qmxThisModuleState());
        EXPECT_EQ(nullptr, CWnd::FromHandle(nullptr));
        // A value that is no window gives null, and the count after it shows that no temporary was
        // made for it.
        EXPECT_EQ(nullptr, CWnd::FromHandle(reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x7FF0))));
        EXPECT_EQ(0u, CWnd::GetTemporaryCount());

        CWnd* pForeign = CWnd::FromHandle(m_parent.get());
        ASSERT_NE(nullptr, pForeign);
        EXPECT_EQ(m_parent.get(), pForeign->m_hWnd);
        EXPECT_EQ(RUNTIME_CLASS(CWnd), pForeign->GetRuntimeClass());
        // Asking again for the same handle gives the same object, so the count stays at 1.
        EXPECT_EQ(pForeign, CWnd::FromHandle(m_parent.get()));
        EXPECT_EQ(1u, CWnd::GetTemporaryCount());

        ASSERT_TRUE(control.Create(L"Owned", kChildStyle, RECT{ 0, 0, 100, 20 }, pForeign, 1));
        // A window made through Create maps to the object that made it, which is not counted among
        // the temporaries.
        EXPECT_EQ(&control, CWnd::FromHandle(control.m_hWnd));
        EXPECT_EQ(1u, CWnd::GetTemporaryCount());
    }
    EXPECT_EQ(0u, CWnd::GetTemporaryCount());
    EXPECT_TRUE(IsWindow(m_parent.get()));  // releasing the object left the window alone
    EXPECT_EQ(&control, CWnd::FromHandle(control.m_hWnd));
    EXPECT_TRUE(newLogLines().empty());
}

TEST_F(WndWindowTest, TemporariesLiveUntilTheOutermostScopeOrMessageEnds)
{
    CParentAsking asking;
    ASSERT_TRUE(asking.Create(L"Asking", kChildStyle, RECT{ 0, 0, 100, 20 }, parent(), 1));
    CWnd::FromHandle(m_parent.get());  // outside any scope: kept until one ends
    EXPECT_EQ(1u, CWnd::GetTemporaryCount());
    // With no scope open this message is the outermost one, so its end also releases the object
    // made before it. The count goes from 1 before to 1 during, since the handler finds the same
    // object, and to 0 after.
    SendMessageW(asking.m_hWnd, WM_SIZE, 0, MAKELPARAM(10, 10));
    EXPECT_EQ(m_parent.get(), asking.m_hParentSeen);
    EXPECT_EQ(1u, asking.m_nTemporariesDuringMessage);
    EXPECT_EQ(0u, CWnd::GetTemporaryCount());

    {
        CModuleStateSwitch outer(qmxThisModuleState());
        CWnd* pParent = CWnd::FromHandle(m_parent.get());
        {
            CModuleStateSwitch inner(qmxThisModuleState());
            SendMessageW(asking.m_hWnd, WM_SIZE, 0, MAKELPARAM(10, 10));
        }
        // Neither the inner scope nor the nested message released the outer one's object.
        EXPECT_EQ(1u, CWnd::GetTemporaryCount());
        // The handler got the very object the outer scope holds, which is why pParent can still be
        // used after the nested message.
        EXPECT_EQ(pParent, asking.m_pParentSeen);
        EXPECT_EQ(m_parent.get(), pParent->m_hWnd);
    }
    EXPECT_EQ(0u, CWnd::GetTemporaryCount());

    for (int i = 0; i < 1000; ++i)
    {
        CModuleStateSwitch scope(qmxThisModuleState());
        CWnd::FromHandle(m_parent.get());
        CWnd::FromHandle(GetDesktopWindow());
        // The same two handles are asked for each time, so the count is 2 in every pass; the 0
        // after the loop is what shows the release.
        ASSERT_EQ(2u, CWnd::GetTemporaryCount());
    }
    EXPECT_EQ(0u, CWnd::GetTemporaryCount());
}

TEST_F(WndWindowTest, FiftyCreateDestroyCyclesLeaveNoFontOrWindowBehind)
{
    // Carries the raw handles out of a cycle, so that they can be examined once the objects that
    // held them are gone.
    struct Made
    {
        HGDIOBJ hFont;
        HWND hWnd;
    };
    // Uses EXPECT checks throughout, because the ASSERT macros return without a value and do not
    // compile in a function that returns one.
    const auto cycle = [this] {
        CFontPainting painting;
        // The size is in tenths of a point, so 112 asks for 11.2 points.
        EXPECT_TRUE(painting.m_font.CreatePointFont(112, L"Arial"));
        EXPECT_TRUE(painting.Create(L"Product Title", kChildStyle, RECT{ 0, 0, 600, 39 }, parent(), 12345));
        const Made made = { painting.m_font.GetSafeHandle(), painting.m_hWnd };
        {
            // The block ends the device context, and with it the font's selection, before the font
            // is deleted further down.
            CClientDC dc(&painting);
            dc.SelectObject(&painting.m_font);
            EXPECT_GT(dc.GetTextExtent(L"Product Title", 13).cx, 0);
        }
        painting.RedrawWindow();
        // The text starts at the left and sits at the bottom, so the top right pixel shows the
        // fill colour alone and proves that OnPaint ran.
        EXPECT_EQ(RGB(0, 0, 128), testPixel(painting.m_hWnd, 599, 0));
        EXPECT_TRUE(painting.DestroyWindow());
        EXPECT_TRUE(painting.m_font.DeleteObject());
        return made;
    };
    // One cycle runs before the count is taken, so that anything made once on first use and kept
    // is not mistaken for a leak.
    cycle();
    const std::size_t cWindowsBefore = threadWindowCount();
    for (int i = 0; i < 50; ++i)
    {
        SCOPED_TRACE(i);
        // GetObjectType gives 0 for a handle that no longer names a GDI object, so a font that
        // outlived its cycle would show here.
        const Made made = cycle();
        // GetGuiResources is a stub under Wine (always 0), so what each cycle made is
        // looked at instead.
        EXPECT_EQ(0u, GetObjectType(made.hFont));
        EXPECT_FALSE(IsWindow(made.hWnd));
        EXPECT_EQ(cWindowsBefore, threadWindowCount());
    }
    EXPECT_EQ(0u, CWnd::GetTemporaryCount());
}
