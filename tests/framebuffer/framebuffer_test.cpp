// The program on the controller's own screen: the Linux framebuffer, with
// its keyboard and mouse read by the toolkit itself.
#include "DialogPicture.h"
#include "StandInScreen.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <linux/input.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <map>
#include <cstring>
#include <numeric>
#include <ostream>
#include <string>
#include <thread>

namespace {

using namespace framebuffer;

// The dialog as the same build draws it under X without a window manager,
// read once for each screen size.
const Picture& UnderX(int width, int height)
{
    static std::map<std::pair<int, int>, Picture> shown;
    static faults::TempDir dir;
    const auto key = std::pair(width, height);
    if (!shown.contains(key)) {
        const std::optional<Picture> picture =
            ShowUnderX(width, height, dir.path() / (std::to_string(width) + "x" + std::to_string(height)));
        shown[key] = picture.value_or(Picture{});
    }
    return shown[key];
}

struct ScreenSize {
    int width;
    int height;
};

void PrintTo(const ScreenSize& size, std::ostream* out)
{
    *out << size.width << "x" << size.height;
}

class Framebuffer : public testing::TestWithParam<ScreenSize> {};

TEST_P(Framebuffer, DialogKeepsItsSizeCentredAndLooksAsUnderX)
{
    SKIP_UNLESS_ROOT();
    const ScreenSize size = GetParam();
    const Picture& x = UnderX(size.width, size.height);
    ASSERT_GT(x.width, 0) << "the dialog did not show under Xvfb";
    const Rect expected = x.Drawn();

    // Without a mouse, so that no pointer is drawn over the screen.
    ScreenSetup setup = OfSize(size.width, size.height);
    setup.mouse = false;
    StandInScreen screen(setup);
    ASSERT_TRUE(screen.Start());
    // The dialog is shown before it is active: on a busy machine the first
    // frame, its caption inactive, may stand still long enough to look
    // settled.
    const std::uint32_t active = Find(x).activeCaption;
    const std::optional<Picture> shown =
        screen.Settled([&](const Picture& p) { return HasWindow(p) && Find(p).activeCaption == active; });
    ASSERT_TRUE(shown) << screen.Output();
    const Rect dialog = shown->Drawn();

    EXPECT_EQ(dialog.width, std::min(expected.width, size.width));
    EXPECT_EQ(dialog.height, std::min(expected.height, size.height - dialog.y));
    EXPECT_EQ(dialog.x, Centred(size.width, expected.width));
    EXPECT_EQ(dialog.y, Centred(size.height, expected.height));
    // The caption bar at its own height, in the active caption's colour.
    EXPECT_EQ(Find(*shown).caption.height, Find(x).caption.height);

    // The same pixels, but for the few that font smoothing may give another
    // shade.
    const Rect area{dialog.x, dialog.y, std::min(dialog.width, expected.width), std::min(dialog.height, expected.height)};
    const Picture ours = shown->Cut(area);
    const Picture theirs = x.Cut({expected.x, expected.y, area.width, area.height});
    const auto differing = std::inner_product(ours.rgb.begin(), ours.rgb.end(), theirs.rgb.begin(), std::size_t{0},
                                              std::plus<>(), std::not_equal_to<>());
    EXPECT_LE(differing, ours.rgb.size() / 100) << differing << " of " << ours.rgb.size() << " pixels differ";
}

INSTANTIATE_TEST_SUITE_P(Sizes, Framebuffer,
                         testing::Values(ScreenSize{800, 600}, ScreenSize{1024, 768}, ScreenSize{640, 400},
                                         ScreenSize{800, 480}, ScreenSize{1024, 600}),
                         [](const testing::TestParamInfo<ScreenSize>& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// A 7-inch panel's screen, and the size in millimetres it reports, if any.
struct PanelScreen {
    int width;
    int height;
    const char* millimetres;
};

void PrintTo(const PanelScreen& panel, std::ostream* out)
{
    *out << panel.width << "x" << panel.height << (panel.millimetres != nullptr ? " reporting " : "")
         << (panel.millimetres != nullptr ? panel.millimetres : "");
}

class WholeDialog : public testing::TestWithParam<PanelScreen> {};

// Caption to bottom border on the screen and centred, also where the panel
// says how small its pixels are.
TEST_P(WholeDialog, OnThePanelAndCentred)
{
    SKIP_UNLESS_ROOT();
    const PanelScreen panel = GetParam();
    ScreenSetup setup = OfSize(panel.width, panel.height);
    setup.mouse = false;
    StandInScreen screen(setup);
    std::vector<faults::EnvChange> changes;
    if (panel.millimetres != nullptr)
        changes.push_back({"FRAMEBUFFER_STANDIN_MM", panel.millimetres});
    ASSERT_TRUE(screen.Start(changes));
    const std::optional<Picture> shown = screen.Settled(HasWindow);
    ASSERT_TRUE(shown) << screen.Output();
    const Rect dialog = shown->Drawn();
    const DialogOnScreen parts = Find(*shown);

    // Nothing of the window touches the screen's edges: it was not cut.
    EXPECT_GT(dialog.y, 0);
    EXPECT_LT(dialog.y + dialog.height, panel.height);
    EXPECT_GT(dialog.x, 0);
    EXPECT_LT(dialog.x + dialog.width, panel.width);
    EXPECT_EQ(dialog.x, Centred(panel.width, dialog.width));
    EXPECT_EQ(dialog.y, Centred(panel.height, dialog.height));
    // The caption at the top, the frame's colour all along the bottom row
    // between the corners.
    EXPECT_EQ(parts.caption.y, dialog.y + 2);
    const int bottom = dialog.y + dialog.height - 1;
    const std::uint32_t frame = shown->At(dialog.x + dialog.width / 2, bottom);
    EXPECT_EQ(frame, shown->At(dialog.x + 1, dialog.y + dialog.height / 2)) << "no frame at the bottom";
    for (int x = dialog.x + 2; x < dialog.x + dialog.width - 2; ++x)
        ASSERT_EQ(shown->At(x, bottom), frame) << "at " << x;
}

INSTANTIATE_TEST_SUITE_P(Panels, WholeDialog,
                         testing::Values(PanelScreen{800, 480, nullptr}, PanelScreen{800, 480, "154x86"},
                                         PanelScreen{1024, 600, nullptr}, PanelScreen{1024, 600, "154x86"},
                                         PanelScreen{800, 600, nullptr}),
                         [](const testing::TestParamInfo<PanelScreen>& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) +
                                    (info.param.millimetres != nullptr ? "_reporting_" + std::string(info.param.millimetres) : "");
                         });

}  // namespace

namespace {

const std::vector<std::string> consoleGivenBack = {"mode 1", "mode 0"};

// The keyboard through the toolkit's own input: Tab moves the focus from
// the slot to the first button, Space presses it, Escape ends the program.
TEST(FramebufferInput, TabToAButtonSpaceWritesEscapeEnds)
{
    SKIP_UNLESS_ROOT();
    StandInScreen screen(OfSize(800, 600));
    ASSERT_TRUE(screen.Start());
    ASSERT_TRUE(screen.Settled(HasWindow)) << screen.Output();
    for (int field = 0; field < 4; ++field)
        screen.Key(KEY_TAB);
    screen.Key(KEY_SPACE);
    EXPECT_TRUE(WaitForCall(screen, "qel_WriteDO 0x")) << screen.Output();
    EXPECT_TRUE(HasLine(screen.LibraryCalls(), " 1 16 0x00000000 -> 1"));
    screen.Key(KEY_ESC);
    const std::optional<int> status = screen.WaitForEnd();
    EXPECT_EQ(faults::DescribeStatus(status), "exit 0") << screen.Output();
    EXPECT_EQ(screen.ConsoleModes(), consoleGivenBack);
}

// The mouse: its pointer is drawn, a click presses a button, and the
// failure box opens centred above the dialog, whose caption shows it
// inactive until Return closes the box.
TEST(FramebufferInput, MouseClickAndTheFailureBox)
{
    SKIP_UNLESS_ROOT();
    StandInScreen screen(OfSize(800, 600));
    ASSERT_TRUE(screen.Start());
    const std::optional<Picture> first = screen.Settled(HasWindow);
    ASSERT_TRUE(first) << screen.Output();
    const DialogOnScreen dialog = Find(*first);
    // Clear_MF, on a digital-only module, fails. The pointer is moved there
    // from the top left corner, where it stops however far up and left it
    // is moved, and is drawn over the button.
    screen.MoveBy(-5000, -5000);
    const std::optional<Picture> cornered = screen.Settled(HasWindow);
    ASSERT_TRUE(cornered);
    const auto [buttonX, buttonY] = dialog.At(133 + 25, 155 + 7);
    const Rect spot{buttonX, buttonY, 8, 8};
    screen.MoveBy(buttonX, buttonY);
    EXPECT_TRUE(screen.Settled([&](const Picture& p) { return p.Cut(spot).rgb != cornered->Cut(spot).rgb; }))
        << "no pointer was drawn over the button";
    screen.Click();
    ASSERT_TRUE(WaitForCall(screen, "qel_WriteDO_MF 0x")) << screen.Output();
    EXPECT_TRUE(HasLine(screen.LibraryCalls(), " 1 16 0x00000000 -> 0"));

    // The box's caption is the active one, found up from the dialog's
    // centre, where the box is.
    const int centreX = dialog.window.x + dialog.window.width / 2;
    const int centreY = dialog.window.y + dialog.window.height / 2;
    const std::optional<Picture> boxed = screen.Settled([&](const Picture& p) {
        return CaptionAbove(p, centreX, centreY, dialog.activeCaption).y > dialog.caption.y + dialog.caption.height;
    });
    ASSERT_TRUE(boxed) << "no box opened";
    const Rect boxCaption = CaptionAbove(*boxed, centreX, centreY, dialog.activeCaption);
    // The box's frame runs down from beside its caption.
    const int frameX = boxCaption.x - 1;
    int bottom = boxCaption.y;
    while (bottom + 1 < boxed->height && boxed->At(frameX, bottom + 1) == boxed->At(frameX, boxCaption.y))
        ++bottom;
    const int boxTop = boxCaption.y - 2;
    const int boxCentreY = (boxTop + bottom + 1) / 2;
    EXPECT_NEAR(boxCaption.x + boxCaption.width / 2, centreX, 1);
    EXPECT_NEAR(boxCentreY, centreY, 2);
    EXPECT_NE(boxed->At(dialog.window.x + 4, dialog.window.y + 4), dialog.activeCaption)
        << "the dialog's caption still shows it active";

    screen.Key(KEY_ENTER);
    const std::optional<Picture> closed = screen.Settled([&](const Picture& p) {
        return CaptionAbove(p, centreX, centreY, dialog.activeCaption) == dialog.caption;
    });
    EXPECT_TRUE(closed) << "the box did not close, or the dialog's caption stayed inactive";
    screen.Key(KEY_ESC);
    EXPECT_EQ(faults::DescribeStatus(screen.WaitForEnd()), "exit 0") << screen.Output();
}

// However the program is ended, the console is given back in text mode.
class ConsoleGivenBack : public testing::TestWithParam<int> {};

TEST_P(ConsoleGivenBack, OnSignal)
{
    SKIP_UNLESS_ROOT();
    StandInScreen screen(OfSize(640, 480));
    ASSERT_TRUE(screen.Start());
    ASSERT_TRUE(screen.Settled(HasWindow)) << screen.Output();
    kill(screen.Pid(), GetParam());
    const std::optional<int> status = screen.WaitForEnd();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == GetParam()) << faults::DescribeStatus(status);
    EXPECT_EQ(screen.ConsoleModes(), consoleGivenBack);
}

INSTANTIATE_TEST_SUITE_P(Signals, ConsoleGivenBack, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

// With nothing to show on, one line says so and what would give a display;
// the toolkit is not started and the library not called.
TEST(NothingToShowOn, NoFramebufferAtAll)
{
    SKIP_UNLESS_ROOT();
    ScreenSetup setup = OfSize(640, 480);
    setup.framebuffer = false;
    StandInScreen screen(setup);
    ASSERT_TRUE(screen.Start());
    EXPECT_EQ(faults::DescribeStatus(screen.WaitForEnd()), "exit 1");
    EXPECT_EQ(screen.Output(),
              "kovra_do: no display: run it in a desktop session, over ssh -X or with kovra_do-vnc, or give this user "
              "write access to /dev/fb0 (the video group)\n");
    EXPECT_TRUE(screen.LibraryCalls().empty());
    EXPECT_TRUE(screen.ConsoleModes().empty());
}

TEST(NothingToShowOn, FramebufferTheUserMayNotWrite)
{
    SKIP_UNLESS_ROOT();
    const group* video = getgrnam("video");
    ScreenSetup setup = OfSize(640, 480);
    setup.group = video != nullptr ? video->gr_gid : 44;
    setup.mode = 0660;
    setup.user = 65534;
    StandInScreen screen(setup);
    ASSERT_TRUE(screen.Start());
    EXPECT_EQ(faults::DescribeStatus(screen.WaitForEnd()), "exit 1");
    const std::string group = video != nullptr ? "video" : "44";
    EXPECT_EQ(screen.Output(), "kovra_do: no display: /dev/fb0 is not writable by this user (add the user to the " +
                                   group + " group); or run it in a desktop session, over ssh -X or with kovra_do-vnc\n");
    EXPECT_TRUE(screen.LibraryCalls().empty());
}

}  // namespace
