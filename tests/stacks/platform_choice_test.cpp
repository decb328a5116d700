// The window system the program asks the toolkit for, from the variables
// that say which displays are reachable.
#include "PlatformChoice.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct Case {
    const char* name;
    PlatformEnvironment environment;
    const char* expected;  // null: the toolkit's own choice stays
    bool drmDumbBuffers;
    bool screen;
};

// Columns: QT_QPA_PLATFORM, DISPLAY, WAYLAND_DISPLAY, /dev/fb0 writable,
// /dev/dri/card0 writable.
const Case cases[] = {
    {"XWaylandOnAWaylandDesktop", {nullptr, ":0", "wayland-0", false, false}, "xcb;wayland", false, true},
    {"X11Only", {nullptr, ":0", nullptr, false, false}, "xcb", false, true},
    {"WaylandOnly", {nullptr, nullptr, "wayland-0", false, false}, "wayland", false, true},
    {"EmptyDisplayIsUnset", {nullptr, "", "wayland-0", false, false}, "wayland", false, true},
    {"EmptyWaylandDisplayIsUnset", {nullptr, ":1", "", false, false}, "xcb", false, true},
    {"DisplayBeforeFramebuffer", {nullptr, ":0", nullptr, true, true}, "xcb", false, true},
    {"WaylandBeforeFramebuffer", {nullptr, nullptr, "wayland-0", true, false}, "wayland", false, true},
    {"Framebuffer", {nullptr, nullptr, nullptr, true, false}, "linuxfb", false, true},
    {"FramebufferBeforeDrmCard", {nullptr, "", "", true, true}, "linuxfb", false, true},
    {"DrmCardAlone", {nullptr, nullptr, nullptr, false, true}, "linuxfb", true, true},
    {"NothingToShowOn", {nullptr, nullptr, nullptr, false, false}, nullptr, false, false},
    {"NothingToShowOnOnlyEmptyValues", {"", "", "", false, false}, nullptr, false, false},
    {"UsersChoiceKeptOnAWaylandDesktop", {"wayland", ":0", "wayland-0", true, true}, nullptr, false, true},
    {"UsersChoiceKeptWithoutDisplay", {"offscreen", nullptr, nullptr, false, false}, nullptr, false, true},
    {"EmptyUsersChoiceIsUnset", {"", ":0", "wayland-0", false, false}, "xcb;wayland", false, true},
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class PlatformChoiceTable : public testing::TestWithParam<Case> {};

TEST_P(PlatformChoiceTable, PicksTheWindowSystem)
{
    const Case& c = GetParam();
    const PlatformChoice chosen = ChoosePlatform(c.environment);
    if (c.expected == nullptr)
        EXPECT_EQ(chosen.platform, nullptr) << chosen.platform;
    else
        EXPECT_STREQ(chosen.platform, c.expected);
    EXPECT_EQ(chosen.drmDumbBuffers, c.drmDumbBuffers);
    EXPECT_EQ(chosen.screen, c.screen);
}

INSTANTIATE_TEST_SUITE_P(Environments, PlatformChoiceTable, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The choice reaches the toolkit through the process's environment; the
// framebuffer's own settings are the user's when set.
TEST(ApplyPlatformChoice, SetsTheVariablesOnlyWhenTheUserHasNot)
{
    setenv("DISPLAY", ":7", 1);
    setenv("WAYLAND_DISPLAY", "wayland-7", 1);
    unsetenv("QT_QPA_PLATFORM");
    unsetenv("QT_QPA_FB_FORCE_FULLSCREEN");
    EXPECT_TRUE(ApplyPlatformChoice("kovra_do"));
    EXPECT_STREQ(getenv("QT_QPA_PLATFORM"), "xcb;wayland");
    EXPECT_EQ(getenv("QT_QPA_FB_FORCE_FULLSCREEN"), nullptr);

    setenv("QT_QPA_PLATFORM", "wayland", 1);
    EXPECT_TRUE(ApplyPlatformChoice("kovra_do"));
    EXPECT_STREQ(getenv("QT_QPA_PLATFORM"), "wayland");

    // A framebuffer the user chose keeps the dialog its own size too.
    setenv("QT_QPA_PLATFORM", "linuxfb:fb=/dev/fb1", 1);
    EXPECT_TRUE(ApplyPlatformChoice("kovra_do"));
    EXPECT_STREQ(getenv("QT_QPA_PLATFORM"), "linuxfb:fb=/dev/fb1");
    EXPECT_STREQ(getenv("QT_QPA_FB_FORCE_FULLSCREEN"), "0");

    setenv("QT_QPA_FB_FORCE_FULLSCREEN", "1", 1);
    EXPECT_TRUE(ApplyPlatformChoice("kovra_do"));
    EXPECT_STREQ(getenv("QT_QPA_FB_FORCE_FULLSCREEN"), "1");
    unsetenv("QT_QPA_FB_FORCE_FULLSCREEN");
}

// The line names what would give a display, and the framebuffer's group
// when the device is there but not this user's to write.
TEST(NoDisplayMessage, SaysWhatWouldGiveADisplay)
{
    EXPECT_EQ(NoDisplayMessage("kovra_do", ""),
              "kovra_do: no display: run it in a desktop session, over ssh -X or with kovra_do-vnc, or give this user "
              "write access to /dev/fb0 (the video group)\n");
    EXPECT_EQ(NoDisplayMessage("kovra_do", "video"),
              "kovra_do: no display: /dev/fb0 is not writable by this user (add the user to the video group); or run "
              "it in a desktop session, over ssh -X or with kovra_do-vnc\n");
}

}  // namespace

namespace {

// Only the Wayland clean-up, on any of its platforms, is skipped; elsewhere the toolkit is torn down
// as usual.
TEST(KeepToolkitAtExit, OnlyOnWayland)
{
    const struct {
        const char* platform;
        bool kept;
    } cases[] = {{"wayland", true}, {"xcb", false},  {"offscreen", false},
                 {"wayland-egl", true}, {"way", false}, {nullptr, false}};
    for (const auto& c : cases)
        EXPECT_EQ(KeepToolkitAtExit(c.platform), c.kept) << (c.platform ? c.platform : "null");
}

}  // namespace
