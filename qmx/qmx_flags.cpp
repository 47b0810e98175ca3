/*
 * Wraps a bit mask and answers which bits are set and at what position.
 */
#include "qmx_flags.h"

#include "qmx_call_frame.h"

CQMXFlags::CQMXFlags(unsigned long ulFlags)
    : m_ulFlags(0)
{
    qmx::traced(QMX_SITE(L"CQMXFlags", L"CQMXFlags"), [&] { m_ulFlags = ulFlags; });
}

bool CQMXFlags::operator!=(const CQMXFlags& flags) const
{
    return qmx::compared(QMX_SITE(L"CQMXFlags", L"operator!="), false, [&] {
        return m_ulFlags != flags.m_ulFlags;
    });
}

bool CQMXFlags::hasFlags(unsigned long ulFlags) const
{
    return qmx::compared(QMX_SITE(L"CQMXFlags", L"hasFlags"), false, [&] {
        // Every asked bit must be set: with 6 stored, 2 gives true and 3 gives false. Asking for 0
        // gives true.
        return (ulFlags & m_ulFlags) == ulFlags;
    });
}

bool CQMXFlags::getIndex(unsigned long ulFlag, unsigned long& ulIndex) const
{
    return qmx::traced(QMX_SITE(L"CQMXFlags", L"getIndex"), false, [&] {
        if (!hasFlags(ulFlag))
        {
            return false;
        }
        unsigned long ulValue = ulFlag & m_ulFlags;
        unsigned long ulHalvings = 0;
        // Counts the shifts down to 1: 8 becomes 4, 2, 1, so the index is 3.
        for (; ulValue > 1; ulValue >>= 1)
        {
            ++ulHalvings;
        }
        // Zero passes hasFlags but ends here, with ulIndex untouched.
        if (ulValue != 1)
        {
            return false;
        }
        ulIndex = ulHalvings;
        return true;
    });
}
