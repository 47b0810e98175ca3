#include "qmx_ini.h"

#include "qmx_handles.h"

#include <windows.h>

#include <cwchar>
#include <utility>

#define QMX_INI_SITE(szMethodName) QMX_SITE(L"CQMXIni", szMethodName)

namespace
{
const unsigned long kValueSize = 1024;
const unsigned long kBlockSize = 0x7FFF;
const wchar_t kNotFound[] = L"Not Found";
const int kIntDefault = -1;

wchar_t* textBuffer(CQMXBuffer<unsigned short>& buffer)
{
    return reinterpret_cast<wchar_t*>(buffer.getBuffer());
}

// The plain exception record of a failed integer read, with the platform's last error.
class CProfileIntReadFailure : public CQMXLogException1
{
public:
    CProfileIntReadFailure(unsigned long ulErrorCode, const CQMXCallSite& site)
        : CQMXLogException1(L"GetPrivateProfileInt( ) failed.", ulErrorCode, ErrorCode, site.szClassName,
                            site.szMethodName, site.szSourceFile, site.ulLine, OutputText, false)
    {
        honourWriteNow(true);
    }
};
}

CQMXIni::CQMXIni(CQMXWCharString fileName)
    : m_szFileName(std::move(fileName))
{
    qmx::traced(QMX_INI_SITE(L"CQMXIni"), [] {});
}

CQMXIni::~CQMXIni()
{
    qmx::traced(QMX_INI_SITE(L"~CQMXIni"), [] {});
}

bool CQMXIni::createProfileSection(const CQMXWCharString& section)
{
    return qmx::traced(QMX_INI_SITE(L"createProfileSection"), false, [&] {
        // The platform call would delete an existing section with its entries.
        if (hasSection(section))
        {
            return true;
        }
        if (!WritePrivateProfileSectionW(section.getText(), nullptr, m_szFileName.getText()))
        {
            throw CQMXWritePrivateProfileSectionException(section.getText(), GetLastError(),
                                                          QMX_INI_SITE(L"createProfileSection"));
        }
        return true;
    });
}

bool CQMXIni::getProfileInt(const CQMXWCharString& section, const CQMXWCharString& keyName, int& value)
{
    return qmx::traced(QMX_INI_SITE(L"getProfileInt"), false, [&] {
        const int iRead = static_cast<int>(GetPrivateProfileIntW(section.getText(), keyName.getText(), kIntDefault,
                                                                 m_szFileName.getText()));
        if (iRead == kIntDefault)
        {
            throw CProfileIntReadFailure(GetLastError(), QMX_INI_SITE(L"getProfileInt"));
        }
        value = iRead;
        return true;
    });
}

bool CQMXIni::getProfileSection(const CQMXWCharString& section, CQMXStringList& entries)
{
    return qmx::traced(QMX_INI_SITE(L"getProfileSection"), false, [&] {
        return section.isValid() && readList(section.getText(), entries);
    });
}

bool CQMXIni::getProfileSectionNames(CQMXStringList& names)
{
    return qmx::traced(QMX_INI_SITE(L"getProfileSectionNames"), false, [&] { return readList(nullptr, names); });
}

bool CQMXIni::getProfileString(const CQMXWCharString& section, const CQMXWCharString& keyName,
                               CQMXWCharString& value)
{
    return qmx::traced(QMX_INI_SITE(L"getProfileString"), false, [&] {
        CQMXBuffer<unsigned short> buffer(kValueSize);
        const DWORD dwRead = GetPrivateProfileStringW(section.getText(), keyName.getText(), kNotFound,
                                                      textBuffer(buffer), kValueSize, m_szFileName.getText());
        // kValueSize - 1 and - 2 are the platform's reports of a value or a list cut to fit.
        if (dwRead == 0 || dwRead == kValueSize - 1 || dwRead == kValueSize - 2 ||
            std::wcscmp(textBuffer(buffer), kNotFound) == 0)
        {
            return false;
        }
        value = CQMXWCharString(buffer);
        return true;
    });
}

bool CQMXIni::setProfileInt(const CQMXWCharString& section, const CQMXWCharString& keyName, int value)
{
    // One catch-all: the write failure's record is followed by the unhandled record.
    return qmx::frame<qmx::Traced | qmx::CatchAllOnly>(QMX_INI_SITE(L"setProfileInt"), false, [&] {
        const CQMXWCharString text(static_cast<long>(value));
        writeString(section, keyName, text.getText(), QMX_INI_SITE(L"setProfileInt"));
        return true;
    });
}

bool CQMXIni::setProfileString(const CQMXWCharString& section, const CQMXWCharString& keyName,
                               const CQMXWCharString& value)
{
    return qmx::traced(QMX_INI_SITE(L"setProfileString"), false, [&] {
        writeString(section, keyName, value.getText(), QMX_INI_SITE(L"setProfileString"));
        return true;
    });
}

bool CQMXIni::hasSection(const CQMXWCharString& section) const
{
    CQMXStringList names;
    if (!section.isValid() || !readList(nullptr, names))
    {
        return false;
    }
    // Section names compare without regard to case.
    CQMXWCharString name;
    names.moveFirst();
    do
    {
        if (names.getCurrent(name) &&
            CompareStringOrdinal(name.getText(), -1, section.getText(), -1, TRUE) == CSTR_EQUAL)
        {
            return true;
        }
    } while (names.moveNext());
    return false;
}

bool CQMXIni::readList(const wchar_t* szSection, CQMXStringList& list) const
{
    CQMXBuffer<unsigned short> block(kBlockSize);
    const DWORD dwRead = szSection != nullptr
                             ? GetPrivateProfileSectionW(szSection, textBuffer(block), kBlockSize,
                                                         m_szFileName.getText())
                             : GetPrivateProfileSectionNamesW(textBuffer(block), kBlockSize, m_szFileName.getText());
    // kBlockSize - 2 is the platform's report of a block cut to fit.
    if (dwRead == 0 || dwRead == kBlockSize - 2)
    {
        return false;
    }
    list.clear();
    // Each zero ends one item.
    unsigned long ulStart = 0;
    for (unsigned long ulPos = 0; ulPos < dwRead; ++ulPos)
    {
        if (block[ulPos] != 0)
        {
            continue;
        }
        CQMXBuffer<unsigned short> item;
        unsigned long ulCount = ulPos + 1 - ulStart;
        block.read(item, ulStart, ulCount);
        const CQMXWCharString text(item);
        if (text.isValid())
        {
            list.add(text, 0);
        }
        ulStart = ulPos + 1;
    }
    return list.getCount() != 0;
}

void CQMXIni::writeString(const CQMXWCharString& section, const CQMXWCharString& keyName,
                          const wchar_t* szValue, const CQMXCallSite& site) const
{
    if (section.isValid() && keyName.isValid() && szValue != nullptr)
    {
        createUnicodeFile();
    }
    if (!WritePrivateProfileStringW(section.getText(), keyName.getText(), szValue, m_szFileName.getText()))
    {
        throw CQMXWritePrivateProfileStringException(section.getText(), keyName.getText(), GetLastError(), site);
    }
}

void CQMXIni::createUnicodeFile() const
{
    // CREATE_NEW leaves an existing file alone, whatever its encoding.
    qmx::CQMXFileHandle file(CreateFileW(m_szFileName.getText(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
    {
        return;
    }
    static const unsigned char kByteOrderMark[] = { 0xFF, 0xFE };
    DWORD cbWritten = 0;
    const bool bWritten = WriteFile(file.get(), kByteOrderMark, sizeof(kByteOrderMark), &cbWritten, nullptr) &&
                          cbWritten == sizeof(kByteOrderMark);
    if (file.close() != ERROR_SUCCESS || !bWritten)
    {
        // An empty file would be read as ANSI; the platform then creates the file itself.
        DeleteFileW(m_szFileName.getText());
    }
}

CQMXWritePrivateProfileStringException::CQMXWritePrivateProfileStringException(const wchar_t* szSection,
                                                                               const wchar_t* szKeyName,
                                                                               unsigned long ulErrorCode,
                                                                               const CQMXCallSite& site)
    : CQMXLogException1(L"Unable to write profile string ( section: %s, key name: %s )", ulErrorCode, ErrorCode,
                        site.szClassName, site.szMethodName, site.szSourceFile, site.ulLine, OutputText, false)
{
    formatMessage(orUnknown(szSection), orUnknown(szKeyName));
    honourWriteNow(true);
}

CQMXWritePrivateProfileSectionException::CQMXWritePrivateProfileSectionException(const wchar_t* szSection,
                                                                                 unsigned long ulErrorCode,
                                                                                 const CQMXCallSite& site)
    : CQMXLogException1(L"Unable to write profile section ( section: %s )", ulErrorCode, ErrorCode,
                        site.szClassName, site.szMethodName, site.szSourceFile, site.ulLine, OutputText, false)
{
    formatMessage(orUnknown(szSection));
    honourWriteNow(true);
}
