// The diagnostics against what a program would pay without them: the call frame against
// the bare body, a written record against appending its line with no registry reads (an
// open, append and close of the file, and one write on a file kept open), rotations
// against renaming the copies that can exist, eight threads writing against one, a traced
// call whose records are filtered out against the same call untraced.
#include "qmx_bench.h"

#include "qmx_test_log_file.h"

#include "qmx.h"

#include <string>
#include <thread>
#include <vector>

namespace
{
volatile unsigned long g_ulSink = 0;

unsigned long work(unsigned long ulValue)
{
    return (ulValue * 2654435761u) >> 7;
}

bool bare(unsigned long ulValue)
{
    g_ulSink = work(ulValue);
    return true;
}

bool framed(unsigned long ulValue)
{
    return qmx::traced(QMX_SITE(L"CBench", L"framed"), false, [&] {
        g_ulSink = work(ulValue);
        return true;
    });
}

void writeLine(HANDLE hFile, const std::wstring& line)
{
    DWORD cbWritten = 0;
    WriteFile(hFile, line.c_str(), static_cast<DWORD>(line.size() * sizeof(wchar_t)), &cbWritten, nullptr);
}

void bareAppend(const std::wstring& path, const std::wstring& line)
{
    const qmx::CQMXFileHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                               nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    writeLine(file.get(), line);
}

// A rotation as bare calls: the line appended, the copies that can exist moved up by one,
// the file moved to ".1".
void bareRotation(const std::wstring& path, const std::wstring& line, unsigned long ulMaxCopies)
{
    bareAppend(path, line);
    for (unsigned long ulCopy = ulMaxCopies; ulCopy > 1; --ulCopy)
    {
        const std::wstring from = path + L"." + std::to_wstring(ulCopy - 1);
        MoveFileExW(from.c_str(), (path + L"." + std::to_wstring(ulCopy)).c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    MoveFileExW(path.c_str(), (path + L".1").c_str(), MOVEFILE_REPLACE_EXISTING);
}

// Seconds for iRecords records written by iThreads threads at once.
double secondsForRecords(int iThreads, int iRecords)
{
    return secondsPerCall(1, [&] {
        std::vector<std::thread> threads;
        for (int i = 0; i < iThreads; ++i)
        {
            threads.emplace_back([&] {
                for (int iRecord = 0; iRecord < iRecords / iThreads; ++iRecord)
                {
                    CQMXDetailedLog(LogError, L"benchmark record", 5, ErrorCode, L"CBench", L"write",
                                    L"qmx_bench_diagnostics.cpp", 42, true, false, OutputText, nullptr, nullptr);
                }
            });
        }
        for (std::thread& thread : threads)
        {
            thread.join();
        }
    });
}
}

void benchDiagnostics()
{
    CTestRegistrySandbox sandbox;
    CTestTempDir temp;
    setLogValue(L"Logging", 1);
    setLogValue(L"TextOutput", temp.file(L"bench.log"));
    setLogValue(L"LogDetail", 0x0FFF);
    setLogValue(L"MaxLogFileSize", 0);

    // "DynamicLogging" is absent: the first call turns tracing off for the process.
    unsigned long ulArg = 0;
    const Measured frame = measure(2000000, [&] { framed(++ulArg); }, [&] { bare(++ulArg); });
    std::printf("call frame, tracing off: %.2f ns per call, %.2f ns over the bare body (%.2f ns, %.2fx)\n",
                frame.dFigure * 1e9, (frame.dFigure - frame.dFloor) * 1e9, frame.dFloor * 1e9, frame.ratio());

    const std::wstring line = L"<Tue Dec 22 03:19:29 2026>: <ERROR> <qmx_bench> <CBench::write> "
                              L"\"benchmark record\" <Error: 0x00000005> <qmx_bench_diagnostics.cpp, 42> \r\n";
    const std::wstring barePath = temp.file(L"bare.log");
    const Measured record = measure(
        300,
        [] {
            CQMXDetailedLog(LogError, L"benchmark record", 5, ErrorCode, L"CBench", L"write",
                            L"qmx_bench_diagnostics.cpp", 42, true, false, OutputText, nullptr, nullptr);
        },
        [&] { bareAppend(barePath, line); });
    const std::wstring heldPath = temp.file(L"held.log");
    const qmx::CQMXFileHandle held(CreateFileW(heldPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                               nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    const Measured heldWrite = measure(300, [&] { bareAppend(barePath, line); }, [&] { writeLine(held.get(), line); });
    std::printf("one log record written: %.1f us (bare open/append/close of the line: %.1f us, %.2fx; "
                "one write on a held handle: %.1f us, %.2fx)\n",
                record.dFigure * 1e6, record.dFloor * 1e6, record.ratio(), heldWrite.dFloor * 1e6,
                record.dFigure / heldWrite.dFloor);
    // The same line through the text sink alone, its target given: what the record costs
    // beyond its filter.
    CQMXDetailedLog sinkRecord(LogError, L"benchmark record", 5, ErrorCode, L"CBench", L"write",
                               L"qmx_bench_diagnostics.cpp", 42, false, false, OutputText, L"qmx_bench",
                               temp.file(L"sink.log").c_str());
    const Measured sink = measure(
        300, [&] { CQMXLoggingOutputText().output(sinkRecord.record()); }, [&] { writeLine(held.get(), line); });
    std::printf("  of which the text sink: %.1f us (%.2fx the bare append, %.2fx the write on a held handle)\n",
                sink.dFigure * 1e6, sink.dFigure / record.dFloor, sink.ratio());

    // Eight threads of one process writing as many records as one thread.
    double dOne = 1e9;
    double dEight = 1e9;
    for (int iRound = 0; iRound < 3; ++iRound)
    {
        dOne = std::min(dOne, secondsForRecords(1, 8000));
        dEight = std::min(dEight, secondsForRecords(8, 8000));
    }
    std::printf("8,000 records: by 8 threads %.2f s, by one thread %.2f s (%.2fx; goal 1.2x)\n", dEight, dOne,
                dEight / dOne);

    // 1,024 rotations of one process: each line, cut to 1,024 units, passes the limit of 1 KiB.
    const unsigned long ulMaxSize = CQMXLogSettings::s_ulMaxLogFileSize;
    const unsigned long ulMaxNum = CQMXLogSettings::s_ulMaxLogFileNum;
    CQMXLogSettings::s_ulMaxLogFileSize = 1;
    const std::wstring longText(1022, L'r');
    const std::wstring longLine = longText + L"\r\n";
    CQMXDetailedLog rotatingRecord(LogError, longText.c_str(), 0, ErrorCode, nullptr, nullptr, nullptr, 0, false,
                                   false, OutputText, L"qmx_bench", temp.file(L"rotating.log").c_str());
    for (unsigned long ulMaxCopies : { 4ul, 16ul })
    {
        CQMXLogSettings::s_ulMaxLogFileNum = ulMaxCopies;
        const Measured rotations = measure(
            1, [&] {
                for (int i = 0; i < 1024; ++i)
                {
                    CQMXLoggingOutputText().output(rotatingRecord.record());
                }
            },
            [&] {
                for (int i = 0; i < 1024; ++i)
                {
                    bareRotation(temp.file(L"bare-rotating.log"), longLine, ulMaxCopies);
                }
            });
        std::printf("1,024 rotations with \"MaxLogFileNum\" %lu: %.2f s (the line appended and the copies "
                    "that can exist renamed: %.2f s, %.2fx)\n",
                    ulMaxCopies, rotations.dFigure, rotations.dFloor, rotations.ratio());
    }
    CQMXLogSettings::s_ulMaxLogFileSize = ulMaxSize;
    CQMXLogSettings::s_ulMaxLogFileNum = ulMaxNum;

    // Tracing on, as "DynamicLogging" 1 would set it, with ENTRY and EXIT filtered out.
    setLogValue(L"LogDetail", 0x001B);
    CQMXLogSettings::s_dynamicLoggingState = CQMXLogSettings::On;
    const Measured traced = measure(300, [&] { framed(++ulArg); }, [&] { bare(++ulArg); });
    std::printf("traced call, ENTRY and EXIT filtered out: %.1f us (the call untraced: %.3f us, %.0fx)\n",
                traced.dFigure * 1e6, traced.dFloor * 1e6, traced.ratio());
    // What each of its two records may cost at least: one test whether the switches changed.
    const qmx::CQMXKernelHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const Measured filtered = measure(300, [&] { framed(++ulArg); }, [&] { WaitForSingleObject(event.get(), 0); });
    std::printf("  per filtered record: %.1f us (one zero-timeout event test: %.1f us, %.2fx)\n",
                filtered.dFigure / 2 * 1e6, filtered.dFloor * 1e6, filtered.ratio() / 2);
    CQMXLogSettings::s_dynamicLoggingState = CQMXLogSettings::Off;
}
