#pragma once

// The version of the library, the window layer, the banner DLL and the tools: the one
// place it is written. The build reads it from here for the packages and the version
// resources.
#define QMX_VERSION_MAJOR 1
#define QMX_VERSION_MINOR 0
#define QMX_VERSION_PATCH 0

#define QMX_VERSION_STRINGIZE_(x) #x
#define QMX_VERSION_STRINGIZE(x) QMX_VERSION_STRINGIZE_(x)
// "1.0.0"
#define QMX_VERSION_TEXT                                                                     \
    QMX_VERSION_STRINGIZE(QMX_VERSION_MAJOR) "." QMX_VERSION_STRINGIZE(QMX_VERSION_MINOR) "." \
        QMX_VERSION_STRINGIZE(QMX_VERSION_PATCH)
