/*
 * Runs small bodies through qmx::traced, qmx::compared and qmx::frame and compares the log with
 * the lines each call should leave: ENTRY before the body, a record for a failure, EXIT with the
 * outcome after it. enableDetail selects the kinds of lines, and its second argument switches on
 * dynamic logging. Some bodies change the log settings while they run, which shows whether the
 * frame looks at them on entry or on exit.
 */
#include "qmx_test_log_file.h"

#include "qmx.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>

namespace
{
// A class of the library's kind: each method runs in the call frame.
class CSample
{
public:
    // A fixed line number lets tests compare whole lines. run also passes a full path, of which
    // the log shows just sample.cpp.
    static const unsigned long kRunLine;

    bool run(bool bOutcome)
    {
        return qmx::traced(CQMXCallSite{ L"CSample", L"run", L"C:\\src\\sample.cpp", kRunLine }, false,
                           [&] { return bOutcome; });
    }
    // A false result here means that the operands differ, not that the method failed, and the EXIT
    // line words it differently.
    bool equals(int a, int b)
    {
        return qmx::compared(QMX_SITE(L"CSample", L"operator=="), false, [&] { return a == b; });
    }
    bool product()
    {
        return qmx::frame<qmx::ProductTraced>(QMX_SITE(L"CZPKSample", L"product"), false,
                                              [&] { return true; });
    }
    // Gives 1 when body returns and -1 when it throws, because the frame catches the exception and
    // returns the failure result.
    template <typename Body>
    int failing(Body&& body)
    {
        return qmx::traced(CQMXCallSite{ L"CSample", L"failing", L"sample.cpp", 20 }, -1, [&] {
            body();
            return 1;
        });
    }
};

const unsigned long CSample::kRunLine = 10;

std::wstring prefix(const wchar_t* szType)
{
    return L"<" + std::wstring(szType) + L"> <" + testModuleName() + L"> ";
}
}

class CallFrameTest : public LoggingTest
{
};

TEST_F(CallFrameTest, TracedMethodWritesEntryAndExitWithItsOutcome)
{
    enableDetail(0x0300, true);
    CSample sample;
    EXPECT_TRUE(sample.run(true));
    EXPECT_FALSE(sample.run(false));
    EXPECT_EQ((std::vector<std::wstring>{
                  prefix(L"ENTRY") + L"<CSample::run> <sample.cpp, 10> ",
                  prefix(L"EXIT") + L"<CSample::run> <Passed> <sample.cpp, 10> ",
                  prefix(L"ENTRY") + L"<CSample::run> <sample.cpp, 10> ",
                  prefix(L"EXIT") + L"<CSample::run> <Failed> <sample.cpp, 10> ",
              }),
              logLines());
    // The first traced call reads the setting and stores it as On.
    EXPECT_EQ(CQMXLogSettings::On, CQMXLogSettings::s_dynamicLoggingState);
}

// The first traced calls of a process, made by many threads at once: every one of them
// is traced, none finds the tracing state half set.
TEST_F(CallFrameTest, FirstTracedCallsOfManyThreadsAtOnceAreAllTraced)
{
    enableDetail(0x0300, true);
    const int kThreads = 16;
    // Holds the threads back until all of them exist, so that their first traced calls overlap.
    // Without it early threads could finish before later ones start.
    std::atomic<bool> bGo{ false };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
    {
        threads.emplace_back([&bGo] {
            while (!bGo)
            {
                Sleep(0);
            }
            CSample().run(true);
        });
    }
    bGo = true;
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    std::vector<std::wstring> lines = logLines();
    // The threads' lines mix in no fixed order. Sorting puts the 16 ENTRY lines before the 16 EXIT
    // lines, since N comes before X.
    std::sort(lines.begin(), lines.end());
    std::vector<std::wstring> expected(kThreads, prefix(L"ENTRY") + L"<CSample::run> <sample.cpp, 10> ");
    expected.resize(2 * kThreads, prefix(L"EXIT") + L"<CSample::run> <Passed> <sample.cpp, 10> ");
    EXPECT_EQ(expected, lines);
    EXPECT_EQ(CQMXLogSettings::On, CQMXLogSettings::s_dynamicLoggingState);
}

TEST_F(CallFrameTest, ComparisonExitCarriesALogicalResult)
{
    enableDetail(0x0200, true);
    CSample sample;
    EXPECT_TRUE(sample.equals(1, 1));
    EXPECT_FALSE(sample.equals(1, 2));
    const std::vector<std::wstring> lines = logLines();
    ASSERT_EQ(2u, lines.size());
    // QMX_SITE supplies the real line number of this file, so the text is compared up to that
    // number.
    EXPECT_EQ(0u, lines[0].find(prefix(L"EXIT") + L"<CSample::operator==> <Passed> <qmx_call_frame_test.cpp, "));
    EXPECT_EQ(0u, lines[1].find(prefix(L"EXIT") + L"<CSample::operator==> <Failed Logical Result> "));
}

TEST_F(CallFrameTest, NoTraceWithoutDynamicLoggingButFailuresAreLogged)
{
    enableDetail(0x0FFF);
    CSample sample;
    EXPECT_TRUE(sample.run(true));
    EXPECT_EQ(-1, sample.failing([] { throw CQMXIndexOutOfBoundsException(QMX_HERE, 1, true, false); }));
    const std::vector<std::wstring> lines = logLines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(0u, lines[0].find(prefix(L"EXCEPTION_BAD") + L"\"Index out of array bounds\" <qmx_call_frame_test.cpp, "));
    // Off, not NotRead: run did look at the setting, found no dynamic logging and wrote neither
    // ENTRY nor EXIT.
    EXPECT_EQ(CQMXLogSettings::Off, CQMXLogSettings::s_dynamicLoggingState);
}

TEST_F(CallFrameTest, ProductClassesAreTracedWheneverLoggingIsOn)
{
    enableDetail(0x0300);
    EXPECT_TRUE(CSample().product());
    const std::vector<std::wstring> lines = logLines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(0u, lines[0].find(prefix(L"ENTRY") + L"<CZPKSample::product> "));
    EXPECT_EQ(0u, lines[1].find(prefix(L"EXIT") + L"<CZPKSample::product> <Passed> "));
    // A product frame is traced without asking for the dynamic setting, so the setting is still
    // unread.
    EXPECT_EQ(CQMXLogSettings::NotRead, CQMXLogSettings::s_dynamicLoggingState);
}

TEST_F(CallFrameTest, FailedMethodReturnsItsFailureResultAndExitsFailed)
{
    enableDetail(0x0302, true);
    CSample sample;
    EXPECT_EQ(-1, sample.failing([] { throw CQMXBadArgException(L"ulOffset", L"too large", QMX_HERE, 1, true, false); }));
    EXPECT_EQ(1, sample.failing([] {}));
    const std::vector<std::wstring> lines = logLines();
    // The failing call leaves ENTRY, the exception record and EXIT, in that order; the second call
    // adds ENTRY and EXIT.
    ASSERT_EQ(5u, lines.size());
    EXPECT_EQ(prefix(L"ENTRY") + L"<CSample::failing> <sample.cpp, 20> ", lines[0]);
    EXPECT_EQ(0u, lines[1].find(prefix(L"EXCEPTION_BAD") + L"\"A bad argument was provided ( ulOffset ). too large\" "));
    EXPECT_EQ(prefix(L"EXIT") + L"<CSample::failing> <Failed> <sample.cpp, 20> ", lines[2]);
    EXPECT_EQ(prefix(L"EXIT") + L"<CSample::failing> <Passed> <sample.cpp, 20> ", lines[4]);
}

// A result that carries its own outcome: the failure result when the body throws (even
// where the body would have returned another value after the throw), and the body's
// outcome on the EXIT line otherwise.
TEST_F(CallFrameTest, ResultWithItsOwnOutcome)
{
    enableDetail(0x0200, true);
    using Result = qmx::CQMXOutcome<unsigned long>;
    const auto locate = [](unsigned long ulIndex) {
        return qmx::traced(CQMXCallSite{ L"CSample", L"locate", L"sample.cpp", 30 }, Result{ 1, false }, [&] {
            if (ulIndex > 2)
            {
                throw CQMXIndexOutOfBoundsException(QMX_HERE, 1, false, false);
            }
            return Result{ 16, ulIndex != 0 };
        });
    };
    // The loop passes 0, 2 and 4. Index 0 returns 16 marked as failed, index 2 returns 16 marked
    // as passed, and index 4 is above 2, so it throws and gives the failure result. The EXIT line
    // follows bPassed, not the value.
    const Result kExpected[] = { { 16, false }, { 16, true }, { 1, false } };
    for (unsigned long i = 0; i < 3; ++i)
    {
        const Result result = locate(i * 2);
        EXPECT_EQ(kExpected[i].value, result.value) << i;
        EXPECT_EQ(kExpected[i].bPassed, result.bPassed) << i;
    }
    EXPECT_EQ((std::vector<std::wstring>{ prefix(L"EXIT") + L"<CSample::locate> <Failed> <sample.cpp, 30> ",
                                          prefix(L"EXIT") + L"<CSample::locate> <Passed> <sample.cpp, 30> ",
                                          prefix(L"EXIT") + L"<CSample::locate> <Failed> <sample.cpp, 30> " }),
              logLines());
}

TEST_F(CallFrameTest, RecordIsWrittenAgainOnlyWhenItsFirstWriteFailed)
{
    CSample sample;
    sample.failing([] { throw CQMXLogException1(L"once", L"sample.cpp", 1); });
    sample.failing([this] {
        // The exception writes its record when it is built. With no output set that write fails,
        // and since the output is back before the throw, the frame can write the record on
        // catching it. In the call above the first write worked, so no second one follows.
        deleteLogValue(L"TextOutput");
        CQMXLogException1 unwritten(L"late", L"sample.cpp", 2);
        setLogValue(L"TextOutput", m_logPath);
        throw unwritten;
    });
    EXPECT_EQ((std::vector<std::wstring>{ prefix(L"EXCEPTION_BAD") + L"\"once\" <sample.cpp, 1> ",
                                          prefix(L"EXCEPTION_BAD") + L"\"late\" <sample.cpp, 2> " }),
              logLines());
}

TEST_F(CallFrameTest, UnknownExceptionIsLoggedWithTheLastError)
{
    struct Case
    {
        unsigned uKind;
        DWORD dwLastError;
        int iErrno;
        const wchar_t* szErrorPart;
    };
    // Guarded reports the last error, 5 in the first row, and leaves the part out when it is 0,
    // even with errno set. With UsesErrno the value comes from errno instead: EINVAL is 22, or
    // 0x16.
    const Case kCases[] = {
        { qmx::Guarded, ERROR_ACCESS_DENIED, 0, L"<Error: 0x00000005> " },
        { qmx::Guarded, 0, EINVAL, L"" },
        { qmx::Guarded | qmx::UsesErrno, ERROR_ACCESS_DENIED, EINVAL, L"<Error: 0x00000016> " },
    };
    for (const Case& c : kCases)
    {
        auto body = [&] {
            errno = c.iErrno;
            SetLastError(c.dwLastError);
            throw 42;
            // Not reached, but it gives the lambda the result type bool; without it the body would
            // return nothing.
            return true;
        };
        const CQMXCallSite site{ L"CSample", L"unknown", L"sample.cpp", 30 };
        const bool bResult = c.uKind == qmx::Guarded ? qmx::frame<qmx::Guarded>(site, false, body)
                                                     : qmx::frame<qmx::Guarded | qmx::UsesErrno>(site, false, body);
        EXPECT_FALSE(bResult);
    }
    const std::vector<std::wstring> lines = logLines();
    ASSERT_EQ(std::size(kCases), lines.size());
    for (size_t i = 0; i < lines.size(); ++i)
    {
        EXPECT_EQ(prefix(L"EXCEPTION_BAD") + L"\"An unhandled exception occurred\" " +
                      kCases[i].szErrorPart + L"<sample.cpp, 30> ",
                  lines[i]);
    }
}

TEST_F(CallFrameTest, CopyAndInitFailuresAppearTwice)
{
    CSample sample;
    // These kinds are written when built and again by the frame, unlike the exceptions in
    // RecordIsWrittenAgainOnlyWhenItsFirstWriteFailed. Error number 0 leaves out the error part;
    // ERANGE is 34, or 0x22.
    sample.failing([] { throw CQMXMemoryCopyException(0, L"qmx_buffer.h", 5, true); });
    sample.failing([] { throw CQMXMemoryCopyException(ERANGE, L"qmx_buffer.h", 6, true); });
    sample.failing([] { throw CQMXBufferInitException(L"qmx_buffer.h", 7, true); });
    const std::wstring copy = prefix(L"EXCEPTION_BAD") + L"\"memcpy() function failed\" ";
    const std::wstring init = prefix(L"EXCEPTION_BAD") + L"\"Unable to initialize CQMXBuffer\" <qmx_buffer.h, 7> ";
    EXPECT_EQ((std::vector<std::wstring>{ copy + L"<qmx_buffer.h, 5> ", copy + L"<qmx_buffer.h, 5> ",
                                          copy + L"<Error: 0x00000022> <qmx_buffer.h, 6> ",
                                          copy + L"<Error: 0x00000022> <qmx_buffer.h, 6> ",
                                          init, init }),
              logLines());
}

TEST_F(CallFrameTest, LoggingSwitchedOffStopsTheExitLine)
{
    enableDetail(0x0300, true);
    CSample sample;
    // Logging is on at entry and off before the exit, so the ENTRY line stands alone.
    sample.failing([] { setLogValue(L"Logging", 0); });
    ASSERT_EQ(1u, logLines().size());
    EXPECT_EQ(0u, logLines()[0].find(prefix(L"ENTRY")));
}

TEST_F(CallFrameTest, NoEntryRecordMeansNoExitLine)
{
    enableDetail(0x0300, true);
    setLogValue(L"Logging", 0);
    CSample sample;
    // The reverse case: logging comes on too late for an EXIT line. What counts is whether logging
    // was on at entry, since ComparisonExitCarriesALogicalResult gets EXIT lines without ENTRY
    // lines.
    sample.failing([] { setLogValue(L"Logging", 1); });
    EXPECT_TRUE(logLines().empty());
}

TEST_F(CallFrameTest, BodyWithoutResultReportsWhetherItCompleted)
{
    enableDetail(0x0202, true);
    int iCalls = 0;
    EXPECT_TRUE(qmx::traced(QMX_SITE(L"CSample", L"clear"), [&] { ++iCalls; }));
    // Without a failure result to pass, traced returns true if the body completed and false if it
    // threw.
    EXPECT_FALSE(qmx::traced(QMX_SITE(L"CSample", L"clear"), [&] { throw 1; }));
    EXPECT_EQ(1, iCalls);
    const std::vector<std::wstring> lines = logLines();
    ASSERT_EQ(3u, lines.size());
    EXPECT_NE(std::wstring::npos, lines[0].find(L"<CSample::clear> <Passed> "));
    EXPECT_NE(std::wstring::npos, lines[2].find(L"<CSample::clear> <Failed> "));
}

TEST_F(CallFrameTest, OneCatchAllFollowsEveryFailureWithTheUnhandledRecord)
{
    const CQMXCallSite site{ L"CSample", L"edit", L"sample.cpp", 40 };
    SetLastError(0);
    EXPECT_FALSE(qmx::frame<qmx::CatchAllOnly>(site, false, [] {
        throw CQMXBadArgException(L"ulPos", L"position is out of string bounds", L"sample.cpp", 41, 1, true, false);
        return true;
    }));
    // A record that was not written is not written by the catch-all either.
    deleteLogValue(L"TextOutput");
    EXPECT_FALSE(qmx::frame<qmx::CatchAllOnly>(site, false, [this] {
        CQMXLogException1 unwritten(L"late", L"sample.cpp", 42);
        setLogValue(L"TextOutput", m_logPath);
        // setLogValue may change the last error, and a nonzero one would add an error part to the
        // unhandled record.
        SetLastError(0);
        throw unwritten;
        return true;
    }));
    const std::wstring unhandled = prefix(L"EXCEPTION_BAD") + L"\"An unhandled exception occurred\" <sample.cpp, 40> ";
    EXPECT_EQ((std::vector<std::wstring>{
                  prefix(L"EXCEPTION_BAD") + L"\"A bad argument was provided ( ulPos ). position is out of string bounds\" <sample.cpp, 41> ",
                  unhandled, unhandled }),
              logLines());
}
