#include "qmx_bench.h"

int main()
{
    benchDiagnostics();
    benchStrings();
    benchPolicy();
    benchRegistryFile();
    return 0;
}
