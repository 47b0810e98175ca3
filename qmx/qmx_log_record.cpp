/*
 * Keeps a log record's numbers together with its own heap copies of six texts. Copying a record
 * passes each text through storeText, which leaves a field either null or owning a non-empty
 * terminated string. The destructor frees them through release.
 */
#include "qmx_log_record.h"

#include <cwchar>
#include <initializer_list>
#include <new>

namespace
{
const size_t kMaxTextLength = 0x40000000;
}

CQMXLogRecord::CQMXLogRecord(const CQMXLogRecord& other)
{
    copyFrom(other);
}

CQMXLogRecord& CQMXLogRecord::operator=(const CQMXLogRecord& other)
{
    // Without this test storeText would free the very text it is about to copy.
    if (this != &other)
    {
        copyFrom(other);
    }
    return *this;
}

CQMXLogRecord::~CQMXLogRecord()
{
    release();
}

void CQMXLogRecord::setResult(unsigned long ulResultKind, unsigned long ulValue)
{
    m_ulResultKind = ulResultKind;
    m_ulValue = ulValue;
}

// The old text goes first, so szText must not point into it, and after a failure the field is
// null. Null clears the field and succeeds; an empty text clears it but returns false.
bool CQMXLogRecord::storeText(wchar_t*& rszField, const wchar_t* szText)
{
    delete[] rszField;
    rszField = nullptr;
    if (szText == nullptr)
    {
        return true;
    }
    const size_t length = wcsnlen(szText, kMaxTextLength);
    // Reaching the limit means no terminator was found; below it, length + 1 units include the
    // terminator: "ab" copies 3.
    if (length == 0 || length >= kMaxTextLength)
    {
        return false;
    }
    rszField = new (std::nothrow) wchar_t[length + 1];
    if (rszField == nullptr)
    {
        return false;
    }
    wmemcpy(rszField, szText, length + 1);
    return true;
}

void CQMXLogRecord::copyFrom(const CQMXLogRecord& other)
{
    m_ulType = other.m_ulType;
    m_ulResultKind = other.m_ulResultKind;
    m_ulValue = other.m_ulValue;
    m_ulLine = other.m_ulLine;
    // A text that cannot be allocated becomes null here while the others are still copied.
    storeText(m_szMessage, other.m_szMessage);
    storeText(m_szModuleName, other.m_szModuleName);
    storeText(m_szLogFilePath, other.m_szLogFilePath);
    storeText(m_szClassName, other.m_szClassName);
    storeText(m_szMethodName, other.m_szMethodName);
    storeText(m_szSourceFile, other.m_szSourceFile);
}

void CQMXLogRecord::release()
{
    for (wchar_t** pszField : { &m_szMessage, &m_szModuleName, &m_szLogFilePath,
                                &m_szClassName, &m_szMethodName, &m_szSourceFile })
    {
        delete[] *pszField;
        *pszField = nullptr;
    }
}
