// The controls of a dialog template as Qt widgets, and their texts.
#pragma once

#include "DialogUnits.h"

#include "framework/DialogTemplate.h"

#include <QString>
#include <QWidget>

// Creates the control of item on parent, placed and styled as the template
// says.
QWidget* CreateControl(const DialogItem& item, const DialogUnits& units, QWidget* parent);

// A control's window text. A multi-line edit's lines end in CR LF.
QString ControlText(const QWidget* control);
void SetControlText(QWidget* control, const QString& text);

// Adds an entry to a combo box's list, sorted when the box sorts. Returns
// false when the control has no list.
bool AddListString(QWidget* control, const QString& text);

bool IsPushButton(const QWidget* control);

// Selects the whole text of an edit control, as the dialog does when it
// gives one the focus; other controls are left alone.
void SelectAllText(QWidget* control);
