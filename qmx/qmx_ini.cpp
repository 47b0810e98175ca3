/*
 * Reads and writes INI files through the Windows profile functions, keeping only the file name
 * between calls. Single reads refuse empty names, and both kinds of listing go through readList,
 * which splits the zero-separated block the platform returns. Integer and string writes meet in
 * writeString, which checks the text, gives an empty file a Unicode mark and refuses text the
 * file's encoding cannot hold, all before the platform call. The file name is checked when it is
 * used, not when the object is built.
 */
#include "qmx_ini.h"

#include "qmx_handles.h"

#include <windows.h>

#include <cwchar>
#include <string>
#include <utility>

#define QMX_INI_SITE(szMethodName) QMX_SITE(L"CQMXIni", szMethodName)

namespace
{
// Counted in characters with the closing zero. As 1022 and 1023 are treated as cut, the longest
// value that can be read has 1021.
const unsigned long kValueSize = 1024;
// 32767 characters. A listing counts as whole up to 32764, since 32765 is the report of a cut one.
const unsigned long kBlockSize = 0x7FFF;
// Handed to the platform as the default, so a stored value with exactly this text also counts as
// absent.
const wchar_t kNotFound[] = L"Not Found";
const int kIntDefault = -1;

wchar_t* textBuffer(CQMXBuffer<unsigned short>& buffer)
{
    // The cast relies on wchar_t having 16 bits, as it does on Windows.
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

// Never returns, so callers can go on as if the argument were good.
[[noreturn]] void refuseArgument(const wchar_t* szArgument, const wchar_t* szReason)
{
    throw CQMXBadArgException(szArgument, szReason, QMX_HERE, OutputText, true, false);
}

// Reads are refused a name the platform would take for "list the names".
void requireName(const CQMXWCharString& name, const wchar_t* szArgument)
{
    if (!name.isValid())
    {
        refuseArgument(szArgument, L"name must be non-empty");
    }
}

void refuseLineBreak(const CQMXWCharString& text, const wchar_t* szArgument)
{
    // Text after a break would become a line of its own in the file: the value "1\r\nb=2" would
    // add an entry b.
    if (qmx::holdsLineBreak(text.getText()))
    {
        refuseArgument(szArgument, L"text must not hold a line break");
    }
}

// Characters below 0x80 are stored alike in UTF-8 and the ANSI code pages, so such text needs no
// trial conversion. A null text counts as ASCII.
bool isAscii(const wchar_t* szText)
{
    for (const wchar_t* p = szText; p != nullptr && *p != 0; ++p)
    {
        if (*p >= 0x80)
        {
            return false;
        }
    }
    return true;
}

// Whether the text comes back unchanged from the code page the profile functions
// write it in.
bool survives(UINT uCodePage, const wchar_t* szText)
{
    if (szText == nullptr)
    {
        return true;
    }
    // The length leaves out the closing zero, so the decoded string can be compared with the text
    // as it is.
    const int cchText = static_cast<int>(std::wcslen(szText));
    // With no output buffer the call only reports the size needed; the second call converts. A
    // failure gives 0, which ends in an empty result and so in false for text that is not empty.
    const int cbEncoded = WideCharToMultiByte(uCodePage, 0, szText, cchText, nullptr, 0, nullptr, nullptr);
    std::string encoded(static_cast<size_t>(cbEncoded), '\0');
    WideCharToMultiByte(uCodePage, 0, szText, cchText, encoded.data(), cbEncoded, nullptr, nullptr);
    const int cchDecoded = MultiByteToWideChar(uCodePage, 0, encoded.data(), cbEncoded, nullptr, 0);
    std::wstring decoded(static_cast<size_t>(cchDecoded), L'\0');
    MultiByteToWideChar(uCodePage, 0, encoded.data(), cbEncoded, decoded.data(), cchDecoded);
    // A character the code page lacks comes back as another one, often "?", and the comparison
    // fails. Empty text compares equal.
    return decoded == szText;
}
}

CQMXIni::CQMXIni(CQMXWCharString fileName)
    : m_szFileName(std::move(fileName))
{
    // The body is empty because only the trace is wanted. An empty file name is accepted here and
    // refused by fileName() on first use.
    qmx::traced(QMX_INI_SITE(L"CQMXIni"), [] {});
}

CQMXIni::~CQMXIni()
{
    qmx::traced(QMX_INI_SITE(L"~CQMXIni"), [] {});
}

// A section that already exists gives true without a write, so a repeated call changes nothing.
bool CQMXIni::createProfileSection(const CQMXWCharString& section)
{
    return qmx::traced(QMX_INI_SITE(L"createProfileSection"), false, [&] {
        // The platform call would delete an existing section with its entries.
        if (hasSection(section))
        {
            return true;
        }
        if (!WritePrivateProfileSectionW(section.getText(), nullptr, fileName()))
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
        requireName(section, L"section");
        requireName(keyName, L"keyName");
        // The platform returns an unsigned number; the cast turns 0xFFFFFFFF, the default passed
        // in, back into -1.
        const int iRead = static_cast<int>(GetPrivateProfileIntW(section.getText(), keyName.getText(), kIntDefault,
                                                                 fileName()));
        // Each read that yields -1 is treated as failed, wherever the -1 came from, and value is
        // left alone.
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
    // For callers who don't need the reason: the listing is filled in and dropped.
    qmx::ProfileListing listing = qmx::ProfileListing::Failed;
    return getProfileSection(section, entries, listing);
}

bool CQMXIni::getProfileSection(const CQMXWCharString& section, CQMXStringList& entries,
                                qmx::ProfileListing& listing)
{
    // Set before the traced body, so the caller finds Failed if anything throws on the way.
    listing = qmx::ProfileListing::Failed;
    return qmx::traced(QMX_INI_SITE(L"getProfileSection"), false, [&] {
        // Has to stop here, because readList takes a null section as a request for the section
        // names.
        if (!section.isValid())
        {
            listing = qmx::ProfileListing::Nothing;
            return false;
        }
        return readList(section.getText(), entries, listing);
    });
}

bool CQMXIni::getProfileSectionNames(CQMXStringList& names)
{
    qmx::ProfileListing listing = qmx::ProfileListing::Failed;
    return getProfileSectionNames(names, listing);
}

bool CQMXIni::getProfileSectionNames(CQMXStringList& names, qmx::ProfileListing& listing)
{
    // As in getProfileSection, Failed stands until readList has a better answer.
    listing = qmx::ProfileListing::Failed;
    return qmx::traced(QMX_INI_SITE(L"getProfileSectionNames"), false,
                       [&] { return readList(nullptr, names, listing); });
}

bool CQMXIni::getProfileString(const CQMXWCharString& section, const CQMXWCharString& keyName,
                               CQMXWCharString& value)
{
    return qmx::traced(QMX_INI_SITE(L"getProfileString"), false, [&] {
        requireName(section, L"section");
        requireName(keyName, L"keyName");
        CQMXBuffer<unsigned short> buffer(kValueSize);
        // The default text lets an absent key be told from a stored value. An empty value gives a
        // length of 0 and is reported as false too, with the caller's value unchanged.
        const DWORD dwRead = GetPrivateProfileStringW(section.getText(), keyName.getText(), kNotFound,
                                                      textBuffer(buffer), kValueSize, fileName());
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
        // Passes this method's call site, so a failed write is recorded under setProfileInt and
        // not under the shared helper.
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

// Throws instead of returning an unusable name, so callers can hand the result straight to the
// platform.
const wchar_t* CQMXIni::fileName() const
{
    if (!m_szFileName.isValid())
    {
        refuseArgument(L"fileName", L"filename must be non-null");
    }
    return m_szFileName.getText();
}

bool CQMXIni::hasSection(const CQMXWCharString& section) const
{
    if (!section.isValid())
    {
        return false;
    }
    // The whole list, however long: a cut list would hide sections. The names are
    // compared in the block itself, so that nothing but the block needs memory.
    for (unsigned long ulSize = kBlockSize;; ulSize *= 2)
    {
        // Belongs to one round of the loop, so the old block is released before one twice the size
        // is requested: 32767 characters, then 65534, and so on.
        CQMXBuffer<unsigned short> block(ulSize);
        const wchar_t* const szNames = textBuffer(block);
        const DWORD dwRead = GetPrivateProfileSectionNamesW(textBuffer(block), ulSize, fileName());
        // ulSize - 2 is the platform's report of a block cut to fit.
        if (dwRead == ulSize - 2)
        {
            continue;
        }
        // Each name ends with a zero; section names compare without regard to case.
        for (const wchar_t* szName = szNames; szName < szNames + dwRead; szName += std::wcslen(szName) + 1)
        {
            // The -1 lengths mean zero-terminated text and TRUE ignores case, so "Main" matches
            // "MAIN".
            if (CompareStringOrdinal(szName, -1, section.getText(), -1, TRUE) == CSTR_EQUAL)
            {
                return true;
            }
        }
        return false;
    }
}

// A null szSection lists the section names, any other the entries of that section. The list
// changes only when true is returned.
bool CQMXIni::readList(const wchar_t* szSection, CQMXStringList& list, qmx::ProfileListing& listing) const
{
    listing = qmx::ProfileListing::Failed;
    CQMXBuffer<unsigned short> block(kBlockSize);
    const wchar_t* const szBlock = textBuffer(block);
    const DWORD dwRead = szSection != nullptr
                             ? GetPrivateProfileSectionW(szSection, textBuffer(block), kBlockSize, fileName())
                             : GetPrivateProfileSectionNamesW(textBuffer(block), kBlockSize, fileName());
    // kBlockSize - 2 is the platform's report of a block cut to fit.
    if (dwRead == 0 || dwRead == kBlockSize - 2)
    {
        // Tells an empty answer from one too long for the block. Unlike hasSection, this method
        // does not retry with more room.
        listing = dwRead == 0 ? qmx::ProfileListing::Nothing : qmx::ProfileListing::TooLong;
        return false;
    }
    // Listed aside, so that a failure leaves the list as it was. Each zero ends one item.
    CQMXStringList items;
    // Marks where the current item begins. For "a=1", zero, "b=2", zero, the zeros at 3 and 7 end
    // the items that start at 0 and 4.
    unsigned long ulStart = 0;
    for (unsigned long ulPos = 0; ulPos < dwRead; ++ulPos)
    {
        if (block[ulPos] != 0)
        {
            continue;
        }
        const CQMXWCharString text(szBlock + ulStart);
        // Empty items are skipped. If add fails, the listing still says Failed from the top of the
        // method.
        if (text.isValid() && !items.add(text, 0))
        {
            return false;
        }
        ulStart = ulPos + 1;
    }
    if (items.getCount() == 0)
    {
        listing = qmx::ProfileListing::Nothing;
        return false;
    }
    list = std::move(items);
    listing = qmx::ProfileListing::Listed;
    return true;
}

void CQMXIni::writeString(const CQMXWCharString& section, const CQMXWCharString& keyName,
                          const wchar_t* szValue, const CQMXCallSite& site) const
{
    // Taken first, so a missing file name is refused before the text is looked at.
    const wchar_t* szFileName = fileName();
    refuseLineBreak(section, L"section");
    refuseLineBreak(keyName, L"keyName");
    if (qmx::holdsLineBreak(szValue))
    {
        refuseArgument(L"value", L"text must not hold a line break");
    }
    // Such a key would be read back as the start of a section and not as an entry.
    if (qmx::opensSection(keyName.getText()))
    {
        refuseArgument(L"keyName", L"name must not begin with \"[\"");
    }
    // The platform takes a null key or value as a request to delete. That stores no text, so no
    // file is created for it and no encoding is checked.
    const bool bStoresText = section.isValid() && keyName.isValid() && szValue != nullptr;
    if (bStoresText)
    {
        createUnicodeFile();
    }
    if (bStoresText && !(isAscii(section.getText()) && isAscii(keyName.getText()) && isAscii(szValue)))
    {
        // Must follow createUnicodeFile: a file that has just been given its mark is then seen as
        // UTF-16, and its text needs no check.
        const qmx::ProfileEncoding encoding = qmx::profileEncoding(szFileName);
        const UINT uCodePage = encoding == qmx::ProfileEncoding::Utf8 ? CP_UTF8 : CP_ACP;
        // Only these two encodings can lose characters. The write is refused before the file is
        // touched, with section, key and value each tested.
        if ((encoding == qmx::ProfileEncoding::Utf8 || encoding == qmx::ProfileEncoding::Ansi) &&
            !(survives(uCodePage, section.getText()) && survives(uCodePage, keyName.getText()) &&
              survives(uCodePage, szValue)))
        {
            throw CQMXWritePrivateProfileStringException(section.getText(), keyName.getText(),
                                                         ERROR_NO_UNICODE_TRANSLATION, site);
        }
    }
    if (!WritePrivateProfileStringW(section.getText(), keyName.getText(), szValue, szFileName))
    {
        throw CQMXWritePrivateProfileStringException(section.getText(), keyName.getText(), GetLastError(), site);
    }
}

void CQMXIni::createUnicodeFile() const
{
    // Only a file that holds nothing yet is written to.
    qmx::CQMXFileHandle file(CreateFileW(fileName(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    // OPEN_ALWAYS reports an existing file through the last error, which has to be read before
    // another call replaces it.
    const bool bCreated = GetLastError() != ERROR_ALREADY_EXISTS;
    LARGE_INTEGER size = {};
    // The file is opened without sharing, so this also returns when someone else has it open; the
    // write then goes on without a new mark.
    if (!file || !GetFileSizeEx(file.get(), &size) || size.QuadPart != 0)
    {
        return;
    }
    // The UTF-16 little-endian mark. The profile functions write Unicode only to a file that
    // already is Unicode.
    static const unsigned char kByteOrderMark[] = { 0xFF, 0xFE };
    DWORD cbWritten = 0;
    // A write that stores one byte of the two counts as failed.
    const bool bWritten = WriteFile(file.get(), kByteOrderMark, sizeof(kByteOrderMark), &cbWritten, nullptr) &&
                          cbWritten == sizeof(kByteOrderMark);
    // close stands first so that it runs in every case: the unshared file cannot be deleted while
    // it is open. A file that existed before is never deleted.
    if ((file.close() != ERROR_SUCCESS || !bWritten) && bCreated)
    {
        // An empty file would be read as ANSI; the platform then creates the file itself.
        DeleteFileW(fileName());
    }
}

qmx::ProfileEncoding qmx::profileEncoding(const wchar_t* szFileName)
{
    // Shares reading and writing, so that the file can be examined while others have it open.
    qmx::CQMXFileHandle file(CreateFileW(szFileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
    {
        return ProfileEncoding::Missing;
    }
    unsigned char bytes[3] = {};
    DWORD cbRead = 0;
    // A failed read is treated as no bytes at all, which leads to Ansi below.
    if (!ReadFile(file.get(), bytes, sizeof(bytes), &cbRead, nullptr))
    {
        cbRead = 0;
    }
    // The count is tested first, so a file shorter than the mark is not judged by the zeros the
    // array starts with.
    if (cbRead >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
    {
        return ProfileEncoding::Utf16Le;
    }
    if (cbRead >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF)
    {
        return ProfileEncoding::Utf16Be;
    }
    if (cbRead == 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
    {
        return ProfileEncoding::Utf8;
    }
    // No known mark; an empty file ends up here too.
    return ProfileEncoding::Ansi;
}

bool qmx::holdsLineBreak(const wchar_t* szText)
{
    return szText != nullptr && std::wcspbrk(szText, L"\r\n") != nullptr;
}

bool qmx::opensSection(const wchar_t* szText)
{
    // Leading blanks are skipped, so "  [a" gives true, while "a[" gives false. Null gives false.
    const wchar_t* p = szText;
    while (p != nullptr && isProfileBlank(*p))
    {
        ++p;
    }
    return p != nullptr && *p == L'[';
}

CQMXWritePrivateProfileStringException::CQMXWritePrivateProfileStringException(const wchar_t* szSection,
                                                                               const wchar_t* szKeyName,
                                                                               unsigned long ulErrorCode,
                                                                               const CQMXCallSite& site)
    : CQMXLogException1(L"Unable to write profile string ( section: %s, key name: %s )", ulErrorCode, ErrorCode,
                        site.szClassName, site.szMethodName, site.szSourceFile, site.ulLine, OutputText, false)
{
    // Only the two names go into the text; the error code is handed to the base as the record's
    // value.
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
