/*
 * Checks directory validation and multi-level creation against a real temporary directory. The
 * results are confirmed through file attributes read straight from Windows, not through the class
 * under test. The fixture puts a plain file into the directory so that paths can run into
 * something that is no directory. Each test also compares the log lines written since the last
 * look, because some names are refused silently and others with a record. The last test repeats a
 * creation while buffer allocations fail.
 */
#include "qmx_test_allocation_sweep.h"
#include "qmx_test_buffer_storage.h"
#include "qmx_test_log_file.h"

#include "qmx.h"

#include <string>
#include <vector>

namespace
{
using Lines = std::vector<std::wstring>;

// The error value has all bits set, the directory bit included, so it must be ruled out first or a
// missing path would count as a directory.
bool isDirectory(const std::wstring& path)
{
    const DWORD dwAttributes = GetFileAttributesW(path.c_str());
    return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Not the opposite of isDirectory: a path that does not exist is neither.
bool isFile(const std::wstring& path)
{
    const DWORD dwAttributes = GetFileAttributesW(path.c_str());
    return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Provides an empty file named "file" next to the log fixture's temporary directory functions. The
// assertion in SetUp is fatal, so a test body does not run without that file.
class DirectoryTest : public LoggingTest
{
protected:
    void SetUp() override
    {
        LoggingTest::SetUp();
        // CREATE_NEW fails if the name already exists, so a leftover file would be noticed. The
        // handle object ends with SetUp, before the test uses the path.
        qmx::CQMXFileHandle file(CreateFileW(m_temp.file(L"file").c_str(), GENERIC_WRITE, 0, nullptr,
                                             CREATE_NEW, 0, nullptr));
        ASSERT_TRUE(file.valid());
    }

    // The record expected when a name has fewer than two characters and the check reads past its
    // end.
    static std::wstring indexRecord()
    {
        return exceptionLine(L"Index out of array bounds", L"qmx_buffer.h");
    }
};

// Without the trailing backslash of CTestTempDir::path().
std::wstring withoutBackslash(const std::wstring& path)
{
    // Drops the last character without looking at it, so the argument must end in a backslash.
    return path.substr(0, path.size() - 1);
}

TEST_F(DirectoryTest, IsValidWindowsDirectoryNeedsAnExistingDirectory)
{
    struct Case
    {
        const char* name;
        std::wstring path;
        bool bValid;
        Lines lines;
    };
    // The rows assume that C:\windows exists and that no drive Q is present. "C:" has two
    // characters and passes without a record, while "C" and the empty name are too short for the
    // check and leave one index record each.
    const Case cases[] = {
        { "a bare drive", L"C:", true, {} },
        { "a drive root", L"C:\\", true, {} },
        { "the system directory", L"C:\\windows", true, {} },
        { "the system directory with a backslash", L"C:\\windows\\", true, {} },
        { "a directory with a backslash", m_temp.path(), true, {} },
        { "a directory without one", withoutBackslash(m_temp.path()), true, {} },
        { "a file", m_temp.file(L"file"), false, {} },
        { "a file with a backslash", m_temp.file(L"file\\"), false, {} },
        { "a missing directory", m_temp.file(L"missing"), false, {} },
        // The pattern matches the directory, the name itself is none.
        { "a wildcard", withoutBackslash(m_temp.path()) + L"*", false, {} },
        { "a missing drive", L"Q:\\", false, {} },
        { "a single character", L"C", false, { indexRecord() } },
        { "the empty name", L"", false, { indexRecord() } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CQMXWCharString path(c.path.c_str());
        CQMXDirectory directory(path);
        EXPECT_EQ(c.bValid, directory.isValidDirectory());
        EXPECT_EQ(c.lines, newLogLines());
        // The same check with the path as an argument. The object's own name is a different one,
        // so the result must come from the argument.
        EXPECT_EQ(c.bValid, CQMXDirectory(CQMXWCharString(L"unused")).isValidWindowsDirectory(path));
        // Compared separately from the first call, so each of the two routes has to write its own
        // record.
        EXPECT_EQ(c.lines, newLogLines());
    }
}

TEST_F(DirectoryTest, CreateDirectoryCreatesEveryMissingLevel)
{
    const std::wstring kTop = m_temp.file(L"A");
    struct Case
    {
        const char* name;
        std::wstring path;
    };
    const Case cases[] = {
        { "without a trailing backslash", kTop + L"\\B\\C" },
        { "with a trailing backslash", kTop + L"\\B\\C\\" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Both rows use the same tree, so the second depends on the first having removed it.
        ASSERT_FALSE(isDirectory(kTop));
        CQMXDirectory directory{ CQMXWCharString(c.path.c_str()) };
        // Neither A nor A\B exists yet, so success requires all three levels to be made in this
        // one call.
        EXPECT_TRUE(directory.createDirectory());
        EXPECT_TRUE(isDirectory(kTop + L"\\B\\C"));
        // Again: the directory exists now.
        EXPECT_FALSE(directory.createDirectory());
        EXPECT_TRUE(isDirectory(kTop + L"\\B\\C"));
        // Finding the directory already there returns false but writes no record.
        EXPECT_EQ(Lines(), newLogLines());
        // Deepest level first, because RemoveDirectoryW removes only empty directories.
        ASSERT_TRUE(RemoveDirectoryW((kTop + L"\\B\\C").c_str()));
        ASSERT_TRUE(RemoveDirectoryW((kTop + L"\\B").c_str()));
        ASSERT_TRUE(RemoveDirectoryW(kTop.c_str()));
    }
}

TEST_F(DirectoryTest, CreateDirectoryStopsAtALevelThatCannotBeCreated)
{
    // The middle level is a file.
    CQMXDirectory directory{ CQMXWCharString(m_temp.file(L"file\\B\\C").c_str()) };
    EXPECT_FALSE(directory.createDirectory());
    // The file in the way must be left as it was, neither replaced nor deleted.
    EXPECT_TRUE(isFile(m_temp.file(L"file")));
    EXPECT_EQ(Lines(), newLogLines());

    // A level below a missing drive.
    EXPECT_FALSE(CQMXDirectory(CQMXWCharString(L"Q:\\A\\B")).createDirectory());
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(DirectoryTest, CreateDirectoryCannotStartWithABackslashOrWithoutAName)
{
    // The first level, "\", is too short to be checked and cannot be created.
    const std::wstring kRooted = withoutBackslash(m_temp.path()).substr(2) + L"\\A";
    // Cutting two characters removed the drive, so the path begins with a backslash.
    EXPECT_FALSE(CQMXDirectory(CQMXWCharString(kRooted.c_str())).createDirectory());
    EXPECT_FALSE(isDirectory(m_temp.file(L"A")));
    // A single record shows that creation gave up at the first level instead of trying the ones
    // below it.
    EXPECT_EQ(Lines{ indexRecord() }, newLogLines());

    // The check of the empty name reports its index.
    EXPECT_FALSE(CQMXDirectory(CQMXWCharString()).createDirectory());
    EXPECT_EQ(Lines{ indexRecord() }, newLogLines());
}

TEST_F(DirectoryTest, ANameThatCannotBeStoredWritesTheRecordOfItsSetter)
{
    const CQMXWCharString name(m_temp.path().c_str());
    const Lines kCopyFailed = {
        exceptionLine(L"Unable to allocate memory ( m_pBuffer )", L"qmx_buffer.h"),
        exceptionLine(L"Unable to initialize CQMXBuffer", L"qmx_buffer.h"),
        exceptionLine(L"Unable to initialize CQMXBuffer", L"qmx_buffer.h"),
    };
    // The name string already exists, so the first allocation counted is the copy made inside the
    // constructor.
    CTestBufferStorage storage(1);
    CQMXDirectory directory(name);
    Lines expected = kCopyFailed;
    // The constructor does not throw. It adds its own record to the three from the failed copy,
    // and the object can still be given a name later.
    expected.push_back(methodExceptionLine(L"CQMXDirectory::Constructor", L"CQMXDirectory object failed to initialize",
                                           0, L"qmx_directory.cpp"));
    EXPECT_EQ(expected, newLogLines());

    storage.failAllocation(0);
    EXPECT_TRUE(directory.setDirectoryName(name));
    // Built while allocations work, so that the next armed failure hits the copy in the setter and
    // not this string.
    const CQMXWCharString missing(m_temp.file(L"missing").c_str());
    storage.failAllocation(1);
    EXPECT_FALSE(directory.setDirectoryName(missing));
    storage.failAllocation(0);
    // The refused name points to a directory that does not exist, so true here proves the earlier
    // name was kept.
    EXPECT_TRUE(directory.isValidDirectory());
    // Three lines only: the setter adds no record of its own, and the successful calls around it
    // write nothing.
    EXPECT_EQ(kCopyFailed, newLogLines());
}

TEST_F(DirectoryTest, OperationsAreTracedWithTheirOutcome)
{
    enableDetail(0x0300, true);
    {
        // The inner scope ends the object's life before the log is read, so the destructor's lines
        // are included.
        CQMXDirectory directory{ CQMXWCharString(m_temp.path().c_str()) };
        EXPECT_TRUE(directory.isValidDirectory());
        EXPECT_FALSE(directory.createDirectory());
    }
    const auto trace = [](const wchar_t* szType, const wchar_t* szMethod, const wchar_t* szResult) {
        return traceLine(szType, std::wstring(L"CQMXDirectory::") + szMethod, szResult, L"qmx_directory.cpp");
    };
    // One validity check gives nested lines, because isValidDirectory passes the stored name on to
    // isValidWindowsDirectory.
    const Lines kValid = {
        trace(L"ENTRY", L"isValidDirectory", L""),
        trace(L"ENTRY", L"isValidWindowsDirectory", L""),
        trace(L"EXIT", L"isValidWindowsDirectory", L"<Passed> "),
        trace(L"EXIT", L"isValidDirectory", L"<Passed> "),
    };
    Lines expected = {
        trace(L"ENTRY", L"Constructor", L""),
        trace(L"ENTRY", L"setDirectoryName", L""),
        trace(L"EXIT", L"setDirectoryName", L"<Passed> "),
        trace(L"EXIT", L"Constructor", L"<Passed> "),
    };
    // createDirectory has no trace of its own.
    for (int i = 0; i < 2; ++i)
    {
        // One block comes from the direct call, the other from createDirectory, which first checks
        // whether the directory exists and then returns false because it does.
        expected.insert(expected.end(), kValid.begin(), kValid.end());
    }
    expected.push_back(trace(L"ENTRY", L"Destructor", L""));
    expected.push_back(trace(L"EXIT", L"Destructor", L"<Passed> "));
    EXPECT_EQ(expected, newLogLines());
}
}

// Levels created while any allocation fails: true only when the whole directory exists,
// never for a path that lost its last level on the way. A failure may keep the levels
// made before it, as one that meets a file does.
TEST_F(DirectoryTest, CreateDirectoryMeetsEveryAllocationFailure)
{
    const std::wstring kTop = m_temp.file(L"A");
    // Named outside the sweep, so the failures hit the creation itself and not the storing of the
    // name.
    CQMXDirectory directory{ CQMXWCharString((kTop + L"\\B\\C").c_str()) };
    CAllocationSweep sweep(m_logPath);
    sweep.run([&] {
        // Clears what the previous run left, deepest level first. The results are ignored because
        // a failed run may have made none, some or all of the levels.
        for (const std::wstring& level : { kTop + L"\\B\\C", kTop + L"\\B", kTop })
        {
            RemoveDirectoryW(level.c_str());
        }
        if (sweep.counted([&] { return directory.createDirectory(); }))
        {
            EXPECT_TRUE(isDirectory(kTop + L"\\B\\C"));
            return SweepOutcome::Correct;
        }
        // Levels that were made before the failure are not checked here; the next run removes
        // them.
        return SweepOutcome::Failed;
    });
}
