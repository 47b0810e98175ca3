#pragma once

#include "qmx_call_frame.h"
#include "qmx_wchar_string.h"

// A directory name, whether it names an existing directory, and the creation of every
// missing level of it. Every operation but createDirectory is traced under the class
// name "CQMXDirectory"; failures are logged and give false.
class CQMXDirectory
{
public:
    // A name that cannot be stored writes a CQMXDirectoryInitException record; the object
    // is usable all the same, without a name.
    explicit CQMXDirectory(const CQMXWCharString& strDirectoryName);
    ~CQMXDirectory();

    // False, with the old name kept, when the name cannot be stored.
    bool setDirectoryName(const CQMXWCharString& strDirectoryName);
    bool isValidDirectory();
    // True when the name denotes an existing directory: "C:", "C:\", "C:\Data\" and
    // "C:\Data" alike, decided by the name's attributes without reading the folder. A
    // name shorter than two characters writes an index record.
    bool isValidWindowsDirectory(const CQMXWCharString& strDirectoryName);
    // Creates the missing levels of the name from the root down, each with
    // CreateDirectoryW. True when the last level attempted was created; false when the
    // directory already exists, when the name is empty, and when a level cannot be
    // created, in which case the deeper levels are not attempted and the levels created
    // so far stay.
    bool createDirectory();

private:
    CQMXWCharString m_strDirectoryName;
};

// "CQMXDirectory object failed to initialize"
class CQMXDirectoryInitException : public CQMXLogException1
{
public:
    explicit CQMXDirectoryInitException(const CQMXCallSite& site);
};
