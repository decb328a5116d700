// The real program under a real window manager on an X server of the
// test's own, driven by keyboard and mouse: where the dialog opens, which
// window is active and on top, what the window manager is told about each
// window, and what the screen shows of captions and selections.
#include "DesktopTest.h"

#include <algorithm>
#include <fstream>

#if !defined(KOVRA_DO_PATH) || !defined(KOVRA_DO_FAILING_PATH)
#error "KOVRA_DO_PATH names the program, KOVRA_DO_FAILING_PATH its copy that can run out of memory"
#endif

namespace desktop {
namespace {

// The tab stops from the slot box to each button.
constexpr int tabsToWriteDo = 4;
constexpr int tabsToWriteDoMf = 6;
constexpr int tabsToInfo = 3;

bool Contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::vector<std::string> Tabs(int count)
{
    return std::vector<std::string>(static_cast<std::size_t>(count), "Tab");
}

// The framework's centring rule, one axis.
int Centred(int screen, int size)
{
    int origin = screen / 2 - size / 2;
    if (origin + size > screen)
        origin = screen - size;
    return std::max(origin, 0);
}

struct Screen {
    const char* name;
    int width;
    int height;
};

class Placement : public DesktopTest, public testing::WithParamInterface<Screen> {};

// The dialog opens centred on the whole screen, its top-left corner on the
// screen when the screen is smaller, and takes the keyboard focus.
TEST_P(Placement, StartsCentredAndFocused)
{
    StartDesktop(GetParam().width, GetParam().height, false);
    StartProgram(KOVRA_DO_PATH);
    const Rect dialog = m_session.Geometry(m_dialog);
    ASSERT_GT(dialog.width, 0);
    EXPECT_EQ(dialog.x, Centred(GetParam().width, dialog.width));
    EXPECT_EQ(dialog.y, Centred(GetParam().height, dialog.height));
    EXPECT_EQ(m_session.InputFocus(), m_dialog) << "keys go to the dialog";
    CloseDialog();
}

INSTANTIATE_TEST_SUITE_P(Screens, Placement,
                         testing::Values(Screen{"Large", 1024, 768}, Screen{"Short", 800, 400},
                                         Screen{"Small", 320, 240}),
                         [](const testing::TestParamInfo<Screen>& info) { return std::string(info.param.name); });

class OnWindowManager : public DesktopTest {
protected:
    void SetUp() override { StartDesktop(1024, 768, false); }
};

// Closing the window from the window manager is Cancel: the program ends.
TEST_F(OnWindowManager, AltF4EndsTheProgram)
{
    StartProgram(KOVRA_DO_PATH);
    ASSERT_TRUE(m_session.Keys({"alt+F4"})) << m_session.Error();
    ExpectExit();
}

// A failed write's box has no owner: it opens above the dialog with the
// focus, yet the dialog can be brought in front of it. Its window carries
// the application's icon and its name as icon name. The caption of the
// window that is not active is drawn in another colour.
TEST_F(OnWindowManager, FailureBoxOpensInFrontButIsNotOwned)
{
    StartProgram(KOVRA_DO_PATH);
    const std::uint32_t activeCaption = m_activeCaption;
    EXPECT_EQ(m_session.Text(m_dialog, "WM_ICON_NAME"), "kovra_do");
    EXPECT_EQ(m_session.Text(m_dialog, "_NET_WM_ICON_NAME"), "kovra_do");

    // Write DO_MF on the default slot 1, which holds a digital-only module.
    std::vector<std::string> keys = Tabs(tabsToWriteDoMf);
    keys.push_back("space");
    ASSERT_TRUE(m_session.Keys(keys)) << m_session.Error();
    const xcb_window_t box = WaitForBox();
    ASSERT_NE(box, 0u);
    EXPECT_EQ(m_session.Text(box, "_NET_WM_NAME"), "Kovra_do");
    EXPECT_TRUE(Eventually([&] { return m_session.ActiveWindow() == box; })) << "the box has the focus";
    EXPECT_TRUE(Above(box, m_dialog));
    EXPECT_TRUE(m_session.Words(box, "WM_TRANSIENT_FOR").empty()) << "no owner";
    EXPECT_EQ(m_session.Text(box, "WM_ICON_NAME"), "Kovra_do");
    EXPECT_EQ(m_session.Text(box, "_NET_WM_ICON_NAME"), "Kovra_do");
    const std::vector<std::uint32_t> icon = m_session.Words(box, "_NET_WM_ICON");
    EXPECT_FALSE(icon.empty());
    EXPECT_TRUE(icon == m_session.Words(m_dialog, "_NET_WM_ICON")) << "the application's icon, as the dialog's";

    std::uint32_t inactiveCaption = 0;
    EXPECT_TRUE(Eventually([&] { return (inactiveCaption = CaptionColour(m_dialog)) != activeCaption; }))
        << "the dialog's caption while the box is active: " << std::hex << activeCaption << ", active window "
        << m_session.ActiveWindow() << ", box " << box;
    EXPECT_TRUE(Eventually([&] { return CaptionColour(box) == activeCaption; }))
        << "the box's caption: " << std::hex << CaptionColour(box);

    // Moved off the dialog, the box stays in sight; a click on the dialog
    // brings it in front of the box.
    ASSERT_TRUE(m_session.Run({XDOTOOL_PATH, "windowmove", "--sync", std::to_string(box), "0", "0"}))
        << m_session.Error();
    const Rect dialog = m_session.Geometry(m_dialog);
    ASSERT_GT(dialog.x, m_session.Geometry(box).width) << "the box is out of the dialog's way";
    ASSERT_TRUE(m_session.Click(dialog.x + 6, dialog.y + dialog.height - 6)) << m_session.Error();
    EXPECT_TRUE(Eventually([&] { return m_session.ActiveWindow() == m_dialog && Above(m_dialog, box); }));
    EXPECT_TRUE(Eventually([&] { return CaptionColour(box) == inactiveCaption; }));
    EXPECT_TRUE(Eventually([&] { return CaptionColour(m_dialog) == activeCaption; }));

    DismissBox(box);
    CloseDialog();
}

// Out of memory in a command: the box is owned by the dialog, so the
// window manager keeps it above the dialog and off the task bar, also when
// the dialog is clicked.
TEST_F(OnWindowManager, OutOfMemoryBoxIsOwnedByTheDialog)
{
    const fs::path signal = m_session.Dir() / "fail-next-allocation";
    StartProgram(KOVRA_DO_FAILING_PATH, {{"KOVRA_FAIL_ALLOCATION", signal.string()}});
    std::ofstream(signal).put('\n');
    std::vector<std::string> keys = Tabs(tabsToWriteDo);
    keys.push_back("space");
    ASSERT_TRUE(m_session.Keys(keys)) << m_session.Error();
    const xcb_window_t box = WaitForBox();
    ASSERT_NE(box, 0u);
    EXPECT_FALSE(fs::exists(signal)) << "the command's allocation failed";

    const std::vector<std::uint32_t> owner = m_session.Words(box, "WM_TRANSIENT_FOR");
    ASSERT_EQ(owner.size(), 1u);
    EXPECT_EQ(owner[0], m_dialog);
    EXPECT_TRUE(Contains(m_session.AtomNames(box, "_NET_WM_WINDOW_TYPE"), "_NET_WM_WINDOW_TYPE_DIALOG"));
    EXPECT_TRUE(Contains(m_session.AtomNames(box, "_NET_WM_STATE"), "_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_FALSE(Contains(m_session.AtomNames(m_dialog, "_NET_WM_STATE"), "_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_TRUE(Eventually([&] { return m_session.ActiveWindow() == box; })) << "brought to the front";
    EXPECT_TRUE(Above(box, m_dialog));

    const Rect dialog = m_session.Geometry(m_dialog);
    ASSERT_TRUE(m_session.Click(dialog.x + 6, dialog.y + dialog.height - 6)) << m_session.Error();
    // Whatever the window manager does with the click, the box stays on top.
    EXPECT_FALSE(Eventually([&] { return !Above(box, m_dialog); }, 1s)) << "the box went behind its owner";

    DismissBox(box);
    CloseDialog();
}

// The information box shows its selection only while it has the focus.
TEST_F(OnWindowManager, InformationBoxHidesItsSelectionWithoutTheFocus)
{
    StartProgram(KOVRA_DO_PATH);
    // The selection is drawn in the colour of the active caption.
    const std::uint32_t highlight = m_activeCaption;
    const Rect dialog = m_session.Geometry(m_dialog);
    // Inside the information box, below the buttons.
    const Rect info = {dialog.x + dialog.width / 8, dialog.y + dialog.height * 3 / 4, dialog.width * 3 / 4,
                       dialog.height / 10};
    const auto lit = [&] { return m_session.Grab(info).Count(highlight); };
    const int some = info.width * info.height / 4;
    EXPECT_LT(lit(), some) << "nothing selected at the start";

    ASSERT_TRUE(m_session.Keys(Tabs(tabsToInfo))) << m_session.Error();
    EXPECT_TRUE(Eventually([&] { return lit() > some; })) << "the whole text is selected: " << lit();
    ASSERT_TRUE(m_session.Keys({"Tab"})) << m_session.Error();
    EXPECT_TRUE(Eventually([&] { return lit() == 0; })) << "the focus is on Write DO: " << lit();
    ASSERT_TRUE(m_session.Keys({"shift+Tab"})) << m_session.Error();
    EXPECT_TRUE(Eventually([&] { return lit() > some; })) << "back in the box: " << lit();
    CloseDialog();
}

}  // namespace
}  // namespace desktop
