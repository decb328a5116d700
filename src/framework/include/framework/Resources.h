// The executable's resources and their lookup.
//
// The program defines its resources once, as the table afxResources; the
// framework finds them there by type and id, as the platform finds the
// resources linked into a module.
#pragma once

#include "framework/Types.h"

#include <cstddef>

// Resource types.
inline constexpr int RT_DIALOG = 5;       // a DialogTemplate
inline constexpr int RT_GROUP_ICON = 14;  // an icon file: directory and images, as bytes
inline constexpr int RT_VERSION = 16;     // a VersionRecord
inline constexpr int RT_DLGINIT = 240;    // dialog initialisation data, as bytes

struct ResourceEntry {
    int type;
    int id;
    const void* data;
    std::size_t size;
};

// The program's resource table, ending with an entry whose data is null.
extern const ResourceEntry afxResources[];

// The resource of the given type and id, or null.
const ResourceEntry* FindResource(int type, int id);

struct VersionString {
    LPCTSTR name;
    LPCTSTR value;
};

// The fixed part, string table and translation entry of a version record.
struct VersionRecord {
    WORD fileVersion[4];
    WORD productVersion[4];
    DWORD fileType;               // VFT_APP for an application
    LPCTSTR stringTable;          // e.g. u"040904e4": language and code page in hex
    WORD language;                // translation entry: language id
    WORD codePage;                // translation entry: code page
    const VersionString* strings;
    std::size_t stringCount;
};

inline constexpr DWORD VFT_APP = 1;

// The value of a version string, e.g. u"FileVersion", in the program's
// version record (resource 1), or null.
LPCTSTR GetVersionString(LPCTSTR name);
