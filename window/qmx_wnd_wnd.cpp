/*
 * Ties window handles to objects through two maps kept per thread, one for subclassed windows and
 * one for temporary objects. SubclassWindow installs WindowProcedure and keeps the procedure it
 * replaces. From then on a message is matched to its object by handle, noted as the thread's
 * current message, and offered to the message maps inside the object's module state; CallPrevious
 * gets what they leave. Detach ends the tie, either on WM_NCDESTROY or when the object is deleted
 * first.
 */
#include "qmx_wnd_wnd.h"

#include "qmx_wnd_thread_state.h"

#include "qmx_call_frame.h"

#include <memory>
#include <type_traits>

namespace
{
// A window created but not yet handed to its object: destroyed unless released.
using CreatedWindow = std::unique_ptr<std::remove_pointer_t<HWND>, BOOL(WINAPI*)(HWND)>;

CWnd* permanentObject(const CWndThreadState* pState, HWND hWnd) noexcept
{
    if (!pState)
    {
        return nullptr;
    }
    // Uses find because operator[] would add an empty entry for each unknown window.
    const auto found = pState->permanentWindows.find(hWnd);
    return found == pState->permanentWindows.end() ? nullptr : found->second;
}
}

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::~CWnd()
{
    // Only the object registered for the window destroys it; a temporary or detached object leaves
    // the window alone.
    if (m_hWnd && permanentObject(CWndThreadState::Existing(), m_hWnd) == this)
    {
        // Detach clears m_hWnd, so the handle is copied. Detaching before DestroyWindow keeps the
        // destruction messages away from an object whose derived parts are already gone.
        const HWND hWnd = m_hWnd;
        Detach();
        ::DestroyWindow(hWnd);
    }
}

CWnd* CWnd::FromHandle(HWND hWnd)
{
    if (!hWnd || !IsWindow(hWnd))
    {
        return nullptr;
    }
    return qmx::guarded(QMX_SITE(L"CWnd", L"FromHandle"), static_cast<CWnd*>(nullptr), [&] {
        CWndThreadState& state = CWndThreadState::Get();
        // The permanent map is asked first, so a window subclassed after a temporary was made for
        // it yields its permanent object from then on.
        if (CWnd* pPermanent = permanentObject(&state, hWnd))
        {
            return pPermanent;
        }
        // operator[] adds a null entry for a new handle. If the allocation then throws, the entry
        // stays null and the next call tries again.
        CWnd*& rpTemporary = state.temporaryWindows[hWnd];
        if (!rpTemporary)
        {
            rpTemporary = new CWnd;
            rpTemporary->m_hWnd = hWnd;
        }
        return rpTemporary;
    });
}

std::size_t CWnd::GetTemporaryCount() noexcept
{
    const CWndThreadState* pState = CWndThreadState::Existing();
    return pState ? pState->temporaryWindows.size() : 0;
}

HWND CWnd::GetSafeHwnd() const noexcept
{
    return m_hWnd;
}

CWnd* CWnd::GetParent() const
{
    // For a top-level popup the platform returns the owner here, not a parent.
    return FromHandle(::GetParent(m_hWnd));
}

BOOL CWnd::GetClientRect(RECT* lpRect) const noexcept
{
    return ::GetClientRect(m_hWnd, lpRect);
}

BOOL CWnd::GetWindowRect(RECT* lpRect) const noexcept
{
    return ::GetWindowRect(m_hWnd, lpRect);
}

BOOL CWnd::SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags) noexcept
{
    // An object without a window also counts as HWND_TOP, since that value is null.
    return ::SetWindowPos(m_hWnd, pWndInsertAfter ? pWndInsertAfter->m_hWnd : HWND_TOP, x, y, cx, cy, nFlags);
}

BOOL CWnd::ShowWindow(int nCmdShow) noexcept
{
    return ::ShowWindow(m_hWnd, nCmdShow);
}

BOOL CWnd::RedrawWindow(const RECT* lpRectUpdate, HRGN hrgnUpdate, UINT nFlags) noexcept
{
    return ::RedrawWindow(m_hWnd, lpRectUpdate, hrgnUpdate, nFlags);
}

int CWnd::GetDlgCtrlID() const noexcept
{
    return ::GetDlgCtrlID(m_hWnd);
}

int CWnd::GetWindowText(wchar_t* szBuffer, int nMaxCount) const noexcept
{
    return ::GetWindowTextW(m_hWnd, szBuffer, nMaxCount);
}

BOOL CWnd::DestroyWindow() noexcept
{
    return ::DestroyWindow(m_hWnd);
}

LRESULT CWnd::Default() noexcept
{
    const CWndThreadState* pState = CWndThreadState::Existing();
    // The handle comparison keeps an object from passing on a message that another window is
    // handling, for example when a parent's handler calls this on a child.
    if (!m_hWnd || !pState || pState->currentMessage.hwnd != m_hWnd)
    {
        return 0;
    }
    const MSG& message = pState->currentMessage;
    return CallPrevious(message.message, message.wParam, message.lParam);
}

BOOL CWnd::CreateSubclassed(const wchar_t* szClassName, const wchar_t* szWindowName, DWORD dwStyle,
                            const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    return qmx::guarded(QMX_SITE(L"CWnd", L"Create"), FALSE, [&] {
        if (m_hWnd)
        {
            return FALSE;
        }
        // The rectangle holds edges but the platform wants a size: left 10 and right 110 give a
        // width of 100. For a child window the menu argument carries the control identifier.
        CreatedWindow window(CreateWindowExW(0, szClassName, szWindowName, dwStyle, rect.left, rect.top,
                                             rect.right - rect.left, rect.bottom - rect.top,
                                             pParentWnd ? pParentWnd->m_hWnd : nullptr,
                                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nID)),
                                             CModuleState::Current().m_hInstance, nullptr),
                             &::DestroyWindow);
        // The smart pointer still owns the window here, so a failed SubclassWindow destroys it.
        // Ownership is given up only once the object is registered.
        if (!window || !SubclassWindow(window.get()))
        {
            return FALSE;
        }
        window.release();
        return TRUE;
    });
}

BOOL CWnd::SubclassWindow(HWND hWnd)
{
    return qmx::guarded(QMX_SITE(L"CWnd", L"SubclassWindow"), FALSE, [&] {
        CWndThreadState& state = CWndThreadState::Get();
        // The emplace stands last so that no entry is left behind when an earlier check fails. It
        // adds nothing when the window already has an object.
        if (m_hWnd || !IsWindow(hWnd) || GetWindowThreadProcessId(hWnd, nullptr) != GetCurrentThreadId() ||
            !state.permanentWindows.emplace(hWnd, this).second)
        {
            return FALSE;
        }
        // The map entry is in place before the procedure changes, because WindowProcedure gives a
        // window without an entry only default processing.
        m_pfnPrevious = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::WindowProcedure)));
        m_pModuleState = &CModuleState::Current();
        m_hWnd = hWnd;
        return TRUE;
    });
}

void CWnd::PostNcDestroy()
{
}

LRESULT CWnd::WindowProc(UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    LRESULT lResult = 0;
    // The bool decides, not the value: a handler that returns 0 has still handled the message.
    return RouteMessage(nMessage, wParam, lParam, lResult) ? lResult : CallPrevious(nMessage, wParam, lParam);
}

// A message that a handler fails on (by throwing) is logged and then gets the window's
// own processing, whose result it returns; WM_PAINT is thus validated and not sent again.
LRESULT CALLBACK CWnd::WindowProcedure(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam) noexcept
{
    CWndThreadState* pState = CWndThreadState::Existing();
    CWnd* pWnd = permanentObject(pState, hWnd);
    // Detach leaves this procedure in the chain when another was installed over it, so messages
    // can still arrive for a window without an object.
    if (!pWnd)
    {
        return DefWindowProcW(hWnd, nMessage, wParam, lParam);
    }
    if (nMessage == WM_NCDESTROY)
    {
        // Both values are copied because Detach clears them. PostNcDestroy comes last and pWnd is
        // not used after it, since the object may delete itself there.
        const WNDPROC pfnPrevious = pWnd->m_pfnPrevious;
        CModuleState* const pModuleState = pWnd->m_pModuleState;
        pWnd->Detach();
        const LRESULT lResult = CallWindowProcW(pfnPrevious, hWnd, nMessage, wParam, lParam);
        qmx::guarded(QMX_SITE(L"CWnd", L"PostNcDestroy"), [&] {
            CModuleStateSwitch moduleState(*pModuleState);
            pWnd->PostNcDestroy();
        });
        return lResult;
    }
    // Handlers can cause further messages that enter here before this one ends. If a WM_SIZE
    // handler triggers WM_PAINT, the inner call records WM_PAINT and then puts WM_SIZE back, so
    // Default in the outer handler still passes on the right message.
    const MSG outerMessage = pState->currentMessage;
    MSG& message = pState->currentMessage;
    message.hwnd = hWnd;
    message.message = nMessage;
    message.wParam = wParam;
    message.lParam = lParam;
    LRESULT lResult = 0;
    const bool bHandled = qmx::guarded(QMX_SITE(L"CWnd", L"WindowProc"), false, [&] {
        // The switch also raises the scope depth, so temporaries obtained in a handler outlive
        // nested messages and go when the outermost scope ends.
        CModuleStateSwitch moduleState(*pWnd->m_pModuleState);
        lResult = pWnd->WindowProc(nMessage, wParam, lParam);
        return true;
    });
    if (!bHandled)
    {
        // The handler may have deleted the object: look it up again.
        CWnd* pStill = permanentObject(pState, hWnd);
        lResult = pStill ? pStill->CallPrevious(nMessage, wParam, lParam) : 0;
    }
    pState->currentMessage = outerMessage;
    return lResult;
}

LRESULT CWnd::CallPrevious(UINT nMessage, WPARAM wParam, LPARAM lParam) const noexcept
{
    return m_pfnPrevious ? CallWindowProcW(m_pfnPrevious, m_hWnd, nMessage, wParam, lParam)
                         : DefWindowProcW(m_hWnd, nMessage, wParam, lParam);
}

void CWnd::Detach() noexcept
{
    // The old procedure is put back only while ours is on top; otherwise a subclass installed
    // later would be cut out of the chain.
    if (GetWindowLongPtrW(m_hWnd, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&CWnd::WindowProcedure))
    {
        SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnPrevious));
    }
    if (CWndThreadState* pState = CWndThreadState::Existing())
    {
        // The entry is erased by handle, so this has to come before m_hWnd is cleared.
        pState->permanentWindows.erase(m_hWnd);
    }
    m_hWnd = nullptr;
    m_pfnPrevious = nullptr;
    m_pModuleState = nullptr;
}
