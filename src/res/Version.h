// The program's version: the version record carries it, and the build reads
// it from here for the package.
#pragma once

#define VERSION_MAJOR 1
#define VERSION_MINOR 0
#define VERSION_PATCH 0
#define VERSION_BUILD 1

#define VERSION_STRINGIZE(x) #x
#define VERSION_TEXT_OF(a, b, c, d) \
    u"" VERSION_STRINGIZE(a) "." VERSION_STRINGIZE(b) "." VERSION_STRINGIZE(c) "." VERSION_STRINGIZE(d)
#define VERSION_TEXT VERSION_TEXT_OF(VERSION_MAJOR, VERSION_MINOR, VERSION_PATCH, VERSION_BUILD)
