/*
 * Checks where CentreOnScreen puts a window's top-left corner for a given screen and window size.
 * One parameterised test feeds each size pair to the function and compares both coordinates with
 * those in its table row.
 */
#include "core/Centring.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct CentringCase {
    int screenWidth, screenHeight, width, height;
    int left, top;
};

void PrintTo(const CentringCase& c, std::ostream* os)
{
    *os << c.width << "x" << c.height << " on " << c.screenWidth << "x" << c.screenHeight;
}

class Centring : public testing::TestWithParam<CentringCase> {};

TEST_P(Centring, HalvesThenClampsToTheScreen)
{
    const CentringCase& c = GetParam();
    // Screen and window are halved separately before subtracting: 1920 and 373 give 960 - 186 =
    // 774, where halving the difference would give 773. A 400-wide window on a 399-wide screen
    // gives 199 - 200 = -1, clamped to 0.
    const WindowOrigin origin = CentreOnScreen(c.screenWidth, c.screenHeight, c.width, c.height);
    EXPECT_EQ(origin.left, c.left);
    EXPECT_EQ(origin.top, c.top);
}

// Integer halves of each; a window larger than the screen keeps its
// top-left corner on it.
INSTANTIATE_TEST_SUITE_P(Screens, Centring,
                         testing::Values(CentringCase{800, 600, 400, 480, 200, 60},
                                         CentringCase{801, 601, 401, 481, 200, 60},
                                         CentringCase{800, 480, 400, 480, 200, 0},
                                         CentringCase{640, 480, 640, 480, 0, 0},
                                         CentringCase{320, 240, 400, 480, 0, 0},
                                         CentringCase{399, 1000, 400, 480, 0, 260},
                                         CentringCase{1920, 1080, 373, 483, 774, 299},
                                         CentringCase{0, 0, 10, 10, 0, 0}));

}  // namespace
