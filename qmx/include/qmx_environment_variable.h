#pragma once

#include "qmx_call_frame.h"
#include "qmx_wchar_string.h"

// One environment variable of this process, read by name. Every operation is traced
// under the class name "CQMXEnvironmentVariable".
class CQMXEnvironmentVariable
{
public:
    explicit CQMXEnvironmentVariable(const CQMXWCharString& strName);

    // True, with strValue set, when the variable exists with a non-empty value; false
    // otherwise, strValue untouched. An object without a name writes a
    // CQMXUnknownVariableNameException record and gives false.
    bool getValue(CQMXWCharString& strValue);

private:
    CQMXWCharString m_strName;
};

// "The environment variable name has not been initialized"
class CQMXUnknownVariableNameException : public CQMXLogException1
{
public:
    explicit CQMXUnknownVariableNameException(const CQMXCallSite& site);
};
