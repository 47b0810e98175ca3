#pragma once

#include <string>

// A fresh folder below the temporary folder for one test, removed with its contents
// on destruction (the log file the library keeps open is closed first).
class CTestTempDir
{
public:
    CTestTempDir();
    CTestTempDir(const CTestTempDir&) = delete;
    CTestTempDir& operator=(const CTestTempDir&) = delete;
    ~CTestTempDir();

    // The folder's path, ending in a backslash.
    const std::wstring& path() const { return m_path; }
    std::wstring file(const std::wstring& name) const { return m_path + name; }

private:
    std::wstring m_path;
};

bool testFileExists(const std::wstring& path);
