#include "qmxlog_tail.h"

#include "qmx_tool_output.h"

#include "qmx_handles.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace
{
const wchar_t kTool[] = L"qmxlog";
// How often a follow looks for new text and for a rotation.
const DWORD kFollowPollMs = 200;
const DWORD kChunkBytes = 64 * 1024;

qmx::CQMXFileHandle openLog(const std::wstring& path)
{
    return qmx::CQMXFileHandle(CreateFileW(path.c_str(), GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::wstring copyPath(const std::wstring& path, unsigned long ulCopy)
{
    return path + L"." + std::to_wstring(ulCopy);
}

ULONGLONG sizeOf(HANDLE hFile)
{
    LARGE_INTEGER size{};
    return GetFileSizeEx(hFile, &size) ? static_cast<ULONGLONG>(size.QuadPart) : 0;
}

bool readAt(HANDLE hFile, ULONGLONG ullOffset, void* pData, DWORD cbData)
{
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(ullOffset);
    position.OffsetHigh = static_cast<DWORD>(ullOffset >> 32);
    DWORD cbRead = 0;
    return ReadFile(hFile, pData, cbData, &cbRead, &position) && cbRead == cbData;
}

// Which file a handle has open, whatever its name is now. The log and its copies share a
// folder, so the file index alone tells them apart; the volume's serial number is left out
// as Wine now and then reports it as 0 while it is busy.
struct CFileIdentity
{
    DWORD dwIndexHigh = 0;
    DWORD dwIndexLow = 0;

    bool operator==(const CFileIdentity& other) const
    {
        return dwIndexHigh == other.dwIndexHigh && dwIndexLow == other.dwIndexLow;
    }
};

CFileIdentity identityOf(HANDLE hFile)
{
    BY_HANDLE_FILE_INFORMATION info{};
    GetFileInformationByHandle(hFile, &info);
    return CFileIdentity{ info.nFileIndexHigh, info.nFileIndexLow };
}

// Where the text of a file of ullSize bytes starts: after its byte-order mark.
ULONGLONG textStart(HANDLE hFile, ULONGLONG ullSize)
{
    unsigned char mark[2] = {};
    return ullSize >= 2 && readAt(hFile, 0, mark, 2) && mark[0] == 0xFF && mark[1] == 0xFE ? 2 : 0;
}

// The offset of the first of the last ulLines lines of the text between ullStart and
// ullEnd; ulFound tells how many lines there are from it. A line starts at the text's
// start and after every CR LF that has text after it.
ULONGLONG startOfLastLines(HANDLE hFile, ULONGLONG ullStart, ULONGLONG ullEnd, unsigned long ulLines,
                           unsigned long& ulFound)
{
    ulFound = 0;
    // A trailing half unit is not text yet.
    const ULONGLONG ullLast = ullEnd < ullStart ? ullStart : ullStart + ((ullEnd - ullStart) & ~1ull);
    if (ulLines == 0)
    {
        return ullLast;
    }
    std::vector<wchar_t> units(kChunkBytes / sizeof(wchar_t));
    bool bLineFeedFollows = false;
    for (ULONGLONG ullTo = ullLast; ullTo > ullStart;)
    {
        const ULONGLONG ullFrom = ullTo - std::min<ULONGLONG>(kChunkBytes, ullTo - ullStart);
        const DWORD cUnits = static_cast<DWORD>((ullTo - ullFrom) / sizeof(wchar_t));
        if (!readAt(hFile, ullFrom, units.data(), cUnits * sizeof(wchar_t)))
        {
            break;
        }
        for (DWORD i = cUnits; i-- > 0;)
        {
            const ULONGLONG ullLineStart = ullFrom + (i + 2) * sizeof(wchar_t);
            if (units[i] == L'\r' && bLineFeedFollows && ullLineStart < ullLast && ++ulFound == ulLines)
            {
                return ullLineStart;
            }
            bLineFeedFollows = units[i] == L'\n';
        }
        ullTo = ullFrom;
    }
    if (ullLast > ullStart)
    {
        ++ulFound;
    }
    return ullStart;
}

// Prints the text of log files to standard output, each file's text where the last one's
// ended, on a line of its own.
class CLogPrinter
{
public:
    // Prints the units from ullOffset (past a byte-order mark at the file's start) up to
    // ullTo and moves ullOffset on. Unless bWhole, a trailing half unit or first half of a
    // surrogate pair is kept back for the next call, as the rest of it is still being
    // written. False when the output refused the text.
    bool print(HANDLE hFile, ULONGLONG& ullOffset, ULONGLONG ullTo, bool bWhole)
    {
        if (ullOffset == 0)
        {
            if (ullTo < 2 && !bWhole)
            {
                return true;
            }
            ullOffset = textStart(hFile, ullTo);
        }
        std::vector<wchar_t> units(kChunkBytes / sizeof(wchar_t));
        while (ullTo > ullOffset + 1)
        {
            const DWORD cbChunk =
                static_cast<DWORD>(std::min<ULONGLONG>(kChunkBytes, ullTo - ullOffset) & ~static_cast<ULONGLONG>(1));
            if (!readAt(hFile, ullOffset, units.data(), cbChunk))
            {
                return true;
            }
            size_t cUnits = cbChunk / sizeof(wchar_t);
            const bool bLastChunk = ullOffset + cbChunk + 1 >= ullTo;
            if (IS_HIGH_SURROGATE(units[cUnits - 1]) && !(bWhole && bLastChunk))
            {
                --cUnits;
            }
            if (cUnits == 0)
            {
                return true;
            }
            if (!qmx_tool::writeText(STD_OUTPUT_HANDLE, std::wstring(units.data(), cUnits)))
            {
                return false;
            }
            m_bOpenLine = units[cUnits - 1] != L'\n';
            ullOffset += cUnits * sizeof(wchar_t);
        }
        return true;
    }

    // Ends the line the last file left open.
    bool endLine()
    {
        const bool bWritten = !m_bOpenLine || qmx_tool::writeText(STD_OUTPUT_HANDLE, L"\r\n");
        m_bOpenLine = false;
        return bWritten;
    }

    // Prints the whole text of a file on lines of its own.
    bool printWhole(HANDLE hFile)
    {
        ULONGLONG ullOffset = 0;
        return endLine() && print(hFile, ullOffset, sizeOf(hFile), true);
    }

private:
    bool m_bOpenLine = false;
};

int outputRefused()
{
    return qmx_tool::fail(kTool, L"the output refused the text: " + qmx_tool::systemMessage(GetLastError()),
                          qmx_tool::kExitFailed);
}

// Set by Ctrl+C or Ctrl+Break while a follow runs.
HANDLE stopEvent()
{
    static const qmx::CQMXKernelHandle s_event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    return s_event.get();
}

BOOL WINAPI onConsoleControl(DWORD dwControl)
{
    if (dwControl != CTRL_C_EVENT && dwControl != CTRL_BREAK_EVENT)
    {
        return FALSE;
    }
    SetEvent(stopEvent());
    return TRUE;
}

// The log file being followed.
struct CFollowed
{
    qmx::CQMXFileHandle file;
    CFileIdentity identity;
    ULONGLONG ullOffset = 0;
};

// After a rotation: prints the copies made after the followed file and before the current
// one, oldest first. Copies are numbered from the newest: when the followed file is now the
// copy path.k, those are path.(k-1) down to path.1, or down to the copy after the current
// file when a writer rotated that one too meanwhile (it is followed next, from its start).
// When the followed file is none of them, nothing is known to lie between the two.
bool printCopiesBetween(CLogPrinter& printer, const std::wstring& path, const CFileIdentity& followed,
                        const CFileIdentity& current)
{
    struct CCopy
    {
        qmx::CQMXFileHandle file;
        CFileIdentity identity;
    };
    // Opened before any is printed, so that each stays the file it was while writers go on
    // rotating; a rotation during the search moves a copy already seen to the next number.
    std::vector<CCopy> newer;
    for (unsigned long ulCopy = 1;; ++ulCopy)
    {
        qmx::CQMXFileHandle copy = openLog(copyPath(path, ulCopy));
        if (!copy)
        {
            return true;
        }
        const CFileIdentity identity = identityOf(copy.get());
        if (identity == followed)
        {
            break;
        }
        if (identity == current)
        {
            newer.clear();
        }
        else if (newer.empty() || !(identity == newer.back().identity))
        {
            newer.push_back(CCopy{ std::move(copy), identity });
        }
    }
    for (auto copy = newer.rbegin(); copy != newer.rend(); ++copy)
    {
        if (!printer.printWhole(copy->file.get()))
        {
            return false;
        }
    }
    return true;
}

int follow(CLogPrinter& printer, const std::wstring& path, CFollowed followed)
{
    if (!SetConsoleCtrlHandler(onConsoleControl, TRUE))
    {
        return qmx_tool::fail(kTool, L"cannot watch for Ctrl+C: " + qmx_tool::systemMessage(GetLastError()),
                              qmx_tool::kExitFailed);
    }
    for (bool bStopped = false;;)
    {
        if (followed.file &&
            !printer.print(followed.file.get(), followed.ullOffset, sizeOf(followed.file.get()), false))
        {
            return outputRefused();
        }
        if (bStopped)
        {
            return qmx_tool::kExitOk;
        }
        // Once stopped, what was appended meanwhile is printed before the end.
        bStopped = WaitForSingleObject(stopEvent(), kFollowPollMs) == WAIT_OBJECT_0;
        qmx::CQMXFileHandle current = openLog(path);
        if (!current)
        {
            continue;  // rotated and not made anew yet, or not made yet
        }
        const CFileIdentity identity = identityOf(current.get());
        if (followed.file && identity == followed.identity)
        {
            // Cut short in place: its text starts again.
            if (sizeOf(current.get()) < followed.ullOffset)
            {
                followed.ullOffset = 0;
            }
            continue;
        }
        // A new file at the path: the rest of the old one, the copies made after it, then
        // the new one from its start.
        if (followed.file &&
            (!printer.print(followed.file.get(), followed.ullOffset, sizeOf(followed.file.get()), true) ||
             !printCopiesBetween(printer, path, followed.identity, identity) || !printer.endLine()))
        {
            return outputRefused();
        }
        followed = CFollowed{ std::move(current), identity, 0 };
    }
}

// The part of one file that the last lines take.
struct CPart
{
    qmx::CQMXFileHandle file;
    ULONGLONG ullStart;
    ULONGLONG ullEnd;
};
}

int tailLog(const std::wstring& path, unsigned long ulLines, bool bFollow)
{
    // The file, then its copies from the newest, while lines are still wanted.
    std::vector<CPart> parts;
    bool bLogExists = false;
    unsigned long ulWanted = ulLines;
    for (unsigned long ulCopy = 0; ulCopy == 0 || ulWanted > 0; ++ulCopy)
    {
        qmx::CQMXFileHandle file = openLog(ulCopy == 0 ? path : copyPath(path, ulCopy));
        if (!file)
        {
            if (ulCopy == 0)
            {
                continue;
            }
            break;
        }
        bLogExists = bLogExists || ulCopy == 0;
        const ULONGLONG ullEnd = sizeOf(file.get());
        unsigned long ulFound = 0;
        const ULONGLONG ullStart =
            startOfLastLines(file.get(), textStart(file.get(), ullEnd), ullEnd, ulWanted, ulFound);
        ulWanted -= ulFound;
        parts.push_back(CPart{ std::move(file), ullStart, ullEnd });
    }
    if (parts.empty() && !bFollow)
    {
        return qmx_tool::fail(kTool, L"there is no log file " + path, qmx_tool::kExitFailed);
    }

    CLogPrinter printer;
    for (size_t i = parts.size(); i-- > 0;)
    {
        CPart& part = parts[i];
        const bool bFollowed = bFollow && bLogExists && i == 0;
        if (!printer.endLine() || !printer.print(part.file.get(), part.ullStart, part.ullEnd, !bFollowed))
        {
            return outputRefused();
        }
    }
    if (!bFollow)
    {
        return qmx_tool::kExitOk;
    }
    CFollowed followed;
    if (bLogExists)
    {
        followed.identity = identityOf(parts[0].file.get());
        followed.ullOffset = parts[0].ullStart;
        followed.file = std::move(parts[0].file);
    }
    return follow(printer, path, std::move(followed));
}
