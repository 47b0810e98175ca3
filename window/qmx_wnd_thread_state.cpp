#include "qmx_wnd_thread_state.h"

#include <memory>
#include <new>

namespace
{
const DWORD g_dwTlsIndex = TlsAlloc();
}

CWndThreadState* CWndThreadState::Existing() noexcept
{
    if (g_dwTlsIndex == TLS_OUT_OF_INDEXES)
    {
        return nullptr;
    }
    // TlsGetValue clears the thread's last error; a scope or a message of the layer must
    // leave the error of the caller's last platform call as it was.
    const DWORD dwError = GetLastError();
    auto* pState = static_cast<CWndThreadState*>(TlsGetValue(g_dwTlsIndex));
    SetLastError(dwError);
    return pState;
}

CWndThreadState& CWndThreadState::Get()
{
    if (CWndThreadState* pState = Existing())
    {
        return *pState;
    }
    if (g_dwTlsIndex == TLS_OUT_OF_INDEXES)
    {
        throw std::bad_alloc();
    }
    auto pState = std::make_unique<CWndThreadState>();
    if (!TlsSetValue(g_dwTlsIndex, pState.get()))
    {
        throw std::bad_alloc();
    }
    return *pState.release();
}

void CWndThreadState::ReleaseTemporaries() noexcept
{
    CWndThreadState* pState = Existing();
    if (!pState || pState->nScopeDepth != 0)
    {
        return;
    }
    for (auto& [hWnd, pWnd] : pState->temporaryWindows)
    {
        if (pWnd)
        {
            pWnd->m_hWnd = nullptr;  // the window is not ours to destroy
            delete pWnd;
        }
    }
    pState->temporaryWindows.clear();
}

void CWndThreadState::ReleaseThread() noexcept
{
    ReleaseTemporaries();
    if (CWndThreadState* pState = Existing())
    {
        TlsSetValue(g_dwTlsIndex, nullptr);
        delete pState;
    }
}

void CWndThreadState::ReleaseProcess() noexcept
{
    ReleaseThread();
    if (g_dwTlsIndex != TLS_OUT_OF_INDEXES)
    {
        TlsFree(g_dwTlsIndex);
    }
}
