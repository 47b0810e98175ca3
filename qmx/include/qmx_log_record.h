#pragma once

// The data of one diagnostic record: its type, texts, result and source position.
// Texts are private heap copies; an absent text is a null pointer and a present one
// is never empty.
class CQMXLogRecord
{
public:
    CQMXLogRecord() = default;
    CQMXLogRecord(const CQMXLogRecord& other);
    CQMXLogRecord& operator=(const CQMXLogRecord& other);
    ~CQMXLogRecord();

    unsigned long type() const { return m_ulType; }
    unsigned long resultKind() const { return m_ulResultKind; }
    unsigned long value() const { return m_ulValue; }
    unsigned long line() const { return m_ulLine; }
    const wchar_t* message() const { return m_szMessage; }
    const wchar_t* moduleName() const { return m_szModuleName; }
    const wchar_t* logFilePath() const { return m_szLogFilePath; }
    const wchar_t* className() const { return m_szClassName; }
    const wchar_t* methodName() const { return m_szMethodName; }
    const wchar_t* sourceFile() const { return m_szSourceFile; }

    void setType(unsigned long ulType) { m_ulType = ulType; }
    void setResult(unsigned long ulResultKind, unsigned long ulValue);
    void setLine(unsigned long ulLine) { m_ulLine = ulLine; }

    // Each text setter frees the previous copy first. A null text leaves the field
    // absent and succeeds; an empty text, one of 0x40000000 characters or more, or a
    // failed allocation leaves it absent and fails.
    bool setMessage(const wchar_t* szMessage) { return storeText(m_szMessage, szMessage); }
    bool setModuleName(const wchar_t* szName) { return storeText(m_szModuleName, szName); }
    bool setLogFilePath(const wchar_t* szPath) { return storeText(m_szLogFilePath, szPath); }
    bool setClassName(const wchar_t* szName) { return storeText(m_szClassName, szName); }
    bool setMethodName(const wchar_t* szName) { return storeText(m_szMethodName, szName); }
    bool setSourceFile(const wchar_t* szFile) { return storeText(m_szSourceFile, szFile); }

private:
    static bool storeText(wchar_t*& rszField, const wchar_t* szText);
    void copyFrom(const CQMXLogRecord& other);
    void release();

    unsigned long m_ulType = 0;
    wchar_t* m_szMessage = nullptr;
    wchar_t* m_szModuleName = nullptr;
    wchar_t* m_szLogFilePath = nullptr;
    unsigned long m_ulResultKind = 0;
    unsigned long m_ulValue = 0;
    wchar_t* m_szClassName = nullptr;
    wchar_t* m_szMethodName = nullptr;
    wchar_t* m_szSourceFile = nullptr;
    unsigned long m_ulLine = 0;
};
