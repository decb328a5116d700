// Basic types and constants of the framework layer, in the platform's names.
#pragma once

#include <cstdint>

using BOOL = int;
using UINT = unsigned int;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using INT_PTR = std::intptr_t;

// The user interface works in UTF-16.
using TCHAR = char16_t;
using LPTSTR = TCHAR*;
using LPCTSTR = const TCHAR*;

#define _T(text) u##text

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

// Opaque handles: a window and an icon.
using HWND = struct HWND__*;
using HICON = struct HICON__*;

// Message box styles.
inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_ICONEXCLAMATION = 0x00000030;

// Command ids of the standard dialog commands.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
