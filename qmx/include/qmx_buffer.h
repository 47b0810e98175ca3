#pragma once

#include "qmx_call_frame.h"
#include "qmx_shared_exceptions.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

namespace qmx
{
// Where the storage of every buffer, and so of every wide string, comes from and goes
// back to. Tests replace the pair to make an allocation fail or to look at storage as
// it is freed, and put the saved pair back afterwards.
struct BufferStorage
{
    // Returns null when no memory is available.
    void* (*pfnAllocate)(std::size_t cbSize) noexcept;
    // Receives storage that has already been wiped; returns false when it could not be freed.
    bool (*pfnFree)(void* pStorage, std::size_t cbSize) noexcept;
};

inline void* allocateFromHeap(std::size_t cbSize) noexcept
{
    return std::malloc(cbSize);
}

inline bool freeToHeap(void* pStorage, std::size_t) noexcept
{
    std::free(pStorage);
    return true;
}

inline BufferStorage bufferStorage = { allocateFromHeap, freeToHeap };
}

// An owning heap array of exactly getSize() elements of unsigned char or unsigned short.
// New storage is zero and storage is wiped before it is freed, so that no text or binary
// value outlives its buffer. The constructors throw CQMXBufferInitException and
// operator[] throws CQMXIndexOutOfBoundsException; every other operation logs its
// failures and returns false (or *this). Code that must know whether a copy was made
// uses assign, not operator=, whose result cannot tell.
template <typename T>
class CQMXBuffer
{
    static_assert(std::is_same_v<T, unsigned char> || std::is_same_v<T, unsigned short>,
                  "CQMXBuffer holds bytes or UTF-16 code units");

public:
    // ulSize zero elements; the default buffer is empty.
    explicit CQMXBuffer(unsigned long ulSize = 0)
    {
        if (!allocate(ulSize))
        {
            throwInitFailure(QMX_HERE);
        }
    }

    // ulOffset zero elements followed by ulSize elements copied from pData. Without pData,
    // ulSize zero elements (the offset is ignored); with ulSize 0, empty.
    CQMXBuffer(const T* pData, unsigned long ulSize, unsigned long ulOffset)
    {
        const bool bBuilt = qmx::frame<kFrame>(QMX_SITE(L"CQMXBuffer", L"Constructor"), false, [&] {
            if (ulSize == 0 || pData == nullptr)
            {
                return allocate(ulSize);
            }
            if (!allocate(sizeSum(ulSize, ulOffset)))
            {
                return false;
            }
            copyElements(m_pBuffer + ulOffset, pData, ulSize);
            return true;
        });
        if (!bBuilt)
        {
            throwInitFailure(QMX_HERE);
        }
    }

    CQMXBuffer(const CQMXBuffer& buffer)
    {
        if (!assign(buffer))
        {
            throwInitFailure(QMX_HERE);
        }
    }

    // Takes buffer's storage; buffer is left empty.
    CQMXBuffer(CQMXBuffer&& buffer) noexcept { swapStorage(buffer); }

    // Discards the contents and provides ulSize zero elements. On failure the buffer is empty.
    virtual bool allocate(unsigned long ulSize)
    {
        return qmx::frame<kFrame>(QMX_SITE(L"CQMXBuffer", L"allocate"), false, [&] {
            release();
            if (ulSize == 0)
            {
                return true;
            }
            void* pStorage = qmx::bufferStorage.pfnAllocate(byteCount(ulSize));
            if (pStorage == nullptr)
            {
                throw CQMXMemAllocException(L"m_pBuffer", QMX_HERE, OutputText, true, false);
            }
            m_pBuffer = static_cast<T*>(pStorage);
            m_ulSize = ulSize;
            zeroFill();
            return true;
        });
    }

    // Wipes and frees the storage. The buffer is empty afterwards even when freeing failed.
    virtual bool release()
    {
        bool bFreed = true;
        if (m_pBuffer != nullptr)
        {
            zeroFill();
            if (!qmx::bufferStorage.pfnFree(m_pBuffer, byteCount(m_ulSize)))
            {
                CMemDestroyFailWarning(L"m_pBuffer", QMX_HERE, OutputText, true, false);
                bFreed = false;
            }
        }
        m_pBuffer = nullptr;
        m_ulSize = 0;
        return bFreed;
    }

    // Changes the element count, keeping the leading elements; new elements are zero.
    // When the new storage cannot be had, the buffer is empty and its contents are lost;
    // when not even the copy of the old contents can be made, it is unchanged.
    virtual bool resize(unsigned long ulSize)
    {
        return qmx::frame<kFrame>(QMX_SITE(L"CQMXBuffer", L"resize"), false, [&] {
            const CQMXBuffer old(*this);
            if (!allocate(ulSize))
            {
                return false;
            }
            copyElements(m_pBuffer, old.m_pBuffer, std::min(ulSize, old.m_ulSize));
            return true;
        });
    }

    // Virtual so that deleting a derived buffer (a wide string held by pointer) through
    // any of its types is well defined; declared after the three operations above so
    // that they keep the first slots.
    virtual ~CQMXBuffer() { release(); }

    T& operator[](unsigned long i)
    {
        checkIndex(i);
        return m_pBuffer[i];
    }

    T operator[](unsigned long i) const
    {
        checkIndex(i);
        return m_pBuffer[i];
    }

    T* getBuffer() { return m_pBuffer; }
    const T* getBuffer() const { return m_pBuffer; }
    unsigned long getSize() const { return m_ulSize; }

    // Same size and same bytes; two empty buffers are equal.
    bool operator==(const CQMXBuffer& buffer) const
    {
        return m_ulSize == buffer.m_ulSize &&
               (m_ulSize == 0 || std::memcmp(m_pBuffer, buffer.m_pBuffer, byteCount(m_ulSize)) == 0);
    }

    // Overwrites the storage with zero bytes through volatile stores (SecureZeroMemory),
    // so that the wipe before a free is not optimised away. Returns whether there is storage.
    bool zeroFill()
    {
        if (m_pBuffer != nullptr)
        {
            SecureZeroMemory(m_pBuffer, byteCount(m_ulSize));
        }
        return m_pBuffer != nullptr;
    }

    // A copy of buffer's elements. When it cannot be made (which is logged) the buffer is
    // empty. A buffer assigned to itself is left unchanged.
    CQMXBuffer& operator=(const CQMXBuffer& buffer)
    {
        if (!assign(buffer))
        {
            release();
        }
        return *this;
    }

    // Exchanges the storage with buffer.
    CQMXBuffer& operator=(CQMXBuffer&& buffer) noexcept
    {
        swapStorage(buffer);
        return *this;
    }

    // The checked copy: true when the buffer holds a copy of buffer's elements. When the
    // copy cannot be made (which is logged) the buffer is unchanged and the result false.
    bool assign(const CQMXBuffer& buffer)
    {
        return qmx::frame<kFrame>(QMX_SITE(L"CQMXBuffer", L"operator="), false, [&] {
            if (&buffer == this)
            {
                return true;
            }
            CQMXBuffer copy;
            if (!copy.allocate(buffer.m_ulSize))
            {
                return false;
            }
            copyElements(copy.m_pBuffer, buffer.m_pBuffer, buffer.m_ulSize);
            swapStorage(copy);
            return true;
        });
    }

    // Adds buffer's elements at the end; appending a buffer to itself doubles it.
    bool append(const CQMXBuffer& buffer)
    {
        return qmx::frame<kFrame>(QMX_SITE(L"CQMXBuffer", L"append"), false, [&] {
            // Both sizes are taken before the resize, which also changes buffer when it is *this.
            const unsigned long ulOldSize = m_ulSize;
            const unsigned long ulAdded = buffer.m_ulSize;
            if (!resize(sizeSum(ulOldSize, ulAdded)))
            {
                return false;
            }
            copyElements(m_pBuffer + ulOldSize, buffer.m_pBuffer, ulAdded);
            return true;
        });
    }

    CQMXBuffer& operator+=(const CQMXBuffer& buffer)
    {
        append(buffer);
        return *this;
    }

    // Makes the buffer its first ulOffset elements followed by all of buffer.
    bool append(const CQMXBuffer& buffer, unsigned long ulOffset)
    {
        return qmx::frame<kFrame>(QMX_SITE(L"CQMXBuffer", L"append"), false, [&] {
            if (&buffer == this)
            {
                return append(CQMXBuffer(buffer), ulOffset);
            }
            if (ulOffset > m_ulSize)
            {
                throw CQMXBadArgException(L"ulOffset",
                                          L"can't append a buffer at an offset past the bounds of this buffer",
                                          QMX_HERE, OutputText, true, false);
            }
            return resize(sizeSum(ulOffset, buffer.m_ulSize)) && writeAt(buffer, ulOffset, false);
        });
    }

    // Copies buffer over the elements from ulOffset on. When it does not fit, bGrow
    // makes this append(buffer, ulOffset); otherwise nothing changes.
    bool writeAt(const CQMXBuffer& buffer, unsigned long ulOffset, bool bGrow)
    {
        return qmx::frame<kFrame>(QMX_SITE(L"CQMXBuffer", L"writeAt"), false, [&] {
            if (&buffer == this)
            {
                return writeAt(CQMXBuffer(buffer), ulOffset, bGrow);
            }
            if (buffer.m_ulSize == 0)
            {
                throw CQMXBadArgException(L"buffer", L"buffer is of zero size - can't write",
                                          QMX_HERE, OutputText, true, false);
            }
            if (rangeFits(ulOffset, buffer.m_ulSize))
            {
                copyElements(m_pBuffer + ulOffset, buffer.m_pBuffer, buffer.m_ulSize);
                return true;
            }
            if (!bGrow)
            {
                throw CQMXBadArgException(L"buffer", L"buffer + offset will overrun this buffer",
                                          QMX_HERE, OutputText, true, false);
            }
            if (!append(buffer, ulOffset))
            {
                throw CQMXMemoryCopyException(static_cast<unsigned long>(errno), QMX_HERE, true);
            }
            return true;
        });
    }

    // Replaces buffer by ulNumElems elements from ulOffset on. A range past the end
    // copies nothing, leaves buffer empty and sets ulNumElems to the count available.
    bool read(CQMXBuffer& buffer, unsigned long ulOffset, unsigned long& ulNumElems) const
    {
        return qmx::frame<kFrame>(QMX_SITE(L"CQMXBuffer", L"read"), false, [&] {
            if (&buffer == this)
            {
                return CQMXBuffer(*this).read(buffer, ulOffset, ulNumElems);
            }
            buffer.release();
            if (ulNumElems == 0)
            {
                return true;
            }
            checkRead(ulOffset, ulNumElems);
            if (!buffer.allocate(ulNumElems))
            {
                return false;
            }
            copyElements(buffer.m_pBuffer, m_pBuffer + ulOffset, ulNumElems);
            return true;
        });
    }

    // The same into caller memory of at least ulNumElems elements, which is written only
    // on success. Needs no storage of its own.
    bool read(T* pBuffer, unsigned long ulOffset, unsigned long& ulNumElems) const
    {
        return qmx::frame<kFrame>(QMX_SITE(L"CQMXBuffer", L"read"), false, [&] {
            if (pBuffer == nullptr)
            {
                throw CQMXBadArgException(L"pBuffer", L"value is NULL", QMX_HERE, OutputText, true, false);
            }
            if (ulNumElems != 0)
            {
                checkRead(ulOffset, ulNumElems);
                copyElements(pBuffer, m_pBuffer + ulOffset, ulNumElems);
            }
            return true;
        });
    }

    // The storage's bytes in memory order (each code unit low byte first). Like
    // toWordBuffer, it has one catch-all: any failure inside, a record included, is
    // followed by an "An unhandled exception occurred" record.
    template <typename U = T, typename = std::enable_if_t<std::is_same_v<U, unsigned short>>>
    CQMXBuffer<unsigned char> toByteBuffer() const
    {
        return qmx::frame<kViewFrame>(QMX_SITE(L"CQMXBuffer", L"toByteBuffer"), CQMXBuffer<unsigned char>(), [&] {
            CQMXBuffer<unsigned char> bytes(sizeSum(m_ulSize, m_ulSize));
            copyBytes(bytes.getBuffer(), m_pBuffer, byteCount(m_ulSize));
            return bytes;
        });
    }

    // The bytes as code units in memory order; an odd last byte gets a zero high byte.
    // A failure gives an empty buffer, like the view of an empty one: code that must tell
    // them apart uses the checked form below.
    template <typename U = T, typename = std::enable_if_t<std::is_same_v<U, unsigned char>>>
    CQMXBuffer<unsigned short> toWordBuffer() const
    {
        CQMXBuffer<unsigned short> words;
        toWordBuffer(words);
        return words;
    }

    // The checked form: words := the code units; false (after the same records) when they
    // cannot be stored, words then unchanged.
    template <typename U = T, typename = std::enable_if_t<std::is_same_v<U, unsigned char>>>
    bool toWordBuffer(CQMXBuffer<unsigned short>& words) const
    {
        return qmx::frame<kViewFrame>(QMX_SITE(L"CQMXBuffer", L"toWordBuffer"), false, [&] {
            CQMXBuffer<unsigned short> view(m_ulSize / 2 + m_ulSize % 2);
            copyBytes(view.getBuffer(), m_pBuffer, byteCount(m_ulSize));
            words = std::move(view);
            return true;
        });
    }

protected:
    // Throws a CQMXBufferInitException that has already been written: a constructor's
    // failure reaches the log at once, and again when its handler destroys it. For the
    // constructors of this class and of derived classes.
    [[noreturn]] static void throwInitFailure(const wchar_t* szSourceFile, unsigned long ulLine)
    {
        try
        {
            throw CQMXBufferInitException(szSourceFile, ulLine, true);
        }
        catch (CQMXLogging& failure)
        {
            failure.write();
            throw;
        }
    }

    // Exchanges the storage of two buffers.
    void swapStorage(CQMXBuffer& buffer) noexcept
    {
        std::swap(m_pBuffer, buffer.m_pBuffer);
        std::swap(m_ulSize, buffer.m_ulSize);
    }

    T* m_pBuffer = nullptr;
    unsigned long m_ulSize = 0;

private:
    // Unknown failures inside a buffer report errno.
    static constexpr unsigned kFrame = qmx::Guarded | qmx::UsesErrno;
    static constexpr unsigned kViewFrame = kFrame | qmx::CatchAllOnly;

    static std::size_t byteCount(unsigned long ulElems) { return std::size_t{ ulElems } * sizeof(T); }

    // ulOffset + ulCount <= m_ulSize, with a sum that wraps around counting as too large.
    bool rangeFits(unsigned long ulOffset, unsigned long ulCount) const
    {
        return ulOffset <= m_ulSize && ulCount <= m_ulSize - ulOffset;
    }

    // A size that does not fit in 32 bits is storage that cannot be had.
    static unsigned long sizeSum(unsigned long ulFirst, unsigned long ulSecond)
    {
        if (ulSecond > 0xFFFFFFFFul - ulFirst)
        {
            throw CQMXMemAllocException(L"m_pBuffer", QMX_HERE, OutputText, true, false);
        }
        return ulFirst + ulSecond;
    }

    // The library's copy; a copy that does not land at its destination raises
    // CQMXMemoryCopyException.
    static void copyBytes(void* pTo, const void* pFrom, std::size_t cbCount)
    {
        if (cbCount != 0 && std::memcpy(pTo, pFrom, cbCount) != pTo)
        {
            throw CQMXMemoryCopyException(static_cast<unsigned long>(errno), QMX_HERE, true);
        }
    }

    static void copyElements(T* pTo, const T* pFrom, unsigned long ulCount)
    {
        copyBytes(pTo, pFrom, byteCount(ulCount));
    }

    // A read of ulNumElems elements from ulOffset on must lie within the buffer; when it
    // does not, ulNumElems becomes the count available and the read is refused.
    void checkRead(unsigned long ulOffset, unsigned long& ulNumElems) const
    {
        if (!rangeFits(ulOffset, ulNumElems))
        {
            ulNumElems = ulOffset < m_ulSize ? m_ulSize - ulOffset : 0;
            throw CQMXBadArgException(L"ulNumElems + ulOffset", L"can't read more elements than are in this buffer",
                                      QMX_HERE, OutputText, true, false);
        }
    }

    void checkIndex(unsigned long i) const
    {
        if (i >= m_ulSize)
        {
            throw CQMXIndexOutOfBoundsException(QMX_HERE, OutputText, true, false);
        }
    }
};
