/*
 * Checks which CModuleState is current while code of one module calls into another, handles a
 * window message or runs on another thread. The tests make states of their own, put them in force
 * with CModuleStateSwitch scopes, and compare the address that CModuleState::Current() gives
 * before, inside and after each scope. The last tests add what hangs on scopes and threads: the
 * release of temporary CWnd objects and the caller's last error. Scopes sit in inner blocks, so
 * that the checks after them see the state restored.
 */
#include "qmx_test_window.h"

#include "qmx_handles.h"
#include "qmx_wnd.h"

#include <gtest/gtest.h>

namespace
{
// Notes the module state current while it handles WM_SIZE.
class CStateNoting : public CStatic
{
public:
    // Keeps only the address, so the state seen must still exist when a test compares it.
    void OnSize(UINT, int, int) { m_pSeen = &CModuleState::Current(); }

    CModuleState* m_pSeen = nullptr;

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CStateNoting, CStatic)
    ON_WM_SIZE()
END_MESSAGE_MAP()

HINSTANCE layerModule()
{
    // Adds no reference, so there is nothing to release; the result is null if the DLL is not
    // loaded in this process.
    return GetModuleHandleW(L"qmx_window.dll");
}
}

TEST(WndModuleStateTest, SwitchesNestAndRestoreThePreviousState)
{
    CModuleState& process = CModuleState::Current();
    EXPECT_EQ(GetModuleHandleW(nullptr), process.m_hInstance);
    EXPECT_EQ(GetModuleHandleW(nullptr), process.m_hResource);
    // Making a state does not make it current; only a switch does. The null instance of the second
    // does not matter here, as the scopes are told apart by address.
    CModuleState first(layerModule());
    CModuleState second(nullptr);
    {
        CModuleStateSwitch outer(first);
        EXPECT_EQ(&first, &CModuleState::Current());
        {
            // Leaving this scope must bring back first, not the process's state: the sequence is
            // process, first, second, first, process.
            CModuleStateSwitch inner(second);
            EXPECT_EQ(&second, &CModuleState::Current());
        }
        EXPECT_EQ(&first, &CModuleState::Current());
    }
    EXPECT_EQ(&process, &CModuleState::Current());

    // This module's own state names this module.
    EXPECT_EQ(GetModuleHandleW(nullptr), qmxThisModuleState().m_hInstance);
    {
        QMX_MANAGE_MODULE_STATE();
        EXPECT_EQ(&qmxThisModuleState(), &CModuleState::Current());
    }
    EXPECT_EQ(&process, &CModuleState::Current());
}

TEST(WndModuleStateTest, EachModuleHasItsOwnStateForItsExportedCallsAndWindows)
{
    // Declared before the parent window, so the library handle is destroyed after it; the control
    // is deleted by hand before both.
    qmx::CQMXModuleHandle dll(LoadLibraryW(L"qmx_wnd_sample_dll.dll"));
    ASSERT_TRUE(dll.valid());
    // The way through void* converts the general pointer GetProcAddress returns to the real
    // signature without a warning about unlike function types.
    const auto currentInstance =
        reinterpret_cast<HINSTANCE (*)()>(reinterpret_cast<void*>(GetProcAddress(dll.get(), "sampleCurrentInstance")));
    const auto createStatic =
        reinterpret_cast<CStatic* (*)(HWND)>(reinterpret_cast<void*>(GetProcAddress(dll.get(), "sampleCreateStatic")));
    ASSERT_TRUE(currentInstance && createStatic);

    EXPECT_EQ(dll.get(), currentInstance());
    EXPECT_EQ(GetModuleHandleW(nullptr), CModuleState::Current().m_hInstance);
    CTestParentWindow parent;
    // The process's state is current at this call, yet the window must carry the DLL's instance,
    // so the export has to work under its own module's state.
    CStatic* pControl = createStatic(parent.get());
    ASSERT_NE(nullptr, pControl);
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(dll.get()), GetWindowLongPtrW(pControl->m_hWnd, GWLP_HINSTANCE));
    EXPECT_EQ(pControl, CWnd::FromHandle(pControl->m_hWnd));  // one permanent map for every module
    EXPECT_TRUE(pControl->IsKindOf(RUNTIME_CLASS(CStatic)));  // one record for every module
    delete pControl;
}

TEST(WndModuleStateTest, WindowsKeepTheirCreatorsStateForEachMessage)
{
    CTestParentWindow parent;
    // Declared before the control, so it outlives it: the control's messages run under this state,
    // whichever one is current when they are sent.
    CModuleState creator(layerModule());
    CStateNoting noting;
    {
        CModuleStateSwitch scope(creator);
        ASSERT_TRUE(noting.Create(L"", WS_CHILD | WS_VISIBLE, RECT{ 0, 0, 100, 20 }, CWnd::FromHandle(parent.get()), 1));
    }
    // The window was made with the creator's instance.
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(layerModule()), GetWindowLongPtrW(noting.m_hWnd, GWLP_HINSTANCE));

    CModuleState other(nullptr);
    {
        CModuleStateSwitch scope(other);
        // Sent within one thread, the message is handled before the call returns, so the noted
        // state can be checked at once. Current goes from other to creator and back to other.
        SendMessageW(noting.m_hWnd, WM_SIZE, 0, 0);
        EXPECT_EQ(&other, &CModuleState::Current());
    }
    EXPECT_EQ(&creator, noting.m_pSeen);
    // Cleared so that the second message has to note the state again; otherwise the pointer left
    // by the first would satisfy the check.
    noting.m_pSeen = nullptr;
    SendMessageW(noting.m_hWnd, WM_SIZE, 0, 0);
    EXPECT_EQ(&creator, noting.m_pSeen);
    EXPECT_EQ(GetModuleHandleW(nullptr), CModuleState::Current().m_hInstance);
}

TEST(WndModuleStateTest, DllMainSetsTheInstanceAndDetachReleasesTemporaries)
{
    CTestParentWindow parent;
    CModuleState state(nullptr);
    const HINSTANCE hModule = layerModule();
    EXPECT_TRUE(CModuleState::DllMain(state, hModule, DLL_PROCESS_ATTACH));
    EXPECT_EQ(hModule, state.m_hInstance);
    EXPECT_EQ(hModule, state.m_hResource);

    {
        CModuleStateSwitch scope(state);
        // The result is dropped, because the call matters only for the temporary object it makes
        // for a window no CWnd owns.
        CWnd::FromHandle(parent.get());
        EXPECT_TRUE(CModuleState::DllMain(state, hModule, DLL_THREAD_DETACH));
        EXPECT_EQ(1u, CWnd::GetTemporaryCount());  // in use inside the scope: kept
    }
    // Now no scope is open, so the temporary is held by nothing but the thread and the next detach
    // call may release it.
    CWnd::FromHandle(parent.get());
    EXPECT_EQ(1u, CWnd::GetTemporaryCount());
    EXPECT_TRUE(CModuleState::DllMain(state, hModule, DLL_THREAD_DETACH));
    EXPECT_EQ(0u, CWnd::GetTemporaryCount());
}

TEST(WndModuleStateTest, AThreadEndingWithTemporariesReleasesThem)
{
    CTestParentWindow parent;
    const HWND hParent = parent.get();
    struct Result
    {
        HWND hWnd;
        std::size_t nTemporaries;
        CModuleState* pState;
    } result{ hParent, 0, nullptr };
    // A lambda without captures converts to a thread function, so the results travel through the
    // pointer argument. They are read only after the wait has seen the thread end.
    qmx::CQMXKernelHandle thread(CreateThread(nullptr, 0, [](LPVOID pvResult) WINAPI -> DWORD {
        Result& result = *static_cast<Result*>(pvResult);
        CWnd::FromHandle(result.hWnd);  // kept until the thread ends
        result.nTemporaries = CWnd::GetTemporaryCount();
        result.pState = &CModuleState::Current();
        return 0;
    }, &result, 0, nullptr));
    ASSERT_TRUE(thread.valid());
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread.get(), 10000));
    // Starts as a failure, so that a GetExitCodeThread call that does not fill it cannot pass for
    // exit code 0.
    DWORD dwExitCode = 1;
    GetExitCodeThread(thread.get(), &dwExitCode);
    EXPECT_EQ(0u, dwExitCode);
    EXPECT_EQ(1u, result.nTemporaries);
    EXPECT_EQ(&CModuleState::Current(), result.pState);  // the process's state on every thread
    EXPECT_EQ(0u, CWnd::GetTemporaryCount());  // temporaries are per thread
}

TEST(WndModuleStateTest, ScopesLeaveTheCallersLastError)
{
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    {
        CModuleStateSwitch outer(qmxThisModuleState());
        EXPECT_EQ(static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND), GetLastError());
        // Set inside the scope to show that leaving it keeps the newest error instead of putting
        // back the one from before the scope.
        SetLastError(ERROR_MOD_NOT_FOUND);
    }
    EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
}
