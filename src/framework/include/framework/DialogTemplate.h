// A dialog template as data: the dialog and its controls in template order.
// Positions and sizes are in dialog units of the dialog's font.
#pragma once

#include "framework/Types.h"

#include <cstddef>

// Window and control styles the framework honours.
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_VSCROLL = 0x00200000;
inline constexpr DWORD WS_HSCROLL = 0x00100000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_GROUP = 0x00020000;
inline constexpr DWORD WS_TABSTOP = 0x00010000;
inline constexpr DWORD DS_SETFONT = 0x00000040;
inline constexpr DWORD DS_MODALFRAME = 0x00000080;
inline constexpr DWORD WS_EX_CAPTIONOKBTN = 0x80000000;
inline constexpr DWORD WS_EX_APPWINDOW = 0x00040000;

inline constexpr DWORD ES_MULTILINE = 0x0004;
inline constexpr DWORD ES_AUTOHSCROLL = 0x0080;
inline constexpr DWORD ES_READONLY = 0x0800;
inline constexpr DWORD ES_WANTRETURN = 0x1000;
inline constexpr DWORD CBS_DROPDOWN = 0x0002;
inline constexpr DWORD CBS_SORT = 0x0100;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;

enum class ControlClass { Static, Button, Edit, ComboBox };

struct DialogRect {
    int x, y, cx, cy;
};

struct DialogItem {
    ControlClass controlClass;
    int id;  // -1: no id
    LPCTSTR caption;
    DialogRect rect;
    DWORD style;
    DWORD exStyle;
};

struct DialogTemplate {
    LPCTSTR caption;
    DialogRect rect;
    LPCTSTR fontFace;
    int fontPointSize;
    DWORD style;
    DWORD exStyle;
    const DialogItem* items;
    std::size_t itemCount;
};
