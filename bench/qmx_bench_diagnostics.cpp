// The diagnostics against what a program would pay without them: the call frame against
// the bare body, a written record against appending its line with no registry reads, a
// traced call whose records are filtered out against the same call untraced.
#include "qmx_bench.h"

#include "qmx_test_log_file.h"

#include "qmx.h"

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

void bareAppend(const std::wstring& path, const std::wstring& line)
{
    const qmx::CQMXFileHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                               nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD cbWritten = 0;
    WriteFile(file.get(), line.c_str(), static_cast<DWORD>(line.size() * sizeof(wchar_t)), &cbWritten, nullptr);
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
    std::printf("one log record written: %.1f us (bare open/append/close of the line: %.1f us, %.2fx)\n",
                record.dFigure * 1e6, record.dFloor * 1e6, record.ratio());
    // The same line through the text sink alone, its target given: what the record costs
    // beyond its filter.
    CQMXDetailedLog sinkRecord(LogError, L"benchmark record", 5, ErrorCode, L"CBench", L"write",
                               L"qmx_bench_diagnostics.cpp", 42, false, false, OutputText, L"qmx_bench",
                               temp.file(L"sink.log").c_str());
    const Measured sink = measure(
        300, [&] { CQMXLoggingOutputText().output(sinkRecord.record()); }, [&] { bareAppend(barePath, line); });
    std::printf("  of which the text sink: %.1f us (%.2fx the bare append)\n", sink.dFigure * 1e6, sink.ratio());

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
