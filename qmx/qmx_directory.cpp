#include "qmx_directory.h"

#define QMX_DIRECTORY_SITE(szMethodName) QMX_SITE(L"CQMXDirectory", szMethodName)

CQMXDirectory::CQMXDirectory(const CQMXWCharString& strDirectoryName)
{
    qmx::traced(QMX_DIRECTORY_SITE(L"Constructor"), [&] {
        if (!setDirectoryName(strDirectoryName))
        {
            throw CQMXDirectoryInitException(QMX_DIRECTORY_SITE(L"Constructor"));
        }
    });
}

CQMXDirectory::~CQMXDirectory()
{
    qmx::traced(QMX_DIRECTORY_SITE(L"Destructor"), [] {});
}

bool CQMXDirectory::setDirectoryName(const CQMXWCharString& strDirectoryName)
{
    return qmx::traced(QMX_DIRECTORY_SITE(L"setDirectoryName"), [&] {
        // The copy throws when it cannot be made; the old name stays then.
        m_strDirectoryName = CQMXWCharString(strDirectoryName);
    });
}

bool CQMXDirectory::isValidDirectory()
{
    return qmx::traced(QMX_DIRECTORY_SITE(L"isValidDirectory"), false,
                       [&] { return isValidWindowsDirectory(m_strDirectoryName); });
}

bool CQMXDirectory::isValidWindowsDirectory(const CQMXWCharString& strDirectoryName)
{
    return qmx::traced(QMX_DIRECTORY_SITE(L"isValidWindowsDirectory"), false, [&] {
        // A name shorter than two characters fails the index check of its next-to-last one.
        static_cast<void>(strDirectoryName[strDirectoryName.getLength() - 2]);
        // The attributes alone decide, for "C:", "C:\" and "C:\Data\" too: a search for an
        // entry in the folder would read all of it.
        const DWORD dwAttributes = GetFileAttributesW(strDirectoryName.getText());
        return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    });
}

bool CQMXDirectory::createDirectory()
{
    return qmx::guarded(QMX_DIRECTORY_SITE(L"createDirectory"), false, [&] {
        if (isValidDirectory() || !m_strDirectoryName.isValid())
        {
            return false;
        }
        const CQMXWCharString backslash(L"\\");
        CQMXWCharString path(m_strDirectoryName);
        // Without its backslash the last level would not be counted as one.
        if (!path.endsWith(backslash) && !path.append(backslash))
        {
            return false;
        }
        // Each prefix up to and including a backslash is one level, from the root down.
        bool bCreated = false;
        const unsigned long ulLevels = path.countOccurrences(backslash);
        for (unsigned long ulLevel = 1; ulLevel <= ulLevels; ++ulLevel)
        {
            CQMXWCharString prefix;
            if (!path.extractPart(prefix, backslash, ulLevel, pmFromStart, true))
            {
                return false;
            }
            if (CQMXDirectory(prefix).isValidDirectory())
            {
                continue;
            }
            bCreated = CreateDirectoryW(prefix.getText(), nullptr) != FALSE;
            if (!bCreated)
            {
                break;
            }
        }
        return bCreated;
    });
}

CQMXDirectoryInitException::CQMXDirectoryInitException(const CQMXCallSite& site)
    : CQMXLogException1(L"CQMXDirectory object failed to initialize", 0, ErrorCode, site.szClassName,
                        site.szMethodName, site.szSourceFile, site.ulLine, OutputText, false)
{
    honourWriteNow(true);
}
