#include "qmx_test_log_file.h"

#include "qmx.h"

TEST_F(LoggingTest, Smoke)
{
    enableDetail(0x0FFF);
    CQMXLogException1(L"hello", L"C:\\src\\x.cpp", 12);
    auto lines = logLines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(L"<EXCEPTION_BAD> <" + testModuleName() + L"> \"hello\" <x.cpp, 12> ", lines[0]);
}
