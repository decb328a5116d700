/*
 * Builds a template's controls into one window and turns clicks, keys and the caption's buttons
 * into commands for the dialog object. A key press on a control comes in through eventFilter, one
 * on the window itself through keyPressEvent; both end in handleKey, which looks up a rule and
 * clicks, sends a command or moves the focus. The lists that addControl fills keep the template's
 * order, which is also the order Tab follows. runModal blocks until endModal stops its loop.
 */
#include "DialogWindow.h"

#include "Accessibility.h"
#include "Controls.h"
#include "DialogFont.h"
#include "Dispatch.h"
#include "KeyRules.h"
#include "TouchTyping.h"

#include "framework/CDialog.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

// Shift+Tab arrives as Backtab from a keyboard, as Tab with Shift from
// synthetic input; the rules know only Backtab.
int KeyOf(const QKeyEvent& event)
{
    if (event.key() == Qt::Key_Tab && (event.modifiers() & Qt::ShiftModifier) != 0)
        return Qt::Key_Backtab;
    return event.key();
}

}  // namespace

DialogWindow::DialogWindow(const DialogTemplate& dialogTemplate, CDialog& dialog)
    : HWND__(QString::fromUtf16(dialogTemplate.caption), (dialogTemplate.exStyle & WS_EX_CAPTIONOKBTN) != 0),
      m_dialog(dialog)
{
    InstallWindowAccessibility();
    const QFont font = DialogFont(QString::fromUtf16(dialogTemplate.fontFace), dialogTemplate.fontPointSize);
    setFont(font);
    const DialogUnits units(font);
    for (std::size_t i = 0; i < dialogTemplate.itemCount; ++i)
        addControl(dialogTemplate.items[i], CreateControl(dialogTemplate.items[i], units, client()));
    // Needs the finished loop above: m_all now holds one control per template item, in the same
    // order.
    NameFieldsByTheirLabels(dialogTemplate, m_all);
    setClientSize(units.toPixels(dialogTemplate.rect).size());
    if (TouchTyping::Wanted())
        new TouchTyping(*this, m_all);
}

void DialogWindow::addControl(const DialogItem& item, QWidget* control)
{
    m_all.push_back(control);
    // Items with a negative id cannot be found through control(); of two with the same id, the
    // later one is found.
    if (item.id >= 0)
        m_controls[item.id] = control;
    if ((item.style & WS_TABSTOP) != 0)
        m_tabStops.push_back(control);
    control->installEventFilter(this);
    // Keys delivered to a combo box's inner line edit are filtered too; controlOf leads from it
    // back to the combo box.
    if (auto* combo = qobject_cast<QComboBox*>(control); combo != nullptr && combo->lineEdit() != nullptr)
        combo->lineEdit()->installEventFilter(this);
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        connect(button, &QAbstractButton::clicked, this, [this, id = item.id] { sendCommand(id, BN_CLICKED); });
}

QWidget* DialogWindow::control(int nID) const
{
    const auto found = m_controls.find(nID);
    return found == m_controls.end() ? nullptr : found->second;
}

void DialogWindow::focusFirstTabStop()
{
    if (m_tabStops.empty())
        return;
    m_tabStops.front()->setFocus(Qt::TabFocusReason);
    SelectAllText(m_tabStops.front());
}

void DialogWindow::sendCommand(int nID, unsigned code)
{
    CallHandler([&] { m_dialog.OnCmdMsg(static_cast<UINT>(nID), code); });
}

void DialogWindow::runModal()
{
    QEventLoop loop;
    m_loop = &loop;
    loop.exec(QEventLoop::DialogExec);
    m_loop = nullptr;
}

void DialogWindow::endModal()
{
    // The window disappears at once, while runModal returns only when control is back in its loop;
    // with no loop running, hiding is all that happens.
    hide();
    // A message box's loop may run inside this one: this loop ends after it.
    if (m_loop != nullptr)
        m_loop->exit();
}

QWidget* DialogWindow::controlOf(QObject* object) const
{
    for (QObject* o = object; o != nullptr; o = o->parent())
        for (QWidget* control : m_all)
            if (o == control)
                return control;
    return nullptr;
}

bool DialogWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    QWidget* control = controlOf(watched);
    // True keeps the key from the control; false, when no rule fits, lets the control handle it.
    return control != nullptr && handleKey(control, KeyOf(*static_cast<QKeyEvent*>(event)));
}

void DialogWindow::keyPressEvent(QKeyEvent* event)
{
    // Keys that reach the window itself: no control has the focus.
    if (!handleKey(nullptr, KeyOf(*event)))
        HWND__::keyPressEvent(event);
}

bool DialogWindow::handleKey(QWidget* control, int key)
{
    const KeyRule* rule = FindKeyRule(key, IsPushButton(control) ? KeyTarget::PushButton : KeyTarget::OtherControl);
    if (rule == nullptr)
        return false;
    switch (rule->action) {
    case KeyAction::PressButton:
        // Only rules for KeyTarget::PushButton carry this action, so control is never null here.
        // The click reaches sendCommand through the connection made in addControl.
        static_cast<QAbstractButton*>(control)->click();
        break;
    case KeyAction::SendOk:
        sendCommand(IDOK, BN_CLICKED);
        break;
    case KeyAction::SendCancel:
        sendCommand(IDCANCEL, BN_CLICKED);
        break;
    case KeyAction::NextTabStop:
        moveFocus(control, 1);
        break;
    case KeyAction::PreviousTabStop:
        moveFocus(control, -1);
        break;
    }
    return true;
}

void DialogWindow::moveFocus(QWidget* from, int step)
{
    const auto count = static_cast<int>(m_tabStops.size());
    if (count == 0)
        return;
    // For a start outside the list: forward, -1 + 1 gives the first stop; backward, with 3 stops,
    // (0 - 1 + 3) % 3 gives 2, the last.
    int index = step > 0 ? -1 : 0;
    for (int i = 0; i < count; ++i)
        if (m_tabStops[static_cast<std::size_t>(i)] == from)
            index = i;
    // Wraps round, passing over hidden and disabled controls.
    for (int tried = 0; tried < count; ++tried) {
        // Adding count keeps the remainder from going negative. The last try is the starting stop
        // itself, so the loop ends even when no other stop can take the focus.
        index = (index + step + count) % count;
        QWidget* next = m_tabStops[static_cast<std::size_t>(index)];
        if (next->isVisibleTo(this) && next->isEnabled()) {
            next->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            SelectAllText(next);
            return;
        }
    }
}

void DialogWindow::captionOk()
{
    sendCommand(IDOK, BN_CLICKED);
}

void DialogWindow::captionClose()
{
    // The same command as Esc, so both ways of closing run the same handler.
    sendCommand(IDCANCEL, BN_CLICKED);
}
