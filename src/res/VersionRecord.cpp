/*
 * Fills the version record from the four numbers in Version.h, used both as numbers and as text,
 * so that the two forms agree.
 */
#include "ProgramResources.h"
#include "Version.h"

#include <iterator>

namespace {

constexpr VersionString versionStrings[] = {
    {u"CompanyName", u"Kovra"},
    {u"FileDescription", u"kovra_do digital output writer"},
    {u"FileVersion", VERSION_TEXT},
    {u"InternalName", u"kovra_do.exe"},
    {u"LegalCopyright", u"Copyright (C) 2026 Kovra"},
    {u"OriginalFilename", u"kovra_do.exe"},
    {u"ProductName", u"kovra_do"},
    {u"ProductVersion", VERSION_TEXT},
};

}  // namespace

// US English (0x0409) in Windows Latin-1 (code page 1252, 0x04E4).
constinit const VersionRecord versionRecord = {
    {VERSION_MAJOR, VERSION_MINOR, VERSION_PATCH, VERSION_BUILD},
    {VERSION_MAJOR, VERSION_MINOR, VERSION_PATCH, VERSION_BUILD},
    VFT_APP, u"040904e4", 0x0409, 1252,
    versionStrings, std::size(versionStrings),
};
