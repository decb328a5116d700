// The core services' message box.
#pragma once

#include "framework/Types.h"

// Shows a message box with text and caption and returns the command of the
// button that dismissed it. With no owner (hWnd null) nothing is disabled
// while it is up. uType holds the MB_ flags: the buttons and the icon.
int MessageBox(HWND hWnd, LPCTSTR lpText, LPCTSTR lpCaption, UINT uType);
