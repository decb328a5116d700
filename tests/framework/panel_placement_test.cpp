#include "core/PanelPlacement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace {

long long Overlap(const Box& a, const Box& b)
{
    const int width = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const int height = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    return width > 0 && height > 0 ? static_cast<long long>(width) * height : 0;
}

struct PlacementCase {
    const char* name;
    Box screen;
    Box dialog;
    std::vector<Box> keepClear;  // the focused field first
    int width, height;
    // Whether no place clear of the dialog fits beside it.
    bool crowded;
};

void PrintTo(const PlacementCase& c, std::ostream* os)
{
    *os << c.name;
}

class Placement : public testing::TestWithParam<PlacementCase> {};

// On the screen, over nothing that must stay clear; beside the dialog when
// there is room, else over as little of it as any place that fits.
TEST_P(Placement, OnTheScreenClearOfTheFieldAndTheButtons)
{
    const PlacementCase& c = GetParam();
    const Box place = PlacePanel(c.screen, c.dialog, c.keepClear, c.width, c.height);
    EXPECT_EQ(place.width, c.width);
    EXPECT_EQ(place.height, c.height);
    EXPECT_GE(place.x, c.screen.x);
    EXPECT_GE(place.y, c.screen.y);
    EXPECT_LE(place.x + place.width, c.screen.x + c.screen.width);
    EXPECT_LE(place.y + place.height, c.screen.y + c.screen.height);
    for (const Box& clear : c.keepClear)
        EXPECT_EQ(Overlap(place, clear), 0) << "over " << clear.x << "," << clear.y;
    if (!c.crowded)
        EXPECT_EQ(Overlap(place, c.dialog), 0);
    else
        EXPECT_GT(Overlap(place, c.dialog), 0);
    // No place of all those on the screen clear of the rest covers less of
    // the dialog.
    for (int x = c.screen.x; x + c.width <= c.screen.x + c.screen.width; ++x)
        for (int y = c.screen.y; y + c.height <= c.screen.y + c.screen.height; y += 7) {
            const Box other{x, y, c.width, c.height};
            bool clear = true;
            for (const Box& box : c.keepClear)
                clear = clear && Overlap(other, box) == 0;
            if (clear) {
                ASSERT_GE(Overlap(other, c.dialog), Overlap(place, c.dialog)) << x << "," << y;
            }
        }
}

// The dialog on a 7-inch panel and on smaller screens, its field and its
// four buttons, as the program lays them out.
const Box panel800{0, 0, 800, 480};
const Box dialog800{226, 34, 348, 412};
const std::vector<Box> fieldAndButtons = {
    {357, 142, 90, 21}, {269, 228, 75, 19}, {389, 225, 75, 19}, {287, 273, 75, 19}, {425, 272, 75, 19}};

INSTANTIATE_TEST_SUITE_P(
    Screens, Placement,
    testing::Values(PlacementCase{"beside_on_800x480", panel800, dialog800, fieldAndButtons, 206, 256, false},
                    PlacementCase{"beside_on_1024x600", {0, 0, 1024, 600}, {338, 94, 348, 412}, {{469, 202, 90, 21}},
                                  218, 268, false},
                    PlacementCase{"over_the_dialog_on_640x480", {0, 0, 640, 480}, {146, 34, 348, 412},
                                  {{277, 142, 90, 21}, {189, 228, 75, 19}, {309, 225, 75, 19}}, 206, 256, true},
                    PlacementCase{"screen_not_at_the_origin", {100, 50, 800, 480}, {326, 84, 348, 412},
                                  {{457, 192, 90, 21}}, 206, 256, false}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

// Level with the focused field, on the side nearer to it.
TEST(Placement, BesideTheFieldItsTopCentred)
{
    const Box place = PlacePanel(panel800, dialog800, {{357, 142, 90, 21}}, 206, 256);
    EXPECT_EQ(place.x, 574);
    EXPECT_EQ(place.y, 152 - 128);
    const Box low = PlacePanel(panel800, dialog800, {{357, 400, 90, 21}}, 206, 256);
    EXPECT_EQ(low.y, 480 - 256);
}

// A panel already shown stays while it covers nothing it must not, so that
// the keys do not move under the finger; it moves once it would.
TEST(Placement, StaysWhereItIsWhileThatIsClear)
{
    const Box shown{574, 0, 206, 256};
    EXPECT_EQ(PlacePanel(panel800, dialog800, {{357, 142, 90, 21}}, 206, 256, &shown), shown);
    const Box over{300, 0, 206, 256};
    const Box moved = PlacePanel(panel800, dialog800, {{357, 142, 90, 21}}, 206, 256, &over);
    EXPECT_NE(moved, over);
    EXPECT_EQ(Overlap(moved, dialog800), 0);
}

// A panel larger than the screen keeps its top-left corner on it.
TEST(Placement, LargerThanTheScreen)
{
    const Box place = PlacePanel({0, 0, 200, 100}, {0, 0, 200, 100}, {}, 300, 150);
    EXPECT_EQ(place.x, 0);
    EXPECT_EQ(place.y, 0);
}

}  // namespace
