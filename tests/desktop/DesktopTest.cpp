#include "DesktopTest.h"

#include <algorithm>

#include <sys/wait.h>

#if !defined(KOVRA_LSAN_SUPPRESSIONS)
#error "KOVRA_LSAN_SUPPRESSIONS names the program's leak suppressions"
#endif

namespace desktop {

Rect CaptionStrip(const Rect& window)
{
    // Past the title on the left, short of the caption's buttons on the
    // right, inside the frame: only the caption's background.
    return {window.x + window.width / 2, window.y + 4, window.width / 5, 6};
}

void DesktopTest::TearDown()
{
    if (m_pid > 0)
        faults::WaitFor(m_pid, 0ms);
}

void DesktopTest::StartDesktop(int screenWidth, int screenHeight, bool accessibility)
{
    ASSERT_TRUE(m_session.Start(screenWidth, screenHeight, accessibility)) << m_session.Error();
}

void DesktopTest::StartProgram(const std::string& program, const std::vector<faults::EnvChange>& extra)
{
    std::vector<faults::EnvChange> env = m_session.Environment();
    env.emplace_back("QELSDK_STATE_DIR", (m_session.Dir() / "state").string());
    env.emplace_back("QELSDK_BACKPLANE", QELSDK_SHIPPED_LAYOUT);
    env.emplace_back("QELSDK_TRACE", std::nullopt);
    // Read by a sanitizer build only.
    env.emplace_back("LSAN_OPTIONS", std::string("suppressions=") + KOVRA_LSAN_SUPPRESSIONS + ":print_suppressions=0");
    env.insert(env.end(), extra.begin(), extra.end());
    m_pid = faults::Spawn({program}, env, m_session.Dir() / "program.log");
    ASSERT_GT(m_pid, 0);
    ASSERT_TRUE(Eventually([&] {
        const std::vector<xcb_window_t> windows = m_session.WindowsOf(m_pid);
        if (windows.size() != 1)
            return false;
        m_dialog = windows[0];
        return m_session.ActiveWindow() == m_dialog;
    }, 60s)) << "the dialog never showed active: " << faults::ReadFile(m_session.Dir() / "program.log");
    // The window manager's word comes before the program has drawn the
    // dialog as active: then the caption is of one colour, and the slot's
    // selected text, a small patch, is drawn in it.
    const Rect dialog = m_session.Geometry(m_dialog);
    const Rect slot = {dialog.x + dialog.width * 3 / 8, dialog.y + dialog.height / 10, dialog.width / 4,
                       dialog.height / 8};
    EXPECT_TRUE(Eventually([&] {
        const Pixels caption = m_session.Grab(CaptionStrip(dialog));
        m_activeCaption = caption.Commonest();
        const int selected = m_session.Grab(slot).Count(m_activeCaption);
        return caption.Count(m_activeCaption) == caption.width * caption.height && selected >= 20 && selected <= 1000;
    }, 60s)) << "the dialog was never drawn as active";
}

xcb_window_t DesktopTest::WaitForBox()
{
    xcb_window_t box = 0;
    Eventually([&] {
        for (xcb_window_t window : m_session.WindowsOf(m_pid))
            if (window != m_dialog)
                box = window;
        return box != 0;
    });
    EXPECT_NE(box, 0u) << "no box showed";
    return box;
}

void DesktopTest::DismissBox(xcb_window_t box)
{
    ASSERT_TRUE(m_session.Run({XDOTOOL_PATH, "windowactivate", "--sync", std::to_string(box)})) << m_session.Error();
    // The window manager may mark the box active before it moves the input
    // focus there: a key sent in between goes to the dialog, which the box
    // blocks, and is lost.
    ASSERT_TRUE(Eventually([&] { return m_session.InputFocus() == box; })) << "keys go to the box";
    ASSERT_TRUE(m_session.Keys({"Return"})) << m_session.Error();
    EXPECT_TRUE(Eventually([&] { return m_session.WindowsOf(m_pid).size() == 1; })) << "the box goes away";
    EXPECT_TRUE(Eventually([&] { return m_session.ActiveWindow() == m_dialog; })) << "the dialog is active again";
}

void DesktopTest::CloseDialog()
{
    EXPECT_TRUE(Eventually([&] { return m_session.InputFocus() == m_dialog; })) << "keys go to the dialog";
    ASSERT_TRUE(m_session.Keys({"Escape"})) << m_session.Error();
    ExpectExit();
}

void DesktopTest::ExpectExit()
{
    EXPECT_EQ(faults::DescribeStatus(faults::WaitFor(m_pid, 30s)), "exit 0")
        << faults::ReadFile(m_session.Dir() / "program.log");
    m_pid = -1;
}

std::uint32_t DesktopTest::CaptionColour(xcb_window_t window)
{
    return m_session.Grab(CaptionStrip(m_session.Geometry(window))).Commonest();
}

bool DesktopTest::Above(xcb_window_t a, xcb_window_t b)
{
    const std::vector<xcb_window_t> order = m_session.Stacking();
    const auto first = std::find(order.begin(), order.end(), a);
    const auto second = std::find(order.begin(), order.end(), b);
    return first != order.end() && second != order.end() && first > second;
}

}  // namespace desktop
