// A recording double of the core services' message box: logs the call in
// CallLog and returns IDOK at once, as if the operator dismissed it.
#include "CallLog.h"
#include "Utf.h"

#include "framework/MessageBox.h"

#include <cstdio>

int MessageBox(HWND hWnd, LPCTSTR lpText, LPCTSTR lpCaption, UINT uType)
{
    char flags[16];
    std::snprintf(flags, sizeof flags, "0x%x", uType);
    CallLog::Add(std::string("MessageBox owner=") + (hWnd ? "window" : "none") + " \"" + ToUtf8(lpText) +
                 "\" \"" + ToUtf8(lpCaption) + "\" " + flags);
    return IDOK;
}
