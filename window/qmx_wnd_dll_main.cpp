// The layer's own entry point: it owns the per-thread state and deletes it when a thread
// or the process detaches.
#include "qmx_wnd_thread_state.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD dwReason, LPVOID)
{
    if (dwReason == DLL_THREAD_DETACH)
    {
        CWndThreadState::ReleaseThread();
    }
    else if (dwReason == DLL_PROCESS_DETACH)
    {
        CWndThreadState::ReleaseProcess();
    }
    return TRUE;
}
