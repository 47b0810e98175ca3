/*
 * Keeps a file name together with a handle and a buffer, and tells whether the name can be found
 * on disk.
 */
#include "qmx_file.h"

#define QMX_FILE_SITE(szMethodName) QMX_SITE(L"CQMXFile", szMethodName)

CQMXFile::CQMXFile(const CQMXWCharString& strFilename)
{
    qmx::traced(QMX_FILE_SITE(L"Constructor"), [&] {
        if (!setFilename(strFilename))
        {
            throw CQMXFileInitException(QMX_FILE_SITE(L"Constructor"));
        }
    });
}

CQMXFile::~CQMXFile()
{
    qmx::traced(QMX_FILE_SITE(L"Destructor"), [&] { close(); });
}

bool CQMXFile::setFilename(const CQMXWCharString& strFilename)
{
    return qmx::traced(QMX_FILE_SITE(L"setFilename"), false, [&] {
        // The copy throws when it cannot be made; the old name stays then.
        m_strFilename = CQMXWCharString(strFilename);
        // Comes after the copy, so a copy that throws leaves the buffer alone too. A false from
        // release is returned although the new name is already in place.
        return m_buffer.release();
    });
}

bool CQMXFile::close()
{
    return qmx::traced(QMX_FILE_SITE(L"close"), false, [&] { return m_hFile.close() == ERROR_SUCCESS; });
}

bool CQMXFile::isValidFile()
{
    return qmx::traced(QMX_FILE_SITE(L"isValidFile"), false, [&] { return isValidWindowsFile(m_strFilename); });
}

bool CQMXFile::isValidWindowsFile(const CQMXWCharString& strFilename)
{
    return qmx::traced(QMX_FILE_SITE(L"isValidWindowsFile"), false, [&] {
        if (!strFilename.isValid())
        {
            return false;
        }
        // The test searches by name and opens nothing. A directory passes as well, and so does a
        // pattern such as *.dll when something matches it; the search handle lives only until the
        // lambda returns.
        WIN32_FIND_DATAW found;
        const qmx::CQMXFindHandle search(FindFirstFileW(strFilename.getText(), &found));
        return search.valid();
    });
}

CQMXFileInitException::CQMXFileInitException(const CQMXCallSite& site)
    : CQMXLogException1(L"CQMXFile object failed to initialize", 0, ErrorCode, site.szClassName,
                        site.szMethodName, site.szSourceFile, site.ulLine, OutputText, false)
{
    honourWriteNow(true);
}
