// Runs the program's main dialog under the offscreen platform and lets a
// test act inside its modal loop, as an operator would.
#pragma once

#include "framework/Types.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

// Runs the main dialog modally as the application's main window; steps run
// inside its loop once it shows. Returns DoModal's result. A watchdog ends
// the dialog, and fails the test, when the steps leave it open for long.
INT_PTR RunMainDialog(const std::function<void(QWidget* window)>& steps);

// Runs fn from the innermost event loop that runs next, e.g. inside the
// message box that a click is about to show.
void Later(std::function<void()> fn);

// The control with the given id on the dialog window.
QWidget* Control(QWidget* window, int id);
// Types text into the edit field (or the combo box's edit) with the id.
void Type(QWidget* window, int id, const QString& text);
// A caption bar button of a framework window: "OK" or "Close".
QWidget* CaptionButton(QWidget* window, const char* name);

// The framework's message boxes now shown, oldest first.
std::vector<QWidget*> VisibleMessageBoxes();
QString MessageBoxText(QWidget* box);
// Dismisses a message box with its OK button.
void Dismiss(QWidget* box);
