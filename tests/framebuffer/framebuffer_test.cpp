// The program on the controller's own screen: the Linux framebuffer, with
// its keyboard and mouse read by the toolkit itself.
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
#include <numeric>
#include <ostream>
#include <string>

namespace {

using namespace framebuffer;

bool Skip(std::string& why)
{
    if (geteuid() != 0)
        why = "a mount namespace of the test's own needs root";
    return geteuid() != 0;
}

#define SKIP_UNLESS_ROOT()                 \
    do {                                   \
        std::string why;                   \
        if (Skip(why))                     \
            GTEST_SKIP() << why;           \
    } while (false)

// The toolkit's caption colour of an active window: the dialog's caption
// bar shows it from its top left corner in.
std::uint32_t CaptionColour(const Picture& picture, const Rect& window)
{
    return picture.At(window.x + 4, window.y + 4);
}

ScreenSetup OfSize(int width, int height)
{
    ScreenSetup setup;
    setup.width = width;
    setup.height = height;
    return setup;
}

bool HasWindow(const Picture& picture)
{
    return picture.Drawn().width > 0;
}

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

// Left or top of a window of that size on a screen of that size, as the
// dialog manager centres it: on the screen however large the window.
int Centred(int screen, int window)
{
    return std::max(0, std::min(screen / 2 - window / 2, screen - window));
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
    const std::optional<Picture> shown = screen.Settled(HasWindow);
    ASSERT_TRUE(shown) << screen.Output();
    const Rect dialog = shown->Drawn();

    EXPECT_EQ(dialog.width, std::min(expected.width, size.width));
    EXPECT_EQ(dialog.height, std::min(expected.height, size.height - dialog.y));
    EXPECT_EQ(dialog.x, Centred(size.width, expected.width));
    EXPECT_EQ(dialog.y, Centred(size.height, expected.height));
    // The caption bar at its own height, in the active caption's colour.
    EXPECT_EQ(shown->Bounds(CaptionColour(*shown, dialog)).height, x.Bounds(CaptionColour(x, expected)).height);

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
                         testing::Values(ScreenSize{800, 600}, ScreenSize{1024, 768}, ScreenSize{640, 400}),
                         [](const testing::TestParamInfo<ScreenSize>& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

}  // namespace
