// Where there is no keyboard: a tap that puts the focus in a dialog's text
// field shows the input panel beside the dialog; the panel follows the
// focus through the text fields and hides once it leaves them. The keyboard
// alone never shows it.
#pragma once

#include <QObject>

#include <vector>

class InputPanel;
class QWidget;

class TouchTyping final : public QObject {
public:
    // Watches the taps on dialog, whose controls are given.
    TouchTyping(QWidget& dialog, const std::vector<QWidget*>& controls);

    // Whether this platform gets the panel: the framebuffer, where there is
    // no desktop's own on-screen keyboard to follow the focus.
    static bool Wanted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void afterTap(const QWidget* tapped);
    void focusMoved(QWidget* now);
    bool isTextField(const QWidget* widget) const;
    void place();

    QWidget& m_dialog;
    std::vector<QWidget*> m_controls;
    InputPanel* m_panel = nullptr;
};
