// The fixture of the desktop tests: the real program on a desktop of the
// test's own, found and read through the X server.
#pragma once

#include "DesktopSession.h"

#include <gtest/gtest.h>

namespace desktop {

// A strip of a window's caption that shows only its background, in screen
// coordinates.
Rect CaptionStrip(const Rect& window);

class DesktopTest : public testing::Test {
protected:
    void TearDown() override;

    // Starts the desktop; a failure to start is fatal for the test.
    void StartDesktop(int screenWidth, int screenHeight, bool accessibility);
    // Starts program (an absolute path) and waits until its dialog is
    // shown and drawn as active; the dialog's window ends up in m_dialog,
    // the colour of its caption in m_activeCaption.
    void StartProgram(const std::string& program, const std::vector<faults::EnvChange>& extra = {});
    // Waits for a window of the program other than the dialog.
    xcb_window_t WaitForBox();
    // Makes box the active window and dismisses it with Enter; the dialog
    // is active again.
    void DismissBox(xcb_window_t box);
    // Ends the dialog with Esc and expects the program to exit cleanly.
    void CloseDialog();
    // Waits for the program to end and expects a clean exit.
    void ExpectExit();

    // The commonest colour of the window's caption.
    std::uint32_t CaptionColour(xcb_window_t window);
    // Whether a is above b in the window manager's stacking order.
    bool Above(xcb_window_t a, xcb_window_t b);

    Session m_session;
    pid_t m_pid = -1;
    xcb_window_t m_dialog = 0;
    std::uint32_t m_activeCaption = 0;
};

}  // namespace desktop
