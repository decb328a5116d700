#include "KeyRules.h"

#include <Qt>

namespace {

// No push button is ever the default: Enter presses only the focused button,
// and everywhere else it is the dialog's OK. Esc is Cancel everywhere, the
// multi-line box included; Tab moves through the tab stops from every
// control. Space is left to the buttons themselves.
const KeyRule keyRules[] = {
    {Qt::Key_Return, KeyTarget::PushButton, KeyAction::PressButton},
    {Qt::Key_Enter, KeyTarget::PushButton, KeyAction::PressButton},
    {Qt::Key_Return, KeyTarget::OtherControl, KeyAction::SendOk},
    {Qt::Key_Enter, KeyTarget::OtherControl, KeyAction::SendOk},
    {Qt::Key_Escape, KeyTarget::PushButton, KeyAction::SendCancel},
    {Qt::Key_Escape, KeyTarget::OtherControl, KeyAction::SendCancel},
    {Qt::Key_Tab, KeyTarget::PushButton, KeyAction::NextTabStop},
    {Qt::Key_Tab, KeyTarget::OtherControl, KeyAction::NextTabStop},
    {Qt::Key_Backtab, KeyTarget::PushButton, KeyAction::PreviousTabStop},
    {Qt::Key_Backtab, KeyTarget::OtherControl, KeyAction::PreviousTabStop},
};

}  // namespace

const KeyRule* FindKeyRule(int key, KeyTarget target)
{
    for (const KeyRule& rule : keyRules)
        if (rule.key == key && rule.target == target)
            return &rule;
    return nullptr;
}
