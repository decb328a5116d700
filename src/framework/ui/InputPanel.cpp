#include "InputPanel.h"

#include "FingerSize.h"

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>

namespace {

// A key of the panel: its label, the key it stands for and its text, its
// place in the grid and how many columns it spans. Key 0 is the hide key.
struct PanelKey {
    const char16_t* label;
    int key;
    const char16_t* text;
    int row;
    int column;
    int columns;
};

constexpr int hideKey = 0;

// Hexadecimal digits as on a calculator, the letters above them.
constexpr PanelKey panelKeys[] = {
    {u"A", Qt::Key_A, u"A", 0, 0, 1},       {u"B", Qt::Key_B, u"B", 0, 1, 1},
    {u"C", Qt::Key_C, u"C", 0, 2, 1},       {u"D", Qt::Key_D, u"D", 0, 3, 1},
    {u"7", Qt::Key_7, u"7", 1, 0, 1},       {u"8", Qt::Key_8, u"8", 1, 1, 1},
    {u"9", Qt::Key_9, u"9", 1, 2, 1},       {u"E", Qt::Key_E, u"E", 1, 3, 1},
    {u"4", Qt::Key_4, u"4", 2, 0, 1},       {u"5", Qt::Key_5, u"5", 2, 1, 1},
    {u"6", Qt::Key_6, u"6", 2, 2, 1},       {u"F", Qt::Key_F, u"F", 2, 3, 1},
    {u"1", Qt::Key_1, u"1", 3, 0, 1},       {u"2", Qt::Key_2, u"2", 3, 1, 1},
    {u"3", Qt::Key_3, u"3", 3, 2, 1},       {u"\u2190", Qt::Key_Backspace, u"", 3, 3, 1},
    {u"0", Qt::Key_0, u"0", 4, 0, 1},       {u"Next", Qt::Key_Tab, u"\t", 4, 1, 2},
    {u"Hide", hideKey, u"", 4, 3, 1},
};

constexpr int spacing = 2;
constexpr int margin = 4;

}  // namespace

InputPanel::InputPanel(QWidget* dialog)
    : QWidget(dialog, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("InputPanel"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    auto* grid = new QGridLayout(this);
    grid->setSpacing(spacing);
    grid->setContentsMargins(margin, margin, margin, margin);
    const int size = FingerPixels(dialog->screen());
    for (const PanelKey& key : panelKeys) {
        auto* button = new QPushButton(QString::fromUtf16(key.label), this);
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoDefault(false);
        button->setFixedSize(size * key.columns + spacing * (key.columns - 1), size);
        grid->addWidget(button, key.row, key.column, 1, key.columns);
        if (key.key == hideKey)
            connect(button, &QPushButton::clicked, this, &InputPanel::hideWanted);
        else
            connect(button, &QPushButton::clicked, this,
                    [this, code = key.key, text = QString::fromUtf16(key.text)] { press(code, text); });
    }
    setFixedSize(grid->sizeHint());
}

void InputPanel::paintEvent(QPaintEvent*)
{
    // A frame as the framework's windows have, so that the panel stands
    // apart from a dialog it lies on.
    QPainter painter(this);
    painter.setPen(palette().shadow().color());
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void InputPanel::press(int key, const QString& text)
{
    // Sent to the focused control and through every filter on the way, as
    // the toolkit sends a key from the keyboard: the dialog's keys first.
    QWidget* target = QApplication::focusWidget();
    if (target == nullptr)
        return;
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &down);
    // The press may have moved the focus: the release goes where it is now.
    if (QWidget* now = QApplication::focusWidget()) {
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(now, &up);
    }
}
