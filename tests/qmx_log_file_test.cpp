#include "qmx_test_log_file.h"
#include "qmx_test_process.h"

#include "qmx.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cwchar>
#include <ostream>
#include <sstream>
#include <thread>

namespace
{
// The numbered records of one writer: "<name><index>" as the message and the record's
// number as the source line, as qmx_log_writer writes them.
struct RecordLine
{
    int iWriter = -1;
    long lNumber = 0;
};

// Reads "<time>: <EXCEPTION_BAD> <module> "<name><index>" <sourceFile, number> ";
// iWriter stays -1 for any other line, a torn one included.
RecordLine parseRecordLine(const std::wstring& line, const std::wstring& module, const std::wstring& name,
                           const std::wstring& sourceFile)
{
    RecordLine record;
    const std::wstring head = L"<EXCEPTION_BAD> <" + module + L"> \"" + name;
    const std::wstring text = withoutTimestamp(line);
    if (line.size() < 28 || line.compare(0, 1, L"<") != 0 || line.compare(25, 3, L">: ") != 0 ||
        text.compare(0, head.size(), head) != 0)
    {
        return record;
    }
    const wchar_t* pText = text.c_str() + head.size();
    wchar_t* pEnd = nullptr;
    const long lWriter = wcstol(pText, &pEnd, 10);
    const std::wstring middle = L"\" <" + sourceFile + L", ";
    if (pEnd == pText || wcsncmp(pEnd, middle.c_str(), middle.size()) != 0)
    {
        return record;
    }
    pText = pEnd + middle.size();
    const long lNumber = wcstol(pText, &pEnd, 10);
    if (pEnd == pText || std::wstring(pEnd) != L"> ")
    {
        return record;
    }
    record.iWriter = static_cast<int>(lWriter);
    record.lNumber = lNumber;
    return record;
}

// Runs the log writer once per entry of arguments, all at the same time, and waits up to
// dwTimeout milliseconds for every one of them; those still running then are ended. Their
// exit codes, in the order of arguments; 1 for one that could not start or had to be ended.
std::vector<DWORD> runLogWriters(const std::vector<std::wstring>& arguments, DWORD dwTimeout)
{
    std::vector<qmx::CQMXKernelHandle> writers;
    for (const std::wstring& argument : arguments)
    {
        PROCESS_INFORMATION started{};
        startTestProgram(logWriterPath(), argument, started);
        const qmx::CQMXKernelHandle thread(started.hThread);
        writers.emplace_back(started.hProcess);
    }
    const ULONGLONG ullDeadline = GetTickCount64() + dwTimeout;
    std::vector<DWORD> exitCodes;
    for (const qmx::CQMXKernelHandle& writer : writers)
    {
        const ULONGLONG ullNow = GetTickCount64();
        DWORD dwExitCode = 1;
        if (writer && WaitForSingleObject(writer.get(), ullNow < ullDeadline ? DWORD(ullDeadline - ullNow) : 0) ==
                          WAIT_OBJECT_0)
        {
            GetExitCodeProcess(writer.get(), &dwExitCode);
        }
        else if (writer)
        {
            TerminateProcess(writer.get(), 1);
            WaitForSingleObject(writer.get(), INFINITE);
        }
        exitCodes.push_back(dwExitCode);
    }
    return exitCodes;
}

// What a rotated log must look like after iWriters writers wrote iRecords numbered
// records each, with room enough that no copy was discarded.
struct ExpectedLog
{
    std::wstring module;
    std::wstring name;
    std::wstring sourceFile;
    int iWriters;
    long lRecords;
    unsigned long ulMaxCopies;
    unsigned long ulMaxSizeKiB;
};

size_t textBytes(const std::vector<std::wstring>& lines)
{
    size_t cb = 0;
    for (const std::wstring& line : lines)
    {
        cb += (line.size() + 2) * sizeof(wchar_t);
    }
    return cb;
}

// Every record of every writer is there exactly once, each writer's in its own order
// from the oldest copy to the log itself, and every line is whole. Every copy starts
// with the byte-order mark and passed the size limit only with its last line; the log
// itself has not passed it; no copy lies beyond the limit of copies.
void expectEveryRecordOnce(const std::wstring& path, const ExpectedLog& expected)
{
    const std::vector<std::wstring> copies = rotatedTestLogPaths(path);
    ASSERT_FALSE(copies.empty());
    EXPECT_FALSE(testFileExists(path + L"." + std::to_wstring(expected.ulMaxCopies + 1)));
    EXPECT_FALSE(testFileExists(path + L"." + std::to_wstring(copies.size() + 1)));
    std::vector<long> next(expected.iWriters, 1);
    long lMisplaced = 0;
    std::ostringstream firstMisplaced;
    // One file at a time: Wine's heap checks make many strings at once slow.
    for (const std::wstring& copy : copies)
    {
        SCOPED_TRACE(std::string(copy.begin() + static_cast<std::ptrdiff_t>(path.size()), copy.end()));
        const TestLogFile file = readTestLogFile(copy);
        const std::vector<std::wstring>& lines = file.lines;
        EXPECT_TRUE(file.bByteOrderMark);
        EXPECT_TRUE(file.bEndsWithCrLf);
        ASSERT_FALSE(lines.empty());
        const size_t cbText = textBytes(lines);
        const size_t cbLastLine = (lines.back().size() + 2) * sizeof(wchar_t);
        EXPECT_LE((cbText - cbLastLine) / 1024, expected.ulMaxSizeKiB);
        if (copy == path)
        {
            EXPECT_LE(cbText / 1024, expected.ulMaxSizeKiB);
        }
        else
        {
            EXPECT_GT(cbText / 1024, expected.ulMaxSizeKiB);
        }
        for (const std::wstring& line : lines)
        {
            const RecordLine record = parseRecordLine(line, expected.module, expected.name, expected.sourceFile);
            ASSERT_TRUE(record.iWriter >= 0 && record.iWriter < expected.iWriters) << line;
            if (record.lNumber != next[record.iWriter] && lMisplaced++ == 0)
            {
                firstMisplaced << "writer " << record.iWriter << ": " << record.lNumber << " where "
                               << next[record.iWriter] << " was due";
            }
            next[record.iWriter] = record.lNumber + 1;
        }
    }
    EXPECT_EQ(0, lMisplaced) << "records missing, repeated or out of order, first " << firstMisplaced.str();
    for (int i = 0; i < expected.iWriters; ++i)
    {
        EXPECT_EQ(expected.lRecords + 1, next[i]) << "writer " << i;
    }
}
}

class LogFileTest : public LoggingTest
{
protected:
    // A writer process's arguments; with iThreads, its threads are writers iWriter on.
    std::wstring writerArguments(long lRecords, int iWriter, int iThreads = 0) const
    {
        return m_sandbox.path() + L" " + std::to_wstring(lRecords) + L" writer" + std::to_wstring(iWriter) +
               (iThreads ? L" " + std::to_wstring(iThreads) : L"");
    }

    // Writes a record of this process; true when it was written.
    static bool writeProbe(const wchar_t* szMessage)
    {
        return CQMXDetailedLog(LogError, szMessage, 0, ErrorCode, nullptr, nullptr, nullptr, 0, false, false,
                               OutputText, nullptr, nullptr)
            .write();
    }

    // A thread's start: the probe of AWaiterStalledWithTheHolderKeepsItsRecord, whether it
    // was written going to the bool.
    static DWORD WINAPI writeStalledProbe(void* pWritten)
    {
        *static_cast<bool*>(pWritten) = writeProbe(L"stalled with the holder");
        return 0;
    }

    // Suspends a thread and returns once it has stopped.
    static void stopThread(HANDLE hThread)
    {
        ASSERT_NE(static_cast<DWORD>(-1), SuspendThread(hThread));
        CONTEXT context{};
        context.ContextFlags = CONTEXT_CONTROL;
        GetThreadContext(hThread, &context);  // returns once the thread has stopped
    }

    // A log writer process of its own, ended when this goes.
    struct CStoppedWriter
    {
        ~CStoppedWriter() { end(); }

        void end()
        {
            if (process)
            {
                TerminateProcess(process.get(), 1);
                WaitForSingleObject(process.get(), INFINITE);
            }
        }

        qmx::CQMXKernelHandle process;
        qmx::CQMXKernelHandle thread;
        ULONGLONG ullHeldUpMs = 0;  // how long the probe that found it holding the log waited
    };

    // Starts a log writer and stops its thread at a moment it holds the log, which a probe
    // record held up shows (it is not written); false when it did not start or no such
    // moment was found.
    bool startStoppedWriter(CStoppedWriter& writer) const
    {
        PROCESS_INFORMATION started;
        if (!startTestProgram(logWriterPath(), writerArguments(10000000, 0), started))
        {
            return false;
        }
        writer.process.reset(started.hProcess);
        writer.thread.reset(started.hThread);
        for (int iTry = 0; iTry < 5000; ++iTry)
        {
            Sleep(1);
            stopThread(writer.thread.get());
            const ULONGLONG ullStart = GetTickCount64();
            if (!writeProbe(L"probe"))
            {
                writer.ullHeldUpMs = GetTickCount64() - ullStart;
                return true;
            }
            ResumeThread(writer.thread.get());
        }
        return false;
    }
};

struct WritersCase
{
    const char* szName;
    int iWriters;
    int iThreads;  // of each writer process; 0 for one, its main thread
    long lRecords;
    bool bOneAfterTheOther;
    unsigned long ulMaxCopies;
    unsigned long ulMaxSizeKiB;
};

void PrintTo(const WritersCase& c, std::ostream* pStream)
{
    *pStream << c.szName;
}

class ConcurrentWritersTest : public LogFileTest, public ::testing::WithParamInterface<WritersCase>
{
};

// Processes that rotate the log while others append to it, or one after the other.
TEST_P(ConcurrentWritersTest, KeepEveryRecordOnceAndTheSizeLimit)
{
    const WritersCase& c = GetParam();
    setRotationLimits(c.ulMaxCopies, c.ulMaxSizeKiB);
    std::vector<std::wstring> arguments;
    const int iThreads = std::max(c.iThreads, 1);
    for (int i = 0; i < c.iWriters; ++i)
    {
        arguments.push_back(writerArguments(c.lRecords, i * iThreads, c.iThreads));
    }
    std::vector<DWORD> exitCodes;
    if (c.bOneAfterTheOther)
    {
        for (const std::wstring& argument : arguments)
        {
            exitCodes.push_back(runLogWriters({ argument }, 60000)[0]);
        }
    }
    else
    {
        exitCodes = runLogWriters(arguments, 100000);
    }
    ASSERT_EQ(std::vector<DWORD>(arguments.size(), 0), exitCodes);
    expectEveryRecordOnce(m_logPath, { L"qmx_log_writer", L"writer", L"qmx_log_writer.cpp", c.iWriters * iThreads,
                                       c.lRecords, c.ulMaxCopies, c.ulMaxSizeKiB });
}

INSTANTIATE_TEST_SUITE_P(Cases, ConcurrentWritersTest,
                         ::testing::Values(WritersCase{ "TwoOneAfterTheOther", 2, 0, 25, true, 5, 1 },
                                           WritersCase{ "ThreeTogether", 3, 0, 3000, false, 400, 8 },
                                           WritersCase{ "EightUnderASmallLimit", 8, 0, 2000, false, 400, 32 },
                                           WritersCase{ "EightTimesTenThousand", 8, 0, 10000, false, 400, 64 },
                                           WritersCase{ "FourProcessesOfEightThreads", 4, 8, 1000, false, 400, 64 }),
                         [](const ::testing::TestParamInfo<WritersCase>& info) { return info.param.szName; });

TEST_F(LogFileTest, ThreadsOfOneProcessKeepEveryRecordOnceAndTheSizeLimit)
{
    const int kThreads = 16;
    const long kRecords = 2000;
    setRotationLimits(400, 64);
    std::atomic<bool> bGo{ false };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
    {
        threads.emplace_back([&bGo, i] {
            const std::wstring message = L"thread" + std::to_wstring(i);
            while (!bGo)
            {
                Sleep(0);
            }
            for (long lNumber = 1; lNumber <= kRecords; ++lNumber)
            {
                CQMXLogException1(message.c_str(), L"qmx_log_file_test.cpp", static_cast<unsigned long>(lNumber));
            }
        });
    }
    bGo = true;
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    expectEveryRecordOnce(m_logPath,
                          { testModuleName(), L"thread", L"qmx_log_file_test.cpp", kThreads, kRecords, 400, 64 });
}

// A reader that opened the log without sharing deletion (so that it cannot be renamed)
// holds up its rotation: the file grows meanwhile, and once the reader lets go the next
// line rotates it, without a copy lost or out of place.
TEST_F(LogFileTest, AReaderThatBlocksTheRenameDelaysTheRotationWithoutLosingACopy)
{
    setRotationLimits(4, 1);
    // Lines of about 500 bytes: the fifth passes 2 KiB.
    const auto write = [](const wchar_t* szGroup, int iFirst, int iLast) {
        for (int i = iFirst; i <= iLast; ++i)
        {
            const std::wstring message = szGroup + std::to_wstring(i) + L" " + std::wstring(150, L'.');
            CQMXLogException1(message.c_str(), L"qmx_log_file_test.cpp", 1);
        }
    };
    const auto groups = [](const std::wstring& path) {
        std::wstring text;
        for (const std::wstring& line : readTestLogFile(path).lines)
        {
            const size_t start = line.find(L'"') + 1;
            text += line.substr(start, line.find(L' ', start) - start) + L" ";
        }
        return text;
    };
    write(L"a", 1, 5);
    ASSERT_EQ(L"a1 a2 a3 a4 a5 ", groups(m_logPath + L".1"));
    write(L"b", 1, 1);
    qmx::CQMXFileHandle reader(CreateFileW(m_logPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(reader.valid());
    write(L"b", 2, 8);
    EXPECT_EQ(L"b1 b2 b3 b4 b5 b6 b7 b8 ", groups(m_logPath));
    reader.close();
    write(L"c", 1, 1);
    EXPECT_FALSE(testFileExists(m_logPath));
    EXPECT_EQ(L"b1 b2 b3 b4 b5 b6 b7 b8 c1 ", groups(m_logPath + L".1"));
    EXPECT_EQ(L"a1 a2 a3 a4 a5 ", groups(m_logPath + L".2"));
    EXPECT_FALSE(testFileExists(m_logPath + L".3"));
}

// Threads of one process queue for the file instead of failing and sleeping: 8 threads
// write their records in about the time one thread takes for as many. The bound is
// generous, so that other work on the machine cannot fail the test (with failed opens
// and sleeps, 8 threads took 2.8 times as long); the benchmark prints the figure.
TEST_F(LogFileTest, EightThreadsWriteAboutAsFastAsOne)
{
    const long kRecords = 8000;
    setRotationLimits(1, 0);  // no rotation
    // Seconds for the records, written by iThreads threads at once.
    const auto secondsFor = [](int iThreads) {
        std::vector<std::thread> threads;
        LARGE_INTEGER frequency, start, end;
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&start);
        for (int i = 0; i < iThreads; ++i)
        {
            threads.emplace_back([iThreads] {
                for (long lNumber = 1; lNumber <= kRecords / iThreads; ++lNumber)
                {
                    CQMXLogException1(L"record", L"qmx_log_file_test.cpp", static_cast<unsigned long>(lNumber));
                }
            });
        }
        for (std::thread& thread : threads)
        {
            thread.join();
        }
        QueryPerformanceCounter(&end);
        return double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart);
    };
    // The best of five rounds each, taken in turn, so that other work disturbs both alike.
    const int kRounds = 5;
    double dOne = 1e9;
    double dEight = 1e9;
    for (int iRound = 0; iRound < kRounds; ++iRound)
    {
        dOne = std::min(dOne, secondsFor(1));
        dEight = std::min(dEight, secondsFor(8));
    }
    std::printf("one thread: %.2f s, eight threads: %.2f s (%.2fx)\n", dOne, dEight, dEight / dOne);
    EXPECT_LT(dEight, 2 * dOne);
    EXPECT_EQ(size_t(2 * kRounds * kRecords), countTestLogLines(m_logPath));
}

// A writer stopped (by a debugger, say) while it holds the log costs another writer's
// record the bounded wait, not more; once that writer has ended, its hold is undone.
TEST_F(LogFileTest, AStoppedWriterHoldsUpARecordAtMostTheWaitAndAnEndedOneNotAtAll)
{
    CStoppedWriter writer;
    ASSERT_TRUE(startStoppedWriter(writer)) << "the writer was never stopped while it held the log";
    EXPECT_LT(writer.ullHeldUpMs, 1000u);

    // Ended while it holds the log.
    writer.end();
    EXPECT_TRUE(writeProbe(L"after the writer ended"));
    const std::vector<std::wstring> lines = readTestLogFile(m_logPath).lines;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(L"<ERROR> <" + testModuleName() + L"> \"after the writer ended\" ", withoutTimestamp(lines.back()));
    for (size_t i = 0; i + 1 < lines.size(); ++i)
    {
        const std::wstring text = withoutTimestamp(lines[i]);
        if (text.find(L"\"probe\"") == std::wstring::npos)
        {
            EXPECT_LE(0, parseRecordLine(lines[i], L"qmx_log_writer", L"writer", L"qmx_log_writer.cpp").iWriter)
                << lines[i];
        }
    }
}

// A stall that holds up a waiting writer together with the one holding the log (Wine's
// server busy, a machine short of processors) is not taken for the holder's: the waiting
// record is written once the holder goes on, however long the stall lasted.
TEST_F(LogFileTest, AWaiterStalledWithTheHolderKeepsItsRecord)
{
    CStoppedWriter writer;
    ASSERT_TRUE(startStoppedWriter(writer)) << "the writer was never stopped while it held the log";

    bool bWritten = false;
    const qmx::CQMXKernelHandle waiter(CreateThread(nullptr, 0, writeStalledProbe, &bWritten, 0, nullptr));
    ASSERT_TRUE(waiter.valid());
    // The waiter has waited a little, then stalls for longer than a record may wait, and
    // goes on a little before the holder does.
    Sleep(20);
    stopThread(waiter.get());
    Sleep(3 * CQMXLogFile::kWaitMs);
    ResumeThread(waiter.get());
    Sleep(20);
    ResumeThread(writer.thread.get());
    WaitForSingleObject(waiter.get(), INFINITE);
    writer.end();

    EXPECT_TRUE(bWritten);
    const std::vector<std::wstring> lines = readTestLogFile(m_logPath).lines;
    EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(), [](const std::wstring& line) {
                  return line.find(L"\"stalled with the holder\"") != std::wstring::npos;
              }));
}

// A program that holds the log exclusively (an editor, a backup) costs a record the
// bounded wait; the record is written once the file is free again.
TEST_F(LogFileTest, AFileHeldExclusivelyHoldsUpARecordAtMostTheWait)
{
    qmx::CQMXFileHandle held(CreateFileW(m_logPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held.valid());
    DWORD cbWritten = 0;
    ASSERT_TRUE(WriteFile(held.get(), "\xFF\xFE", 2, &cbWritten, nullptr));
    CQMXDetailedLog record(LogError, L"held up", 0, ErrorCode, nullptr, nullptr, nullptr, 0, false, false,
                           OutputText, nullptr, nullptr);
    const ULONGLONG ullStart = GetTickCount64();
    EXPECT_FALSE(record.write());
    EXPECT_LT(GetTickCount64() - ullStart, 1000u);
    held.close();
    EXPECT_TRUE(record.write());
    EXPECT_EQ(std::vector<std::wstring>{ L"<ERROR> <" + testModuleName() + L"> \"held up\" " }, logLines());
}
