#include "qmx_bench.h"

int main()
{
    benchDiagnostics();
    return 0;
}
