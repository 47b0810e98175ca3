#include "qmx_environment_variable.h"

#include <windows.h>

#define QMX_VARIABLE_SITE(szMethodName) QMX_SITE(L"CQMXEnvironmentVariable", szMethodName)

namespace
{
// The largest environment variable value, terminator included.
const unsigned long kMaxValueSize = 32767;
}

CQMXEnvironmentVariable::CQMXEnvironmentVariable(const CQMXWCharString& strName)
{
    qmx::traced(QMX_VARIABLE_SITE(L"CQMXEnvironmentVariable"), [&] { m_strName = strName; });
}

bool CQMXEnvironmentVariable::getValue(CQMXWCharString& strValue)
{
    return qmx::traced(QMX_VARIABLE_SITE(L"getValue"), false, [&] {
        if (!m_strName.isValid())
        {
            throw CQMXUnknownVariableNameException(QMX_VARIABLE_SITE(L"getValue"));
        }
        CQMXBuffer<unsigned short> value(kMaxValueSize);
        // 0 for a variable that is absent and for one with an empty value alike.
        if (GetEnvironmentVariableW(m_strName.getText(), reinterpret_cast<wchar_t*>(value.getBuffer()),
                                    kMaxValueSize) == 0)
        {
            return false;
        }
        // Built first, so that a value that cannot be stored is a failure.
        strValue = CQMXWCharString(value);
        return true;
    });
}

CQMXUnknownVariableNameException::CQMXUnknownVariableNameException(const CQMXCallSite& site)
    : CQMXLogException1(L"The environment variable name has not been initialized", 0, ErrorCode,
                        site.szClassName, site.szMethodName, site.szSourceFile, site.ulLine,
                        OutputText, false)
{
    honourWriteNow(true);
}
