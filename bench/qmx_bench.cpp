/*
 * Runs the benchmark groups picked on the command line, in table order whatever the order of the
 * arguments. The exit code is 0 once a group has run and 2 if none did.
 */
#include "qmx_bench.h"

#include <cstring>

// qmx_bench.exe [group...]: every group's figures, or only those of the groups named
// (diagnostics, strings, banner, policy, registry-file, enumeration).
int main(int argc, char** argv)
{
    const struct
    {
        const char* szName;
        void (*pfnBench)();
    } groups[] = {
        { "diagnostics", benchDiagnostics }, { "strings", benchStrings },
        { "banner", benchBanner },           { "policy", benchPolicy },
        { "registry-file", benchRegistryFile }, { "enumeration", benchEnumeration },
    };
    int iRun = 0;
    for (const auto& group : groups)
    {
        bool bNamed = argc == 1;
        for (int i = 1; i < argc; ++i)
        {
            // The match is exact and case-sensitive, and a group named twice still runs once.
            bNamed = bNamed || std::strcmp(argv[i], group.szName) == 0;
        }
        if (bNamed)
        {
            group.pfnBench();
            ++iRun;
        }
    }
    // Without arguments every group runs, so only unmatched names lead here.
    if (iRun == 0)
    {
        std::fprintf(stderr, "qmx_bench: no group named; the groups are diagnostics, strings, banner, policy, "
                             "registry-file, enumeration\n");
        return 2;
    }
    return 0;
}
