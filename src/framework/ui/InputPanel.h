// The input panel of a touch screen: the keys of hexadecimal numbers, a
// key to the next field and one that hides the panel. It never takes the
// focus; each key reaches the focused control as the key press it stands
// for.
#pragma once

#include <QWidget>

class InputPanel final : public QWidget {
    Q_OBJECT

public:
    // Owned by the dialog window, above it; a box that blocks the dialog
    // blocks the panel too.
    explicit InputPanel(QWidget* dialog);

signals:
    // The hide key was pressed.
    void hideWanted();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void press(int key, const QString& text);
};
