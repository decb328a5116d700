// The operator at a touch panel: taps on the framebuffer's touch screen,
// read by the toolkit's evdev touch handler.
#include "DialogPicture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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

    // Taps the centre of a control of the template.
    void TapControl(const TemplateRect& rect)
    {
        const auto [x, y] = CentreOf(m_dialog, rect);
        Screen().Tap(x, y);
    }

    // Taps a caption button of the dialog: 0 is close, 1 is OK.
    void TapCaption(std::size_t button)
    {
        const std::vector<std::pair<int, int>> buttons = CaptionButtons(m_first, m_dialog);
        ASSERT_EQ(buttons.size(), 2u);
        Screen().Tap(buttons[button].first, buttons[button].second);
    }

    // The failure box's caption, found up from the dialog's middle, where
    // the box opens.
    Rect BoxCaption(const Picture& picture) const
    {
        return CaptionAbove(picture, m_dialog.window.x + m_dialog.window.width / 2,
                            m_dialog.window.y + m_dialog.window.height / 2, m_dialog.activeCaption);
    }

    std::optional<Picture> BoxOpen()
    {
        return Screen().Settled(
            [&](const Picture& p) { return BoxCaption(p).y > m_dialog.caption.y + m_dialog.caption.height; });
    }

    bool BoxClosed()
    {
        return Screen().Settled([&](const Picture& p) { return BoxCaption(p) == m_dialog.caption; }).has_value();
    }

    std::optional<StandInScreen> m_screen;
    Picture m_first;
    DialogOnScreen m_dialog;
};

// However the panel is mounted, as its options say: a tap on a button
// writes, a tap on the caption's OK ends the program.
class MountedPanel : public TouchPanelTest, public testing::WithParamInterface<const char*> {};

TEST_P(MountedPanel, TapWritesAndTheCaptionsOkEnds)
{
    SKIP_UNLESS_ROOT();
    Open(TouchPanel(800, 480, GetParam()));
    TapControl(writeDo);
    EXPECT_TRUE(WaitForCall(Screen(), "qel_WriteDO 0x")) << Screen().Output();
    EXPECT_TRUE(HasLine(Screen().LibraryCalls(), " 1 16 0x00000000 -> 1"));
    TapCaption(1);
    EXPECT_EQ(faults::DescribeStatus(Screen().WaitForEnd()), "exit 0") << Screen().Output();
}

INSTANTIATE_TEST_SUITE_P(Mountings, MountedPanel, testing::Values("", "rotate=180", "invertx:inverty"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = *info.param == '\0' ? "upright" : info.param;
                             std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                             return name;
                         });

// A finger put down on a button and drawn off it before it is lifted does
// not press it; the caption's close button ends the program too.
TEST_F(TouchPanelTest, DragOffAButtonDoesNotPressIt)
{
    SKIP_UNLESS_ROOT();
    Open(TouchPanel(800, 480));
    const auto [x, y] = CentreOf(m_dialog, writeDo);
    Screen().TouchDown(x, y);
    Screen().TouchMove(x, y + 20);
    Screen().TouchMove(x, y + 60);
    Screen().TouchUp();
    // A tap on another button afterwards: its write is the only one.
    TapControl(clearMf);
    ASSERT_TRUE(WaitForCall(Screen(), "qel_WriteDO_MF 0x")) << Screen().Output();
    EXPECT_FALSE(HasLine(Screen().LibraryCalls(), "qel_WriteDO 0x"));
    // The failure box of Clear_MF is closed by its caption's close first.
    const std::optional<Picture> boxed = BoxOpen();
    ASSERT_TRUE(boxed) << "no box opened";
    DialogOnScreen box = m_dialog;
    box.caption = BoxCaption(*boxed);
    const std::vector<std::pair<int, int>> boxButtons = CaptionButtons(*boxed, box);
    ASSERT_EQ(boxButtons.size(), 1u);
    Screen().Tap(boxButtons[0].first, boxButtons[0].second);
    ASSERT_TRUE(BoxClosed());
    TapCaption(0);
    EXPECT_EQ(faults::DescribeStatus(Screen().WaitForEnd()), "exit 0") << Screen().Output();
}

// With a touch screen as the only pointing device no pointer is drawn: a
// tap near the foot of the channel count gives it the focus, and the gap
// below it, where a pointer's arrow would hang, stays as it was.
TEST_F(TouchPanelTest, NoPointerWhereTheFingerWas)
{
    SKIP_UNLESS_ROOT();
    Open(TouchPanel(800, 480));
    const auto [fieldX, fieldY] = m_dialog.At(86, 60);
    const auto [fieldRight, fieldBottom] = m_dialog.At(86 + 60, 60 + 15);
    const Rect field{fieldX, fieldY, fieldRight - fieldX, fieldBottom - fieldY};
    const int tapX = fieldX + field.width / 2;
    Screen().Tap(tapX, fieldBottom - 4);
    const std::optional<Picture> focused =
        Screen().Settled([&](const Picture& p) { return p.Cut(field).rgb != m_first.Cut(field).rgb; });
    ASSERT_TRUE(focused) << "the tap did not reach the field";
    const int valueTop = m_dialog.At(85, 82).second;
    const Rect gap{tapX - 2, fieldBottom + 2, 16, valueTop - fieldBottom - 4};
    ASSERT_GT(gap.height, 2);
    EXPECT_EQ(focused->Cut(gap).rgb, m_first.Cut(gap).rgb) << "something was drawn below the finger";
    // Nor is a pointer anywhere else: the screen is black but for the
    // dialog, the first drawn window.
    Picture outside = *focused;
    for (int y = m_dialog.window.y; y < m_dialog.window.y + m_dialog.window.height; ++y)
        std::fill_n(outside.rgb.begin() + y * outside.width + m_dialog.window.x, m_dialog.window.width, 0);
    EXPECT_EQ(outside.Drawn(), Rect{}) << "drawn outside the dialog";
}

// The centres of the lines of dark text in a strip of columns, top to
// bottom, below top.
std::vector<int> TextLines(const Picture& picture, int left, int right, int top)
{
    const auto dark = [](std::uint32_t colour) {
        return (colour >> 16 & 0xff) < 0x80 && (colour >> 8 & 0xff) < 0x80 && (colour & 0xff) < 0x80;
    };
    std::vector<int> centres;
    int start = -1;
    for (int y = top; y <= picture.height; ++y) {
        bool inked = false;
        for (int x = left; y < picture.height && x < right && !inked; ++x)
            inked = dark(picture.At(x, y));
        if (inked && start < 0)
            start = y;
        if (!inked && start >= 0) {
            centres.push_back((start + y - 1) / 2);
            start = -1;
        }
    }
    return centres;
}

// The slot's list opened by a tap on the arrow: four entries a finger can
// hit, the template's in its order; a tap on "3" takes it, and the write
// on that empty slot fails; a tap on the box's OK closes it.
TEST_F(TouchPanelTest, ComboEntryTheFailureBoxAndItsOk)
{
    SKIP_UNLESS_ROOT();
    Open(TouchPanel(800, 480));
    const auto [left, top] = m_dialog.At(87, 35);
    const int right = m_dialog.At(87 + 58, 35).first;
    Screen().Tap(right - 8, top + 8);
    // The list's entries start below the closed box, 14 units high at most,
    // over the fields below; their digits stand at its left.
    const int below = m_dialog.At(87, 35 + 14).second;
    const auto lines = [&](const Picture& p) { return TextLines(p, left + 2, left + 16, below); };
    const std::optional<Picture> open = Screen().Settled([&](const Picture& p) { return lines(p) != lines(m_first); });
    ASSERT_TRUE(open) << "the list did not open";
    const std::vector<int> entries = lines(*open);
    ASSERT_GE(entries.size(), 4u);
    for (std::size_t i = 1; i < 4; ++i)
        EXPECT_GE(entries[i] - entries[i - 1], 48) << "entry " << i + 1 << " is too close to the one above";
    Screen().Tap(left + 10, entries[2]);
    ASSERT_TRUE(Screen().Settled([&](const Picture& p) { return lines(p).size() == lines(m_first).size(); }))
        << "the list did not close";

    TapControl(writeDo);
    ASSERT_TRUE(WaitForCall(Screen(), "qel_WriteDO 0x")) << Screen().Output();
    EXPECT_TRUE(HasLine(Screen().LibraryCalls(), " 3 16 0x00000000 -> 0"));

    // The box's OK button is at its bottom, centred: down its middle from
    // its caption, the last run of another colour than its background
    // above its frame.
    const std::optional<Picture> boxed = BoxOpen();
    ASSERT_TRUE(boxed) << "no box opened";
    const Rect caption = BoxCaption(*boxed);
    const int centreX = caption.x + caption.width / 2;
    const std::uint32_t background = boxed->At(caption.x + 3, caption.y + caption.height + 4);
    int frameBottom = caption.y + caption.height;
    while (boxed->At(caption.x - 1, frameBottom + 1) == boxed->At(caption.x - 1, caption.y))
        ++frameBottom;
    int buttonBottom = frameBottom - 2;
    while (buttonBottom > caption.y + caption.height && boxed->At(centreX, buttonBottom) == background)
        --buttonBottom;
    Screen().Tap(centreX, buttonBottom - 8);
    EXPECT_TRUE(BoxClosed()) << "the box did not close";
}

}  // namespace
