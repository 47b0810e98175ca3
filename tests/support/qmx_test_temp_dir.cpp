/*
 * Creates a numbered folder per object below the temporary folder and removes it depth first,
 * since RemoveDirectoryW takes only empty folders. Construction runs the same removal before
 * creating the folder, which clears what an earlier process with the same id may have left.
 */
#include "qmx_test_temp_dir.h"

#include "qmx_handles.h"
#include "qmx_log_file.h"

namespace
{
void removeTree(const std::wstring& folder)
{
    // The folder must end in a backslash, because the pattern and child paths are plain
    // concatenations.
    WIN32_FIND_DATAW data;
    qmx::CQMXFindHandle find(FindFirstFileW((folder + L"*").c_str(), &data));
    if (find)
    {
        do
        {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..")
            {
                // Following "." would recurse without end, and ".." would climb out of the folder.
                continue;
            }
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            {
                removeTree(folder + name + L"\\");
            }
            else
            {
                // DeleteFileW refuses read-only files.
                SetFileAttributesW((folder + name).c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW((folder + name).c_str());
            }
        } while (FindNextFileW(find.get(), &data));
        // An open search handle would keep the folder itself in use.
        find.close();
    }
    RemoveDirectoryW(folder.c_str());
}
}

CTestTempDir::CTestTempDir()
{
    static unsigned s_uCount = 0;
    wchar_t szTemp[MAX_PATH];
    GetTempPathW(MAX_PATH, szTemp);
    m_path = std::wstring(szTemp) + L"qmx" + std::to_wstring(GetCurrentProcessId()) + L"-" +
             std::to_wstring(++s_uCount) + L"\\";
    removeTree(m_path);
    CreateDirectoryW(m_path.c_str(), nullptr);
}

CTestTempDir::~CTestTempDir()
{
    // A log file in the folder that the library keeps open would keep its name until the
    // process ends.
    CQMXLogFile::instance().close();
    removeTree(m_path);
}

bool testFileExists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}
