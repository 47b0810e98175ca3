#pragma once

#include "qmx_wnd_api.h"

#include <windows.h>

// What the layer knows of one module (EXE or DLL) that uses it. One module state is
// current on each thread: the one of the innermost CModuleStateSwitch, otherwise the
// process's (the EXE's). Windows remember the state current when they were created and
// the window procedure switches to it around each of their messages.
class QMX_WINDOW_API CModuleState
{
public:
    explicit CModuleState(HINSTANCE hInstance) noexcept : m_hInstance(hInstance), m_hResource(hInstance) {}

    // The current module state of the calling thread.
    static CModuleState& Current() noexcept;

    // The body of DllMain for a DLL built on the layer (QMX_IMPLEMENT_DLLMAIN): process
    // attach sets the module's instance and resource handles; thread and process detach
    // release the thread's temporary window objects. Always TRUE.
    static BOOL DllMain(CModuleState& moduleState, HINSTANCE hInstance, DWORD dwReason) noexcept;

    HINSTANCE m_hInstance;  // the module itself
    HINSTANCE m_hResource;  // where the module's resources are looked up
};

extern "C" IMAGE_DOS_HEADER __ImageBase;

// The module state of the module this is compiled into. A function that is not exported
// has one instance in each module (EXE or DLL), and so has its state.
inline CModuleState& qmxThisModuleState() noexcept
{
    static CModuleState state(reinterpret_cast<HINSTANCE>(&__ImageBase));
    return state;
}

// Makes a module state current on the thread for the object's lifetime and restores the
// previous one after. Scopes nest; the end of the outermost scope on a thread (or of the
// outermost message the window procedure handles) releases the thread's temporary window
// objects (see CWnd::FromHandle). The constructor may throw std::bad_alloc when the
// thread's state cannot be made.
class QMX_WINDOW_API CModuleStateSwitch
{
public:
    explicit CModuleStateSwitch(CModuleState& moduleState);
    ~CModuleStateSwitch();
    CModuleStateSwitch(const CModuleStateSwitch&) = delete;
    CModuleStateSwitch& operator=(const CModuleStateSwitch&) = delete;

private:
    CModuleState* m_pPrevious;
};

// First thing in every function a DLL built on the layer exports: this module's state is
// current until the function returns.
#define QMX_MANAGE_MODULE_STATE() CModuleStateSwitch qmxModuleStateSwitch(qmxThisModuleState())

// At namespace scope in one source file of a DLL built on the layer: its DllMain.
#define QMX_IMPLEMENT_DLLMAIN()                                                   \
    extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID)   \
    {                                                                             \
        return CModuleState::DllMain(qmxThisModuleState(), hInstance, dwReason);  \
    }
