#pragma once

#include "qmx_call_frame.h"
#include "qmx_handles.h"
#include "qmx_wchar_string.h"

// A file name and whether something of that name exists. Every operation is traced
// under the class name "CQMXFile"; failures are logged and give false.
class CQMXFile
{
public:
    // A name that cannot be stored writes a CQMXFileInitException record; the object is
    // usable all the same, without a name. Throws CQMXBufferInitException when not even
    // the empty contents buffer can be made.
    explicit CQMXFile(const CQMXWCharString& strFilename);
    ~CQMXFile();

    // Replaces the name and empties the contents buffer; false, with the old name kept,
    // when the name cannot be stored, and false when the buffer cannot be freed.
    bool setFilename(const CQMXWCharString& strFilename);
    // Closes an open handle; true when none is open or the close succeeded.
    bool close();
    bool isValidFile();
    // True when FindFirstFileW finds an entry for strFilename: a file, a directory or a
    // match of a wildcard pattern. A directory name ending in a backslash finds nothing.
    bool isValidWindowsFile(const CQMXWCharString& strFilename);

private:
    qmx::CQMXFileHandle m_hFile;
    CQMXWCharString m_strFilename;
    CQMXBuffer<unsigned char> m_buffer;
};

// "CQMXFile object failed to initialize"
class CQMXFileInitException : public CQMXLogException1
{
public:
    explicit CQMXFileInitException(const CQMXCallSite& site);
};
