#include "qmx_bench.h"

int main()
{
    benchDiagnostics();
    benchStrings();
    benchBanner();
    benchPolicy();
    return 0;
}
