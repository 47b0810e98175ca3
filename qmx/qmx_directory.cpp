#include "qmx_directory.h"

#include "qmx_handles.h"

#define QMX_DIRECTORY_SITE(szMethodName) QMX_SITE(L"CQMXDirectory", szMethodName)

namespace
{
// The search pattern whose match shows that the directory exists: a root or a name
// ending in a backslash needs a "*" (FindFirstFileW finds nothing for "C:\Data\"), a
// bare drive "\*" as well. Throws CQMXIndexOutOfBoundsException for a name shorter
// than two characters.
CQMXWCharString searchPattern(const CQMXWCharString& strDirectoryName)
{
    const unsigned long ulLength = strDirectoryName.getLength();
    const unsigned short usNextToLast = strDirectoryName[ulLength - 2];
    const unsigned short usLast = strDirectoryName[ulLength - 1];
    CQMXWCharString pattern(strDirectoryName);
    if (usLast == L'\\')
    {
        pattern += CQMXWCharString(L"*");
    }
    else if (usLast == L':' && usNextToLast != L':')
    {
        pattern += CQMXWCharString(L"\\*");
    }
    return pattern;
}
}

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
        const CQMXWCharString pattern = searchPattern(strDirectoryName);
        WIN32_FIND_DATAW found;
        const qmx::CQMXFindHandle search(FindFirstFileW(pattern.getText(), &found));
        if (!search)
        {
            return false;
        }
        // The attributes of the name itself: a pattern may also match a file.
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
        if (!path.endsWith(backslash))
        {
            path += backslash;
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
