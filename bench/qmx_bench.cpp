#include "qmx_bench.h"

int main()
{
    benchDiagnostics();
    benchStrings();
    benchPolicy();
    return 0;
}
