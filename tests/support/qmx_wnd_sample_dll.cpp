// A DLL built on the window layer the way a product DLL is: its own entry point and its
// own module state, switched to in each exported function.
#include "qmx_wnd.h"

QMX_IMPLEMENT_DLLMAIN()

// The instance of the module state current inside an exported call.
extern "C" __declspec(dllexport) HINSTANCE sampleCurrentInstance()
{
    QMX_MANAGE_MODULE_STATE();
    return CModuleState::Current().m_hInstance;
}

// Creates a static child of the parent in this module's state; the caller deletes it.
extern "C" __declspec(dllexport) CStatic* sampleCreateStatic(HWND hParent)
{
    QMX_MANAGE_MODULE_STATE();
    auto* pControl = new CStatic;
    if (!pControl->Create(L"Sample", WS_CHILD | WS_VISIBLE, RECT{ 0, 0, 100, 20 }, CWnd::FromHandle(hParent), 7))
    {
        delete pControl;
        return nullptr;
    }
    return pControl;
}
