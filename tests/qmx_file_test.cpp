/*
 * Checks how CQMXFile decides whether its name leads to an entry on disk, and how it behaves when
 * that name cannot be stored. The fixture puts a file and a directory into a temporary directory;
 * each test builds paths from them, asks the object, and then compares the new lines of the log.
 * The log is part of the result: plain negative answers leave it empty, while failed allocations
 * leave records in a fixed order.
 */
#include "qmx_test_buffer_storage.h"
#include "qmx_test_log_file.h"

#include "qmx.h"

#include <string>
#include <vector>

namespace
{
using Lines = std::vector<std::wstring>;

class FileTest : public LoggingTest
{
protected:
    void SetUp() override
    {
        LoggingTest::SetUp();
        m_file = m_temp.file(L"data.txt");
        // The handle belongs to a local, so it is closed when SetUp returns and the empty file
        // lies unopened while the tests run. CREATE_NEW makes the setup fail if the name is
        // already taken.
        qmx::CQMXFileHandle file(CreateFileW(m_file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
        ASSERT_TRUE(file.valid());
        ASSERT_TRUE(CreateDirectoryW(m_temp.file(L"sub").c_str(), nullptr));
    }

    std::wstring m_file;
};

TEST_F(FileTest, AnyEntryFoundCountsAsAFile)
{
    struct Case
    {
        const char* name;
        std::wstring path;
        bool bValid;
    };
    const Case cases[] = {
        { "a file", m_file, true },
        { "a directory", m_temp.file(L"sub"), true },
        // FindFirstFileW finds nothing for a name ending in a backslash.
        { "a directory with a trailing backslash", m_temp.file(L"sub\\"), false },
        { "a matching wildcard", m_temp.file(L"*.txt"), true },
        { "a wildcard without a match", m_temp.file(L"*.sys"), false },
        { "a missing file", m_temp.file(L"missing.txt"), false },
        { "a file in a missing directory", m_temp.file(L"missing\\data.txt"), false },
        { "the empty name", L"", false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CQMXWCharString path(c.path.c_str());
        CQMXFile file(path);
        EXPECT_EQ(c.bValid, file.isValidFile());
        // The object holds another name here, so the answer must come from the argument and not
        // from the stored name.
        EXPECT_EQ(c.bValid, CQMXFile(CQMXWCharString(L"unused")).isValidWindowsFile(path));
    }
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(FileTest, SetFilenameReplacesTheName)
{
    CQMXFile file{ CQMXWCharString(m_temp.file(L"missing.txt").c_str()) };
    EXPECT_FALSE(file.isValidFile());
    EXPECT_TRUE(file.setFilename(CQMXWCharString(m_file.c_str())));
    EXPECT_TRUE(file.isValidFile());
    EXPECT_TRUE(file.close());
    EXPECT_TRUE(file.close());
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(FileTest, ANameThatCannotBeStoredKeepsTheOldOne)
{
    const CQMXWCharString missing(m_temp.file(L"missing.txt").c_str());
    CQMXFile file{ CQMXWCharString(m_file.c_str()) };
    {
        // The name to be refused is built before this storage exists, and the block ends the
        // storage before isValidFile is asked below. Only setFilename therefore meets the failure,
        // and the old name still finds the existing file.
        CTestBufferStorage storage(1);
        EXPECT_FALSE(file.setFilename(missing));
    }
    EXPECT_TRUE(file.isValidFile());
    const Lines expected = {
        exceptionLine(L"Unable to allocate memory ( m_pBuffer )", L"qmx_buffer.h"),
        exceptionLine(L"Unable to initialize CQMXBuffer", L"qmx_buffer.h"),
        exceptionLine(L"Unable to initialize CQMXBuffer", L"qmx_buffer.h"),
    };
    EXPECT_EQ(expected, newLogLines());
}

TEST_F(FileTest, AConstructorThatCannotStoreTheNameWritesItsRecord)
{
    const CQMXWCharString name(m_file.c_str());
    CTestBufferStorage storage(1);
    CQMXFile file(name);
    storage.failAllocation(0);
    EXPECT_FALSE(file.isValidFile());
    const Lines expected = {
        exceptionLine(L"Unable to allocate memory ( m_pBuffer )", L"qmx_buffer.h"),
        exceptionLine(L"Unable to initialize CQMXBuffer", L"qmx_buffer.h"),
        exceptionLine(L"Unable to initialize CQMXBuffer", L"qmx_buffer.h"),
        methodExceptionLine(L"CQMXFile::Constructor", L"CQMXFile object failed to initialize", 0, L"qmx_file.cpp"),
    };
    EXPECT_EQ(expected, newLogLines());
}

TEST_F(FileTest, OperationsAreTracedWithTheirOutcome)
{
    enableDetail(0x0300, true);
    {
        // The block destroys the object before the log is read; without it the Destructor and
        // close lines would be missing. A missing file still ends the constructor with Passed,
        // since storing the name does not ask whether the file exists.
        CQMXFile file{ CQMXWCharString(m_temp.file(L"missing.txt").c_str()) };
        EXPECT_FALSE(file.isValidFile());
    }
    const auto trace = [](const wchar_t* szType, const wchar_t* szMethod, const wchar_t* szResult) {
        return traceLine(szType, std::wstring(L"CQMXFile::") + szMethod, szResult, L"qmx_file.cpp");
    };
    const Lines expected = {
        trace(L"ENTRY", L"Constructor", L""),
        trace(L"ENTRY", L"setFilename", L""),
        trace(L"EXIT", L"setFilename", L"<Passed> "),
        trace(L"EXIT", L"Constructor", L"<Passed> "),
        trace(L"ENTRY", L"isValidFile", L""),
        trace(L"ENTRY", L"isValidWindowsFile", L""),
        trace(L"EXIT", L"isValidWindowsFile", L"<Failed> "),
        trace(L"EXIT", L"isValidFile", L"<Failed> "),
        trace(L"ENTRY", L"Destructor", L""),
        trace(L"ENTRY", L"close", L""),
        trace(L"EXIT", L"close", L"<Passed> "),
        trace(L"EXIT", L"Destructor", L"<Passed> "),
    };
    EXPECT_EQ(expected, newLogLines());
}
}
