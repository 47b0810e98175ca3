/*
 * Exits with 0 only if the guarded body ran and returned true.
 */
#include "qmx.h"

int main()
{
    return qmx::guarded(QMX_SITE(L"CConsumer", L"main"), false, [] { return true; }) ? 0 : 1;
}
