#pragma once

#include "qmx_buffer.h"
#include "qmx_log_settings.h"

#include <cstdlib>
#include <vector>

// Replaces the storage functions of every buffer (and so of every wide string) while it
// lives: fails chosen allocations or frees, and keeps what each freed block held at the
// moment it was freed.
class CTestBufferStorage
{
public:
    // With iFailingAllocation n, the n-th allocation from now fails.
    explicit CTestBufferStorage(int iFailingAllocation = 0) : m_saved(qmx::bufferStorage)
    {
        // The once-per-process read of the log switches allocates: it is done first, so
        // that the allocations counted are those of the code under test.
        if (CQMXLogSettings::s_dynamicLoggingState == CQMXLogSettings::NotRead)
        {
            CQMXLogSettings().initLogging();
        }
        s_iAllocations = 0;
        s_iFailingAllocation = iFailingAllocation;
        s_bAllAllocationsFail = false;
        s_bFreeFails = false;
        s_freed.clear();
        qmx::bufferStorage = { allocate, release };
    }
    CTestBufferStorage(const CTestBufferStorage&) = delete;
    CTestBufferStorage& operator=(const CTestBufferStorage&) = delete;
    ~CTestBufferStorage() { qmx::bufferStorage = m_saved; }

    // The n-th allocation from now fails (0: none does).
    void failAllocation(int n)
    {
        s_iAllocations = 0;
        s_iFailingAllocation = n;
    }
    void failAllAllocations(bool bFail) { s_bAllAllocationsFail = bFail; }
    void failFrees(bool bFail) { s_bFreeFails = bFail; }

    // The contents of every block freed so far, in order.
    const std::vector<std::vector<unsigned char>>& freed() const { return s_freed; }

private:
    static void* allocate(std::size_t cbSize) noexcept
    {
        const bool bFail = s_bAllAllocationsFail || ++s_iAllocations == s_iFailingAllocation;
        return bFail ? nullptr : std::malloc(cbSize);
    }

    static bool release(void* pStorage, std::size_t cbSize) noexcept
    {
        const unsigned char* pBytes = static_cast<const unsigned char*>(pStorage);
        s_freed.emplace_back(pBytes, pBytes + cbSize);
        std::free(pStorage);
        return !s_bFreeFails;
    }

    static inline int s_iAllocations = 0;
    static inline int s_iFailingAllocation = 0;
    static inline bool s_bAllAllocationsFail = false;
    static inline bool s_bFreeFails = false;
    static inline std::vector<std::vector<unsigned char>> s_freed;

    qmx::BufferStorage m_saved;
};
