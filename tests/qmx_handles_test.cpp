/*
 * Checks the owning handle classes against live Windows objects: after a move, reset, put or
 * destruction the tests ask the system itself whether the object still exists. Raw copies of the
 * handles are kept for that purpose.
 */
#include "qmx_test_temp_dir.h"

#include "qmx_handles.h"

#include <gtest/gtest.h>

#include <utility>

namespace
{
// Whether a kernel handle value still names an open object of this process.
bool isOpen(HANDLE hObject)
{
    // GetHandleInformation fails on a closed value. Handle values are reused, so the answer is
    // sound just while no other handle has been opened since the close.
    DWORD dwFlags = 0;
    return GetHandleInformation(hObject, &dwFlags) != FALSE;
}
}

TEST(HandlesTest, OwnerClosesOnDestructionAndHandsOverOnMove)
{
    HANDLE hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, hEvent);
    {
        qmx::CQMXKernelHandle first(hEvent);
        qmx::CQMXKernelHandle second(std::move(first));
        EXPECT_FALSE(first.valid());
        EXPECT_EQ(hEvent, second.get());
        qmx::CQMXKernelHandle third;
        third = std::move(second);
        EXPECT_FALSE(second.valid());
        EXPECT_TRUE(isOpen(hEvent));
    }
    EXPECT_FALSE(isOpen(hEvent));
}

TEST(HandlesTest, ResetAndPutCloseTheHandleHeld)
{
    qmx::CQMXKernelHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const HANDLE hFirst = event.get();
    // The new event is created before reset closes the old one, so the two cannot share a value
    // and hFirst is really closed.
    event.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    EXPECT_FALSE(isOpen(hFirst));
    const HANDLE hSecond = event.get();
    EXPECT_EQ(nullptr, *event.put());
    EXPECT_FALSE(isOpen(hSecond));
}

TEST(HandlesTest, CloseReportsTheErrorAndKeepsAHandleThatWouldNotClose)
{
    // An invented value that names no open key. close reports the error and keeps the value, so
    // release has to drop it before the destructor tries again.
    qmx::CQMXRegKeyHandle key(reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x7FFC)));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), key.close());
    EXPECT_TRUE(key.valid());
    key.release();  // nothing to close

    CTestTempDir temp;
    qmx::CQMXFileHandle file(CreateFileW(temp.file(L"f.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                                         CREATE_NEW, 0, nullptr));
    ASSERT_TRUE(file.valid());
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), file.close());
    EXPECT_FALSE(file.valid());
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), file.close());
}

TEST(HandlesTest, MemoryContextOwnerDeletesTheContext)
{
    HDC hDC = nullptr;
    {
        const qmx::CQMXMemoryDCHandle dc(CreateCompatibleDC(nullptr));
        hDC = dc.get();
        EXPECT_EQ(static_cast<DWORD>(OBJ_MEMDC), GetObjectType(hDC));
    }
    EXPECT_EQ(0u, GetObjectType(hDC));
}
