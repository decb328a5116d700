// The operator at a touch panel: taps on the framebuffer's touch screen,
// read by the toolkit's evdev touch handler.
#include "DialogPicture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace framebuffer;

// The template's rectangles of the controls a finger taps, in dialog units.
struct TemplateRect {
    int x, y, width, height;
};

constexpr TemplateRect writeDo{29, 123, 50, 14};
constexpr TemplateRect clearMf{133, 155, 50, 14};

ScreenSetup TouchPanel(int width, int height, const std::string& options = {})
{
    ScreenSetup setup = OfSize(width, height);
    setup.mouse = false;
    setup.touch = true;
    setup.touchOptions = options;
    return setup;
}

std::pair<int, int> CentreOf(const DialogOnScreen& dialog, const TemplateRect& rect)
{
    return dialog.CentreOf(rect.x, rect.y, rect.width, rect.height);
}

// The caption's buttons, right to left (close, then OK): the centres of the
// runs of columns that hold anything but the caption's colour, right of its
// middle, where the title does not reach.
std::vector<std::pair<int, int>> CaptionButtons(const Picture& picture, const DialogOnScreen& dialog)
{
    const Rect& caption = dialog.caption;
    std::vector<std::pair<int, int>> centres;
    int runEnd = -1;
    for (int x = caption.x + caption.width - 1; x >= caption.x + caption.width / 2; --x) {
        bool marked = false;
        for (int y = caption.y; y < caption.y + caption.height; ++y)
            marked = marked || picture.At(x, y) != dialog.activeCaption;
        if (marked && runEnd < 0)
            runEnd = x;
        if (!marked && runEnd >= 0) {
            centres.emplace_back((x + 1 + runEnd) / 2, caption.y + caption.height / 2);
            runEnd = -1;
        }
    }
    return centres;
}

class TouchPanelTest : public testing::Test {
protected:
    // Starts the program on a touch panel and reads the dialog.
    void Open(const ScreenSetup& setup)
    {
        m_screen.emplace(setup);
        ASSERT_TRUE(m_screen->Start());
        const std::optional<Picture> shown = m_screen->Settled(HasWindow);
        ASSERT_TRUE(shown) << m_screen->Output();
        m_first = *shown;
        m_dialog = Find(*shown);
    }

    StandInScreen& Screen() { return *m_screen; }

    std::optional<StandInScreen> m_screen;
    Picture m_first;
    DialogOnScreen m_dialog;
};

TEST_F(TouchPanelTest, TapWritesAndTheCaptionsOkEnds)
{
    SKIP_UNLESS_ROOT();
    Open(TouchPanel(800, 480));
    const auto [x, y] = CentreOf(m_dialog, writeDo);
    Screen().Tap(x, y);
    EXPECT_TRUE(WaitForCall(Screen(), "qel_WriteDO 0x")) << Screen().Output();
    EXPECT_TRUE(HasLine(Screen().LibraryCalls(), " 1 16 0x00000000 -> 1"));
    const std::vector<std::pair<int, int>> buttons = CaptionButtons(m_first, m_dialog);
    ASSERT_EQ(buttons.size(), 2u);
    Screen().Tap(buttons[1].first, buttons[1].second);
    EXPECT_EQ(faults::DescribeStatus(Screen().WaitForEnd()), "exit 0") << Screen().Output();
}

}  // namespace
