// The entry point of every test program: crashes fail their test case at once.
#include "qmx_test_crash_filter.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    installCrashFilter();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
