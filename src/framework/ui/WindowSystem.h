// What a window system is told about a framework window beyond what the
// toolkit tells it.
#pragma once

#include <QWidget>

// Called before the window is first shown. On X11 it gives the window its
// icon name in the older form as well, which the toolkit sets only in the
// newer one, and keeps an owned window off the task bar; elsewhere it does
// nothing.
void DescribeToWindowSystem(QWidget* window, bool owned);
