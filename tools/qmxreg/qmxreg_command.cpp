/*
 * Exports a registry key to a text file, imports such a file, or lists how it differs from the
 * registry. The entry point at the end checks the operation and its argument count, then hands
 * over to one function per operation, whose result is the process's exit code. Import and diff
 * first pass the file through the same checks, so neither goes on with a file that cannot be read
 * whole. Export writes to a temporary file and moves it over the target as its last step. Reasons
 * for failure travel back as text and are printed once, by the operation that gives up.
 */
#include "qmxreg_command.h"

#include "qmx_tool_arguments.h"
#include "qmx_tool_output.h"
#include "qmx_tool_registry.h"

#include "qmx_directory.h"
#include "qmx_handles.h"
#include "qmx_ini.h"
#include "qmx_registry_file.h"
#include "qmx_registry_key.h"
#include "qmx_version.h"

#include <windows.h>

#include <string>
#include <vector>

namespace
{
const wchar_t* const kUsage[] = {
    L"Usage:",
    L"  qmxreg export <ROOT[\\path]> <file> write the key and all keys below it to the file,",
    L"                                    replacing the file; lists on standard error what the",
    L"                                    file cannot carry and leaves out",
    L"  qmxreg import <file>              write every key and value of the file into the registry",
    L"  qmxreg diff <file>                list what an import would add or change; writes nothing",
    L"  qmxreg /? | --help | --version    show this text or the version",
    L"ROOT: HKEY_LOCAL_MACHINE (HKLM), HKEY_CURRENT_USER (HKCU), HKEY_CLASSES_ROOT (HKCR),",
    L"      HKEY_USERS (HKU), HKEY_CURRENT_CONFIG (HKCC).",
    L"Exit code 0 on success, 1 on failure or when the export left something out, 2 for bad",
    L"arguments; diff: 0 when the registry holds the file's keys and values, 1 when it does",
    L"not, 2 on an error.",
};
const wchar_t kDone[] = L"The operation completed successfully.";

using qmx_tool::findRoot;
using qmx_tool::rootName;
using qmx_tool::systemMessage;
using qmx_tool::textOf;
using qmx_tool::writeLine;

const int kFailed = qmx_tool::kExitFailed;
const int kBadArguments = qmx_tool::kExitBadArguments;
// diff's exit codes, as diff's own.
const int kSame = 0;
const int kDifferent = 1;
// A difference already uses 1, so diff passes this code to fail explicitly instead of taking its
// default.
const int kDiffFailed = 2;

int fail(const std::wstring& reason, int iExitCode = kFailed)
{
    return qmx_tool::fail(L"qmxreg", reason, iExitCode);
}

// Each note on its own line of standard error; the number of notes.
unsigned long writeNotes(CQMXRegistryFileNoteList& notes)
{
    // Returning true keeps the walk going, so one note never hides the next.
    qmx::forEachElement(notes, [](const CQMXRegistryFileNote& note) {
        writeLine(STD_ERROR_HANDLE, L"qmxreg: " + textOf(note.m_szWhere) + L": " + textOf(note.m_szReason));
        return true;
    });
    // exportKey turns this count into its exit code: anything above 0 means the export was not
    // complete.
    return notes.getCount();
}

const wchar_t* typeName(DWORD dwType)
{
    switch (dwType)
    {
    case REG_DWORD:
        return L"REG_DWORD";
    case REG_SZ:
        return L"REG_SZ";
    case REG_EXPAND_SZ:
        return L"REG_EXPAND_SZ";
    case REG_MULTI_SZ:
        return L"REG_MULTI_SZ";
    // Types without a case of their own are labelled REG_BINARY. This affects only the printed
    // line, because diffFile compares the type numbers themselves.
    default:
        return L"REG_BINARY";
    }
}

// A file the command reads must be an existing file it may open.
bool canRead(const std::wstring& file, std::wstring& reason)
{
    const DWORD dwAttributes = GetFileAttributesW(file.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so it is ruled out first;
    // a missing file then gets its reason from the open below. Folders are caught here because
    // CreateFileW would refuse one with a mere access error.
    if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    {
        reason = L"cannot read " + file + L": it is a folder";
        return false;
    }
    // Only reading is shared, so the open also fails while another process has the file open for
    // writing. The handle is just a probe and closes on return.
    qmx::CQMXFileHandle handle(
        CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle)
    {
        reason = L"cannot read " + file + L": " + systemMessage(GetLastError());
        return false;
    }
    return true;
}

// The first line of a file, decoded as the profile functions read the file.
std::wstring firstLine(const std::wstring& file)
{
    qmx::CQMXFileHandle handle(
        CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    char bytes[512] = {};
    DWORD cbRead = 0;
    // A file that cannot be read gives an empty line, which matches neither header in
    // isRegistryTextFile.
    if (!handle || !ReadFile(handle.get(), bytes, sizeof(bytes), &cbRead, nullptr))
    {
        return std::wstring();
    }
    std::wstring text;
    if (cbRead >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE')
    {
        // The two bytes of the mark are skipped and the rest counted in 2-byte units: 10 bytes
        // read give (10 - 2) / 2 = 4 characters.
        text.assign(reinterpret_cast<const wchar_t*>(bytes + 2), (cbRead - 2) / 2);
    }
    else
    {
        const bool bUtf8 = cbRead >= 3 && std::string(bytes, 3) == "\xEF\xBB\xBF";
        const UINT uCodePage = bUtf8 ? CP_UTF8 : CP_ACP;
        const int cbText = static_cast<int>(cbRead) - (bUtf8 ? 3 : 0);
        // Neither code page yields more characters than bytes, so the byte count is room enough;
        // the second resize cuts the text to the length really converted. For an empty file both
        // are 0.
        text.resize(static_cast<size_t>(cbText));
        text.resize(static_cast<size_t>(
            MultiByteToWideChar(uCodePage, 0, bytes + (bUtf8 ? 3 : 0), cbText, text.data(), cbText)));
    }
    // Without a line break find_first_of returns npos and substr keeps everything that was read.
    return text.substr(0, text.find_first_of(L"\r\n"));
}

// A registry text file names at least one key as the library writes it, by a root and a
// backslash; a file that reg.exe wrote, whose sections look the same, is told by its header.
bool isRegistryTextFile(const std::wstring& file, std::wstring& reason)
{
    const std::wstring header = firstLine(file);
    for (const wchar_t* szHeader : { L"Windows Registry Editor Version 5.00", L"REGEDIT4" })
    {
        if (_wcsicmp(header.c_str(), szHeader) == 0)
        {
            reason = file + L" is a file of reg.exe, not a registry text file; import it with reg import";
            return false;
        }
    }
    CQMXStringList sections;
    CQMXIni(CQMXWCharString(file.c_str())).getProfileSectionNames(sections);
    // The callback returns false at the first section that names a key, which ends the walk, hence
    // the negation. rfind from position 0 tests the start only: the section must begin with the
    // root's szName, in that exact case, followed by a backslash, so a bare root does not count.
    const bool bNamesKey = !qmx::forEachElement(sections, [](const CQMXWCharString& section) {
        const std::wstring name = textOf(section);
        const qmx_tool::CRegistryRoot* pRoot = findRoot(name.substr(0, name.find(L'\\')));
        return pRoot == nullptr || name.rfind(std::wstring(pRoot->szName) + L"\\", 0) != 0;
    });
    if (!bNamesKey)
    {
        reason = file + L" holds no registry sections";
    }
    return bNamesKey;
}

// The entries of a registry text file that can be read whole; otherwise false with the
// reason, or with a line for each part that cannot be read.
bool readEntries(const std::wstring& file, CQMXRegistryFileEntryList& entries, std::wstring& reason)
{
    // The order decides the reason given: a file that cannot be opened is reported as such, not as
    // one without registry sections.
    if (!canRead(file, reason) || !isRegistryTextFile(file, reason))
    {
        return false;
    }
    CQMXRegistryFileNoteList notes;
    if (!CQMXRegistryFile(CQMXWCharString(file.c_str())).readFile(entries, notes))
    {
        writeNotes(notes);
        reason = L"cannot read all of " + file;
        return false;
    }
    return true;
}

// The folder part of a file name, "." for a bare name.
std::wstring folderOf(const std::wstring& file)
{
    const size_t ulBackslash = file.find_last_of(L"\\/");
    // The separator stays on the folder, so "C:\a.txt" gives "C:\", the root of the drive, and not
    // "C:", its current folder.
    return ulBackslash == std::wstring::npos ? std::wstring(L".") : file.substr(0, ulBackslash + 1);
}

int exportKey(const std::wstring& key, const std::wstring& file)
{
    const size_t ulBackslash = key.find(L'\\');
    const qmx_tool::CRegistryRoot* pRoot = findRoot(key.substr(0, ulBackslash));
    if (pRoot == nullptr)
    {
        return fail(L"unknown root in \"" + key + L"\"; use HKLM, HKCU, HKCR, HKU or HKCC", kBadArguments);
    }
    // For "HKCU\Software\" the root is "HKCU" and the path ends up as "Software". Without a
    // backslash the path is empty, which stands for the whole root.
    std::wstring path = ulBackslash != std::wstring::npos ? key.substr(ulBackslash + 1) : std::wstring();
    if (!path.empty() && path.back() == L'\\')
    {
        path.pop_back();
    }
    const CQMXWCharString szPath(path.c_str());
    // Tested before anything touches the disk, so a wrong key creates neither folders nor a
    // temporary file.
    if (!CQMXRegistryKey(pRoot->hKey, szPath, KEY_READ, false, 0).canOpen())
    {
        return fail(L"cannot open the key " + key);
    }
    // The export goes to a new file beside the target, which replaces the target only
    // once there is something in it: an existing file is never lost to an export that
    // fails or writes nothing.
    const std::wstring folder = folderOf(file);
    CQMXDirectory directory(CQMXWCharString(folder.c_str()));
    if (!directory.isValidDirectory())
    {
        // The outcome is not tested here: if the folder is still absent, GetTempFileNameW below
        // fails and supplies the reason.
        directory.createDirectory();
    }
    wchar_t szTemporary[MAX_PATH] = {};
    // With 0 as the number, the call picks an unused name and creates the file. It must lie in the
    // target's folder, because the final MoveFileExW is not allowed to copy and so cannot cross
    // volumes.
    if (!GetTempFileNameW(folder.c_str(), L"qmx", 0, szTemporary))
    {
        return fail(L"cannot write " + file + L": " + systemMessage(GetLastError()));
    }
    CQMXRegistryFileNoteList notes;
    const bool bExported =
        CQMXRegistryFile(CQMXWCharString(szTemporary)).exportKey(pRoot->hKey, szPath, true, notes);
    // Written before the result is looked at, so the notes of a failed export are shown too.
    const unsigned long ulLeftOut = writeNotes(notes);
    if (!bExported)
    {
        DeleteFileW(szTemporary);
        return fail(L"the export of " + key + L" failed");
    }
    // The temporary file existed before the export, so its absence after a successful one is taken
    // to mean that nothing was written. The target is left as it was, and the exit code still
    // reports entries left out.
    if (GetFileAttributesW(szTemporary) == INVALID_FILE_ATTRIBUTES)
    {
        writeLine(STD_OUTPUT_HANDLE, L"The key holds no values to export; no file was written.");
        return ulLeftOut == 0 ? 0 : kFailed;
    }
    if (!MoveFileExW(szTemporary, file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    {
        // Saved first, because DeleteFileW may overwrite the last error.
        const DWORD dwError = GetLastError();
        DeleteFileW(szTemporary);
        return fail(L"cannot write " + file + L": " + systemMessage(dwError));
    }
    // The target has been replaced by now; the failure code only tells the caller that the file is
    // incomplete.
    if (ulLeftOut != 0)
    {
        return fail(L"the file was written, but the " + std::to_wstring(ulLeftOut) +
                    L" entries listed above will not come back from it");
    }
    writeLine(STD_OUTPUT_HANDLE, kDone);
    return 0;
}

int importFile(const std::wstring& file)
{
    CQMXRegistryFileEntryList entries;
    std::wstring reason;
    // The entries serve only as a check here, so that a file with unreadable parts is refused
    // before anything is written. importFile below is given the file name and not these entries.
    if (!readEntries(file, entries, reason))
    {
        return fail(reason);
    }
    if (!CQMXRegistryFile(CQMXWCharString(file.c_str())).importFile())
    {
        return fail(L"the import of " + file + L" failed");
    }
    writeLine(STD_OUTPUT_HANDLE, kDone);
    return 0;
}

// Lists each key the import would create and each value it would add or change, compared
// with the registry as it is now.
int diffFile(const std::wstring& file)
{
    CQMXRegistryFileEntryList entries;
    std::wstring reason;
    if (!readEntries(file, entries, reason))
    {
        return fail(reason, kDiffFailed);
    }
    bool bDifferent = false;
    // Printing and setting the flag are tied together, so the exit code is kDifferent exactly when
    // at least one line was listed.
    const auto difference = [&](const std::wstring& line) {
        writeLine(STD_OUTPUT_HANDLE, line);
        bDifferent = true;
    };
    qmx::forEachElement(entries, [&](const CQMXRegistryFileEntry& entry) {
        const std::wstring key = std::wstring(rootName(entry.m_hRootKey)) + L"\\" + textOf(entry.m_szSubKey);
        qmx::CQMXRegKeyHandle handle;
        const bool bKeyExists = RegOpenKeyExW(entry.m_hRootKey, entry.m_szSubKey.getText(), 0, KEY_QUERY_VALUE,
                                              handle.put()) == ERROR_SUCCESS;
        // An entry without a value stands for the key itself, and an existing key is no
        // difference, whatever else it holds.
        if (!entry.m_bValue)
        {
            if (!bKeyExists)
            {
                difference(L"add key " + key);
            }
            return true;
        }
        const std::wstring value = key + L"\\" +
                                   (entry.m_szValueName.isValid() ? textOf(entry.m_szValueName) : L"(Default)") +
                                   L" " + typeName(entry.m_dwType);
        DWORD dwType = REG_NONE;
        DWORD cbData = 0;
        // The key test comes first because without it there is no open handle to query. This first
        // query passes no buffer and fetches only the type and the size.
        if (!bKeyExists ||
            RegQueryValueExW(handle.get(), entry.m_szValueName.getText(), nullptr, &dwType, nullptr, &cbData) !=
                ERROR_SUCCESS)
        {
            difference(L"add value " + value);
            return true;
        }
        std::vector<unsigned char> data(cbData);
        RegQueryValueExW(handle.get(), entry.m_szValueName.getText(), nullptr, &dwType, data.data(), &cbData);
        data.resize(cbData);
        const std::vector<unsigned char> wanted(entry.m_data.getBuffer(),
                                                entry.m_data.getBuffer() + entry.m_data.getSize());
        // Type and bytes must both match. A REG_DWORD 1 differs from a REG_SZ "1", and a string
        // stored without its terminator differs from the same text with one.
        if (dwType != entry.m_dwType || data != wanted)
        {
            difference(L"change value " + value);
        }
        return true;
    });
    return bDifferent ? kDifferent : kSame;
}
}

int runQmxReg(int argc, const wchar_t* const* argv)
{
    const std::vector<std::wstring> args(argv + 1, argv + argc);
    if (args.empty())
    {
        return fail(L"no operation given; qmxreg /? shows the usage", kBadArguments);
    }
    int nExitCode = 0;
    if (qmx_tool::answerHelpOrVersion(L"qmxreg", args, kUsage, ARRAYSIZE(kUsage), nExitCode))
    {
        return nExitCode;
    }
    const std::wstring& operation = args[0];
    // The count includes the operation itself: 3 for export, key and file, 2 for import or diff
    // and a file. An unknown operation also gets 2 but is refused before the count is used.
    const size_t ulExpected = _wcsicmp(operation.c_str(), L"export") == 0 ? 3 : 2;
    const bool bKnown = _wcsicmp(operation.c_str(), L"export") == 0 || _wcsicmp(operation.c_str(), L"import") == 0 ||
                        _wcsicmp(operation.c_str(), L"diff") == 0;
    if (!bKnown)
    {
        return fail(L"unknown operation \"" + operation + L"\"; qmxreg /? shows the usage", kBadArguments);
    }
    if (args.size() != ulExpected)
    {
        return fail(L"wrong number of arguments for " + operation + L"; qmxreg /? shows the usage", kBadArguments);
    }
    // Only export expects 3, so the number identifies it here; what remains is import or diff.
    if (ulExpected == 3)
    {
        return exportKey(args[1], args[2]);
    }
    return _wcsicmp(operation.c_str(), L"import") == 0 ? importFile(args[1]) : diffFile(args[1]);
}
