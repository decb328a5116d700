// The window of a message box: an optional icon, the text and an OK button,
// under the framework's own caption bar.
#pragma once

#include "FrameWindow.h"

class QEventLoop;

class MessageBoxWindow final : public HWND__ {
    Q_OBJECT

public:
    // With an owner the box stays above it and blocks it; without one it
    // blocks nothing.
    MessageBoxWindow(QWidget* owner, const QString& text, const QString& caption, UINT type);

    QString messageText() const { return m_text; }

    // Shows the box in front and runs a nested event loop until it is
    // dismissed. Returns the command of the button that dismissed it.
    int exec();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void captionClose() override { done(IDOK); }

private:
    void done(int result);

    QString m_text;
    QEventLoop* m_loop = nullptr;
    int m_result = IDOK;
};
