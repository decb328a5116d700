// What a screen reader needs: every field named by the label beside it, and
// message boxes read as alerts.
#pragma once

#include "framework/DialogTemplate.h"

#include <QWidget>

#include <vector>

// Names each control without a caption of its own after the static text on
// its left whose middle is nearest its own; buttons keep their captions.
void NameFieldsByTheirLabels(const DialogTemplate& dialogTemplate, const std::vector<QWidget*>& controls);

// Makes the framework's message boxes report the alert role.
void InstallMessageBoxAccessibility();
