// What a screen reader needs: every field named by the label beside it, a
// dialog read as a dialog and message boxes read as alerts.
#pragma once

#include "framework/DialogTemplate.h"

#include <QWidget>

#include <vector>

// Names each control without a caption of its own after the static text on
// its left whose middle is nearest its own; buttons keep their captions.
void NameFieldsByTheirLabels(const DialogTemplate& dialogTemplate, const std::vector<QWidget*>& controls);

// Makes the framework's dialogs report the dialog role and its message
// boxes the alert role, each named by its title.
void InstallWindowAccessibility();
