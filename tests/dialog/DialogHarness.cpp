/*
 * Opens the main dialog in its own modal loop and queues the test's steps so that they run from
 * inside it. The helpers find controls by object name, which for a dialog control is its id in
 * decimal, set field texts, and collect and dismiss the message boxes on screen. A watchdog timer
 * runs in the same loop and ends a dialog that the steps leave open.
 */
#include "DialogHarness.h"

#include "DoWriterApp.h"
#include "DoWriterDlg.h"
#include "FrameWindow.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QLabel>
#include <QTest>
#include <QTimer>

namespace {

void DismissAllBoxes()
{
    for (QWidget* box : VisibleMessageBoxes())
        Dismiss(box);
}

}  // namespace

INT_PTR RunMainDialog(const std::function<void(QWidget* window)>& steps)
{
    CDoWriterDlg dlg;
    theApp.m_pMainWnd = &dlg;
    // Queued before DoModal, because that call returns only when the dialog has ended; the zero
    // timer fires once its loop runs.
    QTimer::singleShot(0, [&] {
        // Activation comes from the window system a moment after the show.
        EXPECT_TRUE(QTest::qWaitForWindowActive(dlg.m_hWnd, 2000)) << "the dialog did not become active";
        steps(dlg.m_hWnd);
    });

    bool timedOut = false;
    QTimer watchdog;
    watchdog.setInterval(10000);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        // Boxes go first: a step may be waiting inside one, and it must return before DoModal can.
        // The result -99 is neither IDOK nor IDCANCEL.
        timedOut = true;
        DismissAllBoxes();
        dlg.EndDialog(-99);
    });
    watchdog.start();
    const INT_PTR result = dlg.DoModal();
    EXPECT_FALSE(timedOut) << "the dialog was still open";
    EXPECT_EQ(theApp.m_pMainWnd, nullptr);
    return result;
}

void Later(std::function<void()> fn)
{
    QTimer::singleShot(0, std::move(fn));
}

QWidget* Control(QWidget* window, int id)
{
    QWidget* control = window->findChild<QWidget*>(QString::number(id));
    EXPECT_NE(control, nullptr) << "no control " << id;
    return control;
}

void Type(QWidget* window, int id, const QString& text)
{
    QWidget* control = Control(window, id);
    // setText replaces the whole text without key events; any other kind of control is left as it
    // is.
    if (auto* combo = qobject_cast<QComboBox*>(control))
        combo->lineEdit()->setText(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->setText(text);
}

QWidget* CaptionButton(QWidget* window, const char* name)
{
    return window->findChild<QWidget*>(QString::fromLatin1(name));
}

std::vector<QWidget*> VisibleMessageBoxes()
{
    std::vector<QWidget*> boxes;
    for (QWidget* widget : QApplication::allWidgets())
        if (widget->isWindow() && widget->isVisible() && widget->objectName() == QLatin1String("MessageBox"))
            boxes.push_back(widget);
    return boxes;
}

QString MessageBoxText(QWidget* box)
{
    const auto* text = box->findChild<QLabel*>(QStringLiteral("text"));
    return text != nullptr ? text->text() : QString();
}

void Dismiss(QWidget* box)
{
    for (auto* button : box->findChildren<QAbstractButton*>(QStringLiteral("OK")))
        if (button->isVisible())
            return button->click();
    ADD_FAILURE() << "message box without an OK button";
}
