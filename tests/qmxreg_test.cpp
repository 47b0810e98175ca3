/*
 * Runs the qmxreg tool from end to end and checks its exit code, its output text, the files it
 * leaves and what it does to the registry. Tests build keys below kBase with the raw helpers, run
 * the tool through the fixture's qmxreg() and compare the result with exact text. The test process
 * and the tool see the same HKEY_CURRENT_USER tree, so a key written by one is read by the other.
 * Files go to the test's temporary folder, whose listing shows whether the tool left anything
 * extra behind.
 */
#include "qmx_test_registry.h"
#include "qmx_test_tool.h"

#include <algorithm>
#include <functional>

namespace
{
using Lines = std::vector<std::wstring>;

const std::wstring kBase = L"Software\\QmxRegTool";
const std::wstring kDemo = kBase + L"\\Demo";

// The output lines of a run, as written, without their CR LF.
std::vector<std::string> outputLines(const std::string& output)
{
    std::vector<std::string> lines;
    size_t ulStart = 0;
    // The step of 2 passes the CR LF itself. "a\r\n\r\nb" gives "a", "" and "b", and a lone LF
    // stays inside its line.
    for (size_t ulEnd; (ulEnd = output.find("\r\n", ulStart)) != std::string::npos; ulStart = ulEnd + 2)
    {
        lines.push_back(output.substr(ulStart, ulEnd - ulStart));
    }
    // Text after the last CR LF counts as a line too, while output that ends in CR LF gives no
    // empty line at the end.
    if (ulStart != output.size())
    {
        lines.push_back(output.substr(ulStart));
    }
    return lines;
}

// The names of the files in a folder, in order.
Lines filesIn(const std::wstring& folder)
{
    Lines names;
    WIN32_FIND_DATAW found;
    // The folder must end with a backslash, because only the * is appended: "a\b\" is searched as
    // "a\b\*".
    const qmx::CQMXFindHandle search(FindFirstFileW((folder + L"*").c_str(), &found));
    // When the search finds nothing to start with, the loop is skipped and the list is empty.
    for (bool bFound = search.valid(); bFound; bFound = FindNextFileW(search.get(), &found))
    {
        // Skips subfolders, and with them the entries "." and "..".
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        {
            names.push_back(found.cFileName);
        }
    }
    // FindNextFileW promises no order, and the tests compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

void writeTestFile(const std::wstring& path, const std::string& bytes)
{
    // CREATE_ALWAYS empties an existing file first, so afterwards the file holds these bytes and
    // nothing of its old content.
    qmx::CQMXFileHandle handle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD cbWritten = 0;
    WriteFile(handle.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &cbWritten, nullptr);
}

std::string testFileBytes(const std::wstring& path)
{
    qmx::CQMXFileHandle handle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    char buffer[4096];
    DWORD cbRead = 0;
    std::string bytes;
    // ReadFile reports the end of the file as a success with zero bytes, hence the test of cbRead.
    // A file that cannot be opened reads as an empty string, just as an empty file does.
    while (handle && ReadFile(handle.get(), buffer, sizeof(buffer), &cbRead, nullptr) && cbRead > 0)
    {
        bytes.append(buffer, cbRead);
    }
    return bytes;
}

class QmxRegTest : public RegistryTest
{
protected:
    // Runs the command inside this test's sandbox, through the test-only launcher.
    TestProgramRun qmxreg(const std::vector<std::wstring>& args)
    {
        // Each run of a test uses this same output.txt, which is why the folder listings below
        // expect it beside the test's own files.
        return runSandboxedTool(L"qmxreg", m_sandbox.path(), args, m_temp.file(L"output.txt"));
    }

    void makeDemo()
    {
        rawSetValue(kDemo, L"Level", REG_DWORD, dwordBytes(27));
        rawSetValue(kDemo, L"Title", REG_SZ, textBytes(L"H\u00E9llo"));
        rawSetValue(kDemo + L"\\Child", L"X", REG_DWORD, dwordBytes(1));
    }

    std::wstring file(const wchar_t* szName) const { return m_temp.file(szName); }

    // import refuses the file with exit code 1 and diff with 2, each writing output.
    void expectRefused(const std::wstring& refused, const std::string& output)
    {
        TestProgramRun run = qmxreg({ L"import", refused });
        EXPECT_EQ(1u, run.dwExitCode);
        EXPECT_EQ(output, run.output);
        // The message must be the same as for import. The exit code differs because 1 from diff
        // already means that differences were found.
        run = qmxreg({ L"diff", refused });
        EXPECT_EQ(2u, run.dwExitCode);
        EXPECT_EQ(output, run.output);
    }
};

// Holds no line end, so the checks of the whole output add the CR LF themselves.
const std::string kDone = "The operation completed successfully.";

TEST_F(QmxRegTest, TheShippedToolAnswersHelpAndVersion)
{
    expectHelpAndVersion(L"qmxreg", "Usage:\r\n", "  qmxreg diff <file>", m_temp.file(L"output.txt"));
}

TEST_F(QmxRegTest, BadArgumentsAndFailuresEndWithOneLineOfReason)
{
    makeDemo();
    // Ends with a backslash, as filesIn() needs; the case that names a folder as the file cuts it
    // off again.
    const std::wstring folder = m_temp.path();
    struct Case
    {
        const char* name;
        std::vector<std::wstring> args;
        DWORD dwExitCode;
        std::wstring reason;
    };
    // Exit code 2 stands for a bad command line and 1 for an operation that failed. The missing
    // file of diff is the exception with 2, since 1 is taken there.
    const Case cases[] = {
        { "no operation", {}, 2, L"no operation given; qmxreg /? shows the usage" },
        { "unknown operation", { L"query", L"x" }, 2, L"unknown operation \"query\"; qmxreg /? shows the usage" },
        { "too few arguments", { L"export", L"HKCU\\" + kDemo }, 2,
          L"wrong number of arguments for export; qmxreg /? shows the usage" },
        { "too many arguments", { L"import", L"a", L"b" }, 2,
          L"wrong number of arguments for import; qmxreg /? shows the usage" },
        { "unknown root", { L"export", L"HKXX\\" + kDemo, file(L"x.ini") }, 2,
          L"unknown root in \"HKXX\\" + kDemo + L"\"; use HKLM, HKCU, HKCR, HKU or HKCC" },
        { "missing key", { L"export", L"HKCU\\" + kBase + L"\\None", file(L"x.ini") }, 1,
          L"cannot open the key HKCU\\" + kBase + L"\\None" },
        { "a file below a file", { L"export", L"HKCU\\" + kDemo, file(L"empty.ini\\x.ini") }, 1,
          L"cannot write " + file(L"empty.ini\\x.ini") + L": Directory name invalid." },
        { "a folder as the file", { L"export", L"HKCU\\" + kDemo, folder.substr(0, folder.size() - 1) }, 1,
          L"cannot write " + folder.substr(0, folder.size() - 1) + L": Access denied." },
        { "import of a missing file", { L"import", file(L"none.ini") }, 1,
          L"cannot read " + file(L"none.ini") + L": File not found." },
        { "diff of a missing file", { L"diff", file(L"none.ini") }, 2,
          L"cannot read " + file(L"none.ini") + L": File not found." },
        { "a file without sections", { L"import", file(L"empty.ini") }, 1,
          file(L"empty.ini") + L" holds no registry sections" },
    };
    { qmx::CQMXFileHandle empty(CreateFileW(file(L"empty.ini").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr)); }
    // empty.ini exists by now and serves two cases: as the file without sections, and as the file
    // standing where x.ini would need a folder.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        expectEnded(qmxreg(c.args), c.dwExitCode, L"qmxreg: " + c.reason);
        EXPECT_FALSE(testFileExists(file(L"x.ini")));
        // Nor is a file of the export's own left behind.
        EXPECT_EQ((Lines{ L"empty.ini", L"output.txt" }), filesIn(folder));
    }
}

// A round trip: export, a diff that finds nothing, changes made by hand, a diff that lists them,
// an import that undoes them and a last diff that finds nothing again.
TEST_F(QmxRegTest, ExportDiffAndImportWorkOnTheSandboxedTree)
{
    makeDemo();
    const std::wstring exported = file(L"demo.ini");
    // Every root form names the same key.
    for (const wchar_t* szRoot : { L"HKCU", L"hkcu", L"HKEY_CURRENT_USER" })
    {
        SCOPED_TRACE(utf8(szRoot));
        // The parentheses make a std::wstring first; without them two plain pointers would be
        // added, which does not compile.
        const TestProgramRun run = qmxreg({ L"export", szRoot + (L"\\" + kDemo), exported });
        ASSERT_TRUE(run.bEnded);
        EXPECT_EQ(0u, run.dwExitCode);
        EXPECT_EQ(kDone + "\r\n", run.output);
        // The section names carry the long root name whichever form was given, and a key's values
        // come before its subkeys.
        EXPECT_EQ((Lines{ L"[HKEY_CURRENT_USER\\" + kDemo + L"]", L"Level=REG_DWORD:0x0000001B",
                          L"Title=REG_SZ:\"H\u00E9llo\"", L"[HKEY_CURRENT_USER\\" + kDemo + L"\\Child]",
                          L"X=REG_DWORD:0x00000001" }),
                  readTestLogFile(exported).lines);
    }

    // Nothing to change: 0, as diff gives for no difference.
    TestProgramRun run = qmxreg({ L"diff", exported });
    EXPECT_EQ(0u, run.dwExitCode);
    EXPECT_EQ("", run.output);

    // Makes three kinds of difference: a changed value, a missing value and a missing key. The
    // diff has four lines, because the missing key is listed once for itself and once for its
    // value X.
    rawSetValue(kDemo, L"Level", REG_DWORD, dwordBytes(28));
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyValueW(HKEY_CURRENT_USER, kDemo.c_str(), L"Title"));
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CURRENT_USER, (kDemo + L"\\Child").c_str()));
    run = qmxreg({ L"diff", exported });
    EXPECT_EQ(1u, run.dwExitCode);
    const std::wstring key = L"HKEY_CURRENT_USER\\" + kDemo;
    // The lines say what an import would do to the registry, so a value that is in the file but
    // not in the registry is an "add".
    EXPECT_EQ(utf8(L"change value " + key + L"\\Level REG_DWORD\r\n"
                   L"add value " + key + L"\\Title REG_SZ\r\n"
                   L"add key " + key + L"\\Child\r\n"
                   L"add value " + key + L"\\Child\\X REG_DWORD\r\n"),
              run.output);
    // The diff wrote nothing.
    EXPECT_EQ(dwordBytes(28), rawGetValue(kDemo, L"Level").data);
    EXPECT_FALSE(rawGetValue(kDemo, L"Title").bExists);
    EXPECT_FALSE(rawKeyExists(kDemo + L"\\Child"));

    run = qmxreg({ L"import", exported });
    EXPECT_EQ(0u, run.dwExitCode);
    EXPECT_EQ(kDone + "\r\n", run.output);
    EXPECT_EQ(dwordBytes(27), rawGetValue(kDemo, L"Level").data);
    EXPECT_EQ(textBytes(L"H\u00E9llo"), rawGetValue(kDemo, L"Title").data);
    EXPECT_EQ(dwordBytes(1), rawGetValue(kDemo + L"\\Child", L"X").data);
    run = qmxreg({ L"diff", exported });
    EXPECT_EQ(0u, run.dwExitCode);
    EXPECT_EQ("", run.output);
}

TEST_F(QmxRegTest, AnExportThatWritesNothingLeavesAnExistingFileAlone)
{
    // A key with neither values nor subkeys, so there is nothing to export.
    rawCreateKey(kBase + L"\\Empty");
    const std::wstring existing = file(L"existing.ini");
    writeTestFile(existing, "[Kept]\r\nk=1\r\n");
    const TestProgramRun run = qmxreg({ L"export", L"HKCU\\" + kBase + L"\\Empty", existing });
    // Having nothing to export counts as success; only the message tells it from an export that
    // wrote the file.
    EXPECT_EQ(0u, run.dwExitCode);
    EXPECT_EQ("The key holds no values to export; no file was written.\r\n", run.output);
    // Compares the raw bytes, so a rewrite that changed only the encoding or the line ends would
    // show as well.
    EXPECT_EQ("[Kept]\r\nk=1\r\n", testFileBytes(existing));
    EXPECT_EQ((Lines{ L"existing.ini", L"output.txt" }), filesIn(m_temp.path()));
}

TEST_F(QmxRegTest, AnExportMakesMissingFoldersAndReplacesAnExistingFile)
{
    makeDemo();
    // Neither a nor a\b exists yet, so the tool has to make both folders.
    const std::wstring deep = file(L"a\\b\\demo.ini");
    TestProgramRun run = qmxreg({ L"export", L"HKCU\\" + kDemo + L"\\Child", deep });
    EXPECT_EQ(0u, run.dwExitCode);
    EXPECT_EQ(kDone + "\r\n", run.output);
    EXPECT_EQ((Lines{ L"[HKEY_CURRENT_USER\\" + kDemo + L"\\Child]", L"X=REG_DWORD:0x00000001" }),
              readTestLogFile(deep).lines);

    // Puts a foreign section into the file: if the export merged instead of replacing, [Old] would
    // still be there among the lines read back.
    writeTestFile(deep, "[Old]\r\nold=1\r\n");
    rawSetValue(kDemo + L"\\Child", L"X", REG_DWORD, dwordBytes(2));
    run = qmxreg({ L"export", L"HKCU\\" + kDemo + L"\\Child", deep });
    EXPECT_EQ(0u, run.dwExitCode);
    EXPECT_EQ((Lines{ L"[HKEY_CURRENT_USER\\" + kDemo + L"\\Child]", L"X=REG_DWORD:0x00000002" }),
              readTestLogFile(deep).lines);
    // No temporary file may stay beside the export. output.txt is not listed, as it lies in the
    // top folder.
    EXPECT_EQ(Lines{ L"demo.ini" }, filesIn(file(L"a\\b\\")));
}

TEST_F(QmxRegTest, AnExportListsWhatItLeftOutAndFails)
{
    makeDemo();
    // The file writes a value as name=type:data, so a name that itself holds "=" could not be told
    // from the rest of its line.
    rawSetValue(kDemo, L"a=b", REG_DWORD, dwordBytes(1));
    rawSetValue(kDemo, L" lead", REG_DWORD, dwordBytes(2));
    const std::wstring exported = file(L"demo.ini");
    const TestProgramRun run = qmxreg({ L"export", L"HKCU\\" + kDemo, exported });
    // The export fails although it wrote the file, so a caller that looks at the exit code alone
    // learns that the copy is not complete.
    EXPECT_EQ(1u, run.dwExitCode);
    const std::wstring key = L"HKEY_CURRENT_USER\\" + kDemo;
    std::vector<std::string> lines = outputLines(run.output);
    // Stops the test here if the count is wrong, since the sort and the indexes below rely on
    // three lines.
    ASSERT_EQ(3u, lines.size());
    // The registry promises no order of values, so the two entries are sorted, and the closing
    // line keeps its place. After the common key path the blank of " lead" sorts before the "a" of
    // "a=b".
    std::sort(lines.begin(), lines.end() - 1);
    EXPECT_EQ(utf8(L"qmxreg: " + key + L"\\ lead: not exported, its name begins or ends with a blank"), lines[0]);
    EXPECT_EQ(utf8(L"qmxreg: " + key + L"\\a=b: not exported, its name holds \"=\""), lines[1]);
    EXPECT_EQ("qmxreg: the file was written, but the 2 entries listed above will not come back from it", lines[2]);
    // What the file can carry is written.
    EXPECT_EQ((Lines{ L"[" + key + L"]", L"Level=REG_DWORD:0x0000001B", L"Title=REG_SZ:\"H\u00E9llo\"",
                      L"[" + key + L"\\Child]", L"X=REG_DWORD:0x00000001" }),
              readTestLogFile(exported).lines);
}

TEST_F(QmxRegTest, ARootIsExportedWhole)
{
    makeDemo();
    const std::wstring exported = file(L"root.ini");
    const TestProgramRun run = qmxreg({ L"export", L"HKCU", exported });
    EXPECT_EQ(0u, run.dwExitCode);
    EXPECT_EQ(kDone + "\r\n", run.output);
    const Lines lines = readTestLogFile(exported).lines;
    // Looks for the one section instead of comparing the whole file, so anything else that lies
    // below the root does not matter.
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), L"[HKEY_CURRENT_USER\\" + kDemo + L"\\Child]"));
}

TEST_F(QmxRegTest, AFileOfRegExeIsRefused)
{
    makeDemo();
    // reg.exe runs outside the sandbox: it names the same key by its real path.
    const std::wstring regFile = file(L"demo.reg");
    // The sandbox's HKCU is itself a key below the real one, so the path reads HKCU, the sandbox
    // path, HKCU again and then kDemo. The /y lets reg.exe overwrite a file without asking.
    const TestProgramRun exported = runTestProgram(
        L"C:\\windows\\system32\\reg.exe",
        L"export \"HKCU\\" + m_sandbox.path() + L"\\HKCU\\" + kDemo + L"\" \"" + regFile + L"\" /y",
        file(L"reg.txt"), 60000);
    ASSERT_EQ(0u, exported.dwExitCode);
    // Removes the tree so that a key found after the refusal could only have come from the import.
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CURRENT_USER, kBase.c_str()));
    expectRefused(regFile, utf8(L"qmxreg: " + regFile +
                                L" is a file of reg.exe, not a registry text file; import it with reg import\r\n"));
    EXPECT_FALSE(rawKeyExists(kBase));

    // Nor is a file of sections that name no key.
    const std::wstring other = file(L"other.ini");
    // The value line is well formed; the file is refused because "Settings" does not start with a
    // registry root.
    writeTestFile(other, "[Settings]\r\nLevel=REG_DWORD:0x1\r\n");
    expectRefused(other, utf8(L"qmxreg: " + other + L" holds no registry sections\r\n"));
    EXPECT_FALSE(rawKeyExists(L"Settings"));
}

TEST_F(QmxRegTest, AFileWithPartsThatCannotBeReadIsRefusedWhole)
{
    const std::wstring twice = file(L"twice.ini");
    const std::wstring key = L"HKEY_CURRENT_USER\\" + kDemo;
    // The first section would be valid on its own. It makes the test tell a refusal of the whole
    // file from an import that stops at the second section.
    writeTestFile(twice, utf8(L"[" + key + L"]\r\na=REG_DWORD:0x1\r\n[" + key + L"]\r\nb=REG_DWORD:0x2\r\n"));
    expectRefused(twice, utf8(L"qmxreg: " + key +
                              L": not imported from its second section, the section is named twice\r\n"
                              L"qmxreg: cannot read all of " + twice + L"\r\n"));
    // Not even the parent key may exist, which shows that nothing was written before the repeated
    // section was found.
    EXPECT_FALSE(rawKeyExists(kBase));
}
}
