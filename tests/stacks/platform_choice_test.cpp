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
};

const Case cases[] = {
    {"XWaylandOnAWaylandDesktop", {nullptr, ":0", "wayland-0"}, "xcb;wayland"},
    {"X11Only", {nullptr, ":0", nullptr}, "xcb"},
    {"WaylandOnly", {nullptr, nullptr, "wayland-0"}, "wayland"},
    {"EmptyDisplayIsUnset", {nullptr, "", "wayland-0"}, "wayland"},
    {"EmptyWaylandDisplayIsUnset", {nullptr, ":1", ""}, "xcb"},
    {"NoDisplayAtAll", {nullptr, nullptr, nullptr}, nullptr},
    {"NoDisplayOnlyEmptyValues", {"", "", ""}, nullptr},
    {"UsersChoiceKeptOnAWaylandDesktop", {"wayland", ":0", "wayland-0"}, nullptr},
    {"UsersChoiceKeptWithoutDisplay", {"offscreen", nullptr, nullptr}, nullptr},
    {"EmptyUsersChoiceIsUnset", {"", ":0", "wayland-0"}, "xcb;wayland"},
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class PlatformChoice : public testing::TestWithParam<Case> {};

TEST_P(PlatformChoice, PicksTheWindowSystem)
{
    const Case& c = GetParam();
    const char* chosen = ChoosePlatform(c.environment);
    if (c.expected == nullptr)
        EXPECT_EQ(chosen, nullptr) << chosen;
    else
        EXPECT_STREQ(chosen, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Environments, PlatformChoice, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The choice reaches the toolkit through the process's environment.
TEST(ApplyPlatformChoice, SetsTheVariableOnlyWhenTheUserHasNot)
{
    setenv("DISPLAY", ":7", 1);
    setenv("WAYLAND_DISPLAY", "wayland-7", 1);
    unsetenv("QT_QPA_PLATFORM");
    ApplyPlatformChoice();
    EXPECT_STREQ(getenv("QT_QPA_PLATFORM"), "xcb;wayland");

    setenv("QT_QPA_PLATFORM", "wayland", 1);
    ApplyPlatformChoice();
    EXPECT_STREQ(getenv("QT_QPA_PLATFORM"), "wayland");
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
