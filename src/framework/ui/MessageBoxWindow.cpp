/*
 * Builds a message box with a single button and runs it until it is dismissed. The constructor
 * lays out and sizes the window, which exec then places, shows and keeps in a nested event loop.
 * The button, the keys and the caption's close all call done, which stores the result and quits
 * that loop, so that exec can hide the box and return.
 */
#include "MessageBoxWindow.h"

#include "Accessibility.h"
#include "Icon.h"

#include <QEventLoop>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

MessageBoxWindow::MessageBoxWindow(QWidget* owner, const QString& text, const QString& caption, UINT type)
    : HWND__(caption, false, owner != nullptr ? owner->window() : nullptr), m_text(text)
{
    setObjectName(QStringLiteral("MessageBox"));
    InstallWindowAccessibility();
    // A task bar shows the box with the application's icon.
    if (const HICON icon = LoadApplicationIcon())
        setWindowIcon(QIcon(QPixmap::fromImage(icon->image)));
    if (owner != nullptr)
        setWindowModality(Qt::WindowModal);

    auto* message = new QHBoxLayout;
    message->setSpacing(12);
    // Only the masked bits choose the icon; other flags in type do not disturb the comparison.
    if ((type & 0xF0) == MB_ICONEXCLAMATION) {
        auto* icon = new QLabel(client());
        icon->setObjectName(QStringLiteral("icon"));
        const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(size));
        message->addWidget(icon, 0, Qt::AlignTop);
    }
    auto* label = new QLabel(text, client());
    label->setObjectName(QStringLiteral("text"));
    // Keeps the label from reading markup in the text: "<b>" appears as typed.
    label->setTextFormat(Qt::PlainText);
    message->addWidget(label, 1);

    auto* ok = new QPushButton(QStringLiteral("OK"), client());
    ok->setObjectName(QStringLiteral("OK"));
    // Drawn as the default button, as on the platform; the box's own keys
    // decide what Enter does.
    ok->setDefault(true);
    ok->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, [this] { done(IDOK); });

    auto* layout = new QVBoxLayout(client());
    layout->setContentsMargins(14, 12, 14, 10);
    layout->setSpacing(12);
    layout->addLayout(message);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    ok->setFocus();
    // At least 160 pixels wide; the 0 leaves the height to the layout.
    setClientSize(layout->sizeHint().expandedTo(QSize(160, 0)));
}

int MessageBoxWindow::exec()
{
    if (parentWidget() != nullptr) {
        const QRect owner = parentWidget()->geometry();
        // Puts centre on centre: an 800 x 480 owner at 0, 0 and a 200 x 100 box give 399 - 99 =
        // 300 and 239 - 49 = 190.
        move(owner.center() - rect().center());
    } else {
        centreOnScreen();
    }
    showActive();
    QEventLoop loop;
    m_loop = &loop;
    loop.exec(QEventLoop::DialogExec);
    // The loop is a local, so the pointer must not outlive it; done then only stores its result.
    m_loop = nullptr;
    hide();
    return m_result;
}

void MessageBoxWindow::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        done(IDOK);
        break;
    default:
        HWND__::keyPressEvent(event);
    }
}

void MessageBoxWindow::done(int result)
{
    m_result = result;
    if (m_loop != nullptr)
        m_loop->quit();
}
