// A top-level window of the framework. It draws its own frame and caption
// bar, so that it looks the same on every platform plugin, with or without
// a window manager. A window handle (HWND) points at one.
#pragma once

#include "framework/Types.h"

#include <QWidget>

class CaptionBar;

struct HWND__ : public QWidget {
    Q_OBJECT

public:
    // A window with a parent is owned by it: it stays above its owner and
    // has no task bar entry of its own.
    HWND__(const QString& title, bool captionOkButton, QWidget* parent = nullptr);

    // Makes the window owned by owner, or by nothing.
    void setOwner(QWidget* owner);

    // The area below the caption, where the controls go.
    QWidget* client() const { return m_client; }
    void setClientSize(QSize size);
    // Height of the caption bar plus the frame, above the client area.
    int captionHeight() const;

    // Moves the window so that it is centred on its screen.
    void centreOnScreen();
    // Shows, raises and activates the window, also where no window manager
    // would activate it.
    void showActive();

protected:
    virtual void captionOk() {}
    virtual void captionClose() {}

    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    CaptionBar* m_caption;
    QWidget* m_client;
};

// The width of the frame drawn round the window.
inline constexpr int frameWidth = 2;
