#pragma once

#include "qmx_wnd_cmd_target.h"
#include "qmx_wnd_module_state.h"

#include <cstddef>

// A window object: a window handle and the message map its messages are routed through.
//
// Window objects come in two kinds:
// - permanent: the object whose window the layer created (CStatic::Create) or took over
//   (SubclassWindow). Its window is subclassed to the layer's window procedure, which
//   routes each message through the object's message map chain and passes unhandled ones
//   to the window's own procedure. On WM_NCDESTROY the window gets its own procedure back,
//   the object is detached (m_hWnd null) and PostNcDestroy is called; the object itself
//   belongs to whoever made it. Deleting the object while its window exists detaches it
//   first and then destroys the window.
// - temporary: FromHandle's object for a window the layer does not own. It lives until
//   the outermost message or module-state scope (CModuleStateSwitch) on the calling
//   thread ends, or until the thread (or DLL) detaches; do not keep its address past
//   that. Called outside any scope, FromHandle's temporaries live until the next
//   outermost scope ends on the thread.
// Objects are looked up on the thread that calls FromHandle: windows are owned per thread.
class QMX_WINDOW_API CWnd : public CCmdTarget
{
    DECLARE_DYNAMIC(CWnd)
public:
    CWnd() noexcept = default;
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // Null for a null handle or one that is not a window; the permanent object of a
    // window the layer owns; otherwise the thread's temporary object for the window (the
    // same one for the same window until the temporaries are released). Null, with a
    // record, when a temporary object cannot be made.
    static CWnd* FromHandle(HWND hWnd);
    // The number of temporary objects alive on the calling thread.
    static std::size_t GetTemporaryCount() noexcept;

    HWND GetSafeHwnd() const noexcept;
    // FromHandle of the parent window; null when there is none.
    CWnd* GetParent() const;
    // The platform's calls on m_hWnd, with their results.
    BOOL GetClientRect(RECT* lpRect) const noexcept;
    BOOL GetWindowRect(RECT* lpRect) const noexcept;
    // A null pWndInsertAfter stands for HWND_TOP.
    BOOL SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags) noexcept;
    BOOL ShowWindow(int nCmdShow) noexcept;
    BOOL RedrawWindow(const RECT* lpRectUpdate = nullptr, HRGN hrgnUpdate = nullptr,
                      UINT nFlags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE) noexcept;
    int GetDlgCtrlID() const noexcept;
    // Copies at most nMaxCount - 1 characters and a terminator; the number copied.
    // Declared by the name <windows.h> makes of GetWindowText under UNICODE, so that it is
    // the same in every includer (without UNICODE a caller writes GetWindowTextW).
    int GetWindowTextW(wchar_t* szBuffer, int nMaxCount) const noexcept;
    BOOL DestroyWindow() noexcept;

    // Makes this the permanent object of an existing window of the calling thread,
    // subclassed to the layer's window procedure and tied to the current module state.
    // FALSE when this object already has a window, hWnd is none or belongs to another
    // thread, or the window has a permanent object already.
    BOOL SubclassWindow(HWND hWnd);

    // Called from a handler: passes the message being handled, with its parameters, to
    // the window's own procedure and returns that procedure's result. 0 when no message
    // of this window is being handled on the thread.
    LRESULT Default() noexcept;

    HWND m_hWnd = nullptr;

protected:
    // Creates the window and makes this its permanent object, subclassed to the layer's
    // window procedure and tied to the current module state. FALSE when the object
    // already has a window or the platform refuses it.
    BOOL CreateSubclassed(const wchar_t* szClassName, const wchar_t* szWindowName, DWORD dwStyle,
                          const RECT& rect, CWnd* pParentWnd, UINT nID);

    // Routes the message through the message maps; an unhandled one goes to the window's
    // own procedure.
    virtual LRESULT WindowProc(UINT nMessage, WPARAM wParam, LPARAM lParam);
    // Called once the object was detached from its destroyed window (after WM_NCDESTROY's
    // own processing); an object that lives as long as its window deletes itself here.
    // Does nothing by default.
    virtual void PostNcDestroy();

    DECLARE_MESSAGE_MAP()

private:
    static LRESULT CALLBACK WindowProcedure(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam) noexcept;
    LRESULT CallPrevious(UINT nMessage, WPARAM wParam, LPARAM lParam) const noexcept;
    void Detach() noexcept;

    WNDPROC m_pfnPrevious = nullptr;
    CModuleState* m_pModuleState = nullptr;
};
