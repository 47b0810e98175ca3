/*
 * Keeps track of the module state current on each thread: switches nest, each putting back the
 * state it found, and the process's state serves when none is set.
 */
#include "qmx_wnd_module_state.h"

#include "qmx_wnd_thread_state.h"

namespace
{
CModuleState& processModuleState() noexcept
{
    // Built on first use with the handle of the executable.
    static CModuleState state(GetModuleHandleW(nullptr));
    return state;
}
}

CModuleState& CModuleState::Current() noexcept
{
    const CWndThreadState* pState = CWndThreadState::Existing();
    return pState && pState->pModuleState ? *pState->pModuleState : processModuleState();
}

BOOL CModuleState::DllMain(CModuleState& moduleState, HINSTANCE hInstance, DWORD dwReason) noexcept
{
    switch (dwReason)
    {
    case DLL_PROCESS_ATTACH:
        moduleState.m_hInstance = hInstance;
        moduleState.m_hResource = hInstance;
        break;
    case DLL_THREAD_DETACH:
    case DLL_PROCESS_DETACH:
        CWndThreadState::ReleaseTemporaries();
        break;
    }
    return TRUE;
}

CModuleStateSwitch::CModuleStateSwitch(CModuleState& moduleState)
{
    CWndThreadState& state = CWndThreadState::Get();
    m_pPrevious = state.pModuleState;
    state.pModuleState = &moduleState;
    ++state.nScopeDepth;
}

CModuleStateSwitch::~CModuleStateSwitch()
{
    CWndThreadState& state = *CWndThreadState::Existing();
    state.pModuleState = m_pPrevious;
    --state.nScopeDepth;
    // The depth has to drop first: the release does nothing while an outer scope is open, so only
    // the outermost switch frees the temporaries.
    CWndThreadState::ReleaseTemporaries();
}
