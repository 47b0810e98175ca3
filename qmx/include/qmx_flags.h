#pragma once

// A set of bit flags in one 32-bit word, copied and assigned as a plain value. Every
// operation is traced under the class name "CQMXFlags".
class CQMXFlags
{
public:
    CQMXFlags(unsigned long ulFlags);

    bool operator!=(const CQMXFlags& flags) const;

    // Every bit of ulFlags is set; hasFlags(0) is always true.
    bool hasFlags(unsigned long ulFlags) const;

    // The bit number of ulFlag (of its highest bit when it has several). Fails, leaving
    // ulIndex untouched, when ulFlag is 0 or has a bit that is not set here.
    bool getIndex(unsigned long ulFlag, unsigned long& ulIndex) const;

private:
    unsigned long m_ulFlags;
};
