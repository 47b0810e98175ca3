#include "qmx_bench.h"

int main()
{
    benchDiagnostics();
    benchStrings();
    benchBanner();
    benchPolicy();
    benchRegistryFile();
    benchEnumeration();
    return 0;
}
