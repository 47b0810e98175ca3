#pragma once

#include "qmx_wnd_wnd.h"

#include <unordered_map>

// What the layer keeps for each thread: the current module state, the nesting of module
// state scopes and messages, the message being handled and the window object maps.
struct CWndThreadState
{
    CModuleState* pModuleState = nullptr;  // null: the process's
    unsigned nScopeDepth = 0;
    MSG currentMessage{};  // hwnd null outside the layer's window procedure
    std::unordered_map<HWND, CWnd*> permanentWindows;  // not owned
    std::unordered_map<HWND, CWnd*> temporaryWindows;  // owned

    // The calling thread's state, null when it has none yet.
    static CWndThreadState* Existing() noexcept;
    // The calling thread's state, made on first use; throws std::bad_alloc.
    static CWndThreadState& Get();
    // Deletes the calling thread's temporary window objects unless a scope is open.
    static void ReleaseTemporaries() noexcept;
    // Deletes the calling thread's state and its temporary window objects.
    static void ReleaseThread() noexcept;
    // Gives up the slot that holds each thread's state (the layer's process detach).
    static void ReleaseProcess() noexcept;
};
