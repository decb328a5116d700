// The window of a dialog: its controls, made from the template, the
// keyboard rules and the routing of commands to the dialog object.
#pragma once

#include "FrameWindow.h"

#include "framework/DialogTemplate.h"

#include <QEventLoop>

#include <map>
#include <vector>

class CDialog;

class DialogWindow final : public HWND__ {
    Q_OBJECT

public:
    DialogWindow(const DialogTemplate& dialogTemplate, CDialog& dialog);

    // The control with id nID, or null.
    QWidget* control(int nID) const;
    // Gives the focus to the first tab stop.
    void focusFirstTabStop();
    // Routes a command to the dialog's message map, so that nothing thrown
    // by a handler reaches the toolkit.
    void sendCommand(int nID, unsigned code);

    // Runs the modal loop until endModal.
    void runModal();
    void endModal();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void captionOk() override;
    void captionClose() override;

private:
    void addControl(const DialogItem& item, QWidget* control);
    bool handleKey(QWidget* control, int key);
    void moveFocus(QWidget* from, int step);
    QWidget* controlOf(QObject* object) const;

    CDialog& m_dialog;
    QEventLoop* m_loop = nullptr;
    std::map<int, QWidget*> m_controls;
    std::vector<QWidget*> m_tabStops;
    std::vector<QWidget*> m_all;
};
