// The call frame's cost with tracing off, and the cost of one log record.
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

// The registry reads the filter and the text sink make for one record of a class.
void filterReads()
{
    CQMXLogSettings settings;
    unsigned long ulValue = 0;
    wchar_t szText[512];
    settings.readDword(L"Logging", ulValue);
    settings.readText(L"qmx_bench", szText, 260);
    settings.readDword(L"LogDetail", ulValue);
    settings.readText(L"AllowObjects", szText, 1024);
    settings.readText(L"ExcludeObjects", szText, 1024);
    settings.readText(L"TextOutput", szText, 256);
}

void bareAppend(const std::wstring& path, const std::wstring& line)
{
    HANDLE hFile = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD cbWritten = 0;
    WriteFile(hFile, line.c_str(), static_cast<DWORD>(line.size() * sizeof(wchar_t)), &cbWritten, nullptr);
    CloseHandle(hFile);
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

    const int kCalls = 2000000;
    unsigned long ulArg = 0;
    const double dBare = secondsPerCall(kCalls, [&] { bare(++ulArg); });
    const double dFramed = secondsPerCall(kCalls, [&] { framed(++ulArg); });
    std::printf("call frame, tracing off: %.1f ns per call (%.1f ns without the frame, %.2fx)\n",
                dFramed * 1e9, dBare * 1e9, dFramed / dBare);

    const int kRecords = 2000;
    const double dRecord = secondsPerCall(kRecords, [] {
        CQMXDetailedLog(LogError, L"benchmark record", 5, ErrorCode, L"CBench", L"write",
                        L"qmx_bench_diagnostics.cpp", 42, true, false, OutputText, nullptr, nullptr);
    });
    const std::wstring line = L"<Tue Dec 22 03:19:29 2026>: <ERROR> <qmx_bench> <CBench::write> "
                              L"\"benchmark record\" <Error: 0x00000005> <qmx_bench_diagnostics.cpp, 42> \r\n";
    const std::wstring barePath = temp.file(L"bare.log");
    const double dBareWrite = secondsPerCall(kRecords, [&] {
        filterReads();
        bareAppend(barePath, line);
    });
    std::printf("one log record: %.1f us (bare open/append/close plus the filter's registry reads: %.1f us, %.2fx)\n",
                dRecord * 1e6, dBareWrite * 1e6, dRecord / dBareWrite);
}
