#include "qmx_bench.h"

int main()
{
    benchDiagnostics();
    benchStrings();
    return 0;
}
