// The dialog's keyboard rules, as a table: what a key does, by the kind of
// control that has the focus.
#pragma once

enum class KeyTarget { PushButton, OtherControl };

enum class KeyAction { PressButton, SendOk, SendCancel, NextTabStop, PreviousTabStop };

struct KeyRule {
    int key;  // a Qt::Key
    KeyTarget target;
    KeyAction action;
};

// The rule for key on a control of the given kind, or null: the control
// handles the key itself.
const KeyRule* FindKeyRule(int key, KeyTarget target);
