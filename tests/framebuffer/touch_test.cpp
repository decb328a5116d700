// The operator at a touch panel: taps on the framebuffer's touch screen,
// read by the toolkit's evdev touch handler.
#include "DialogPicture.h"

#include <gtest/gtest.h>

#include <linux/input.h>

#include <algorithm>
#include <cctype>
#include <map>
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
constexpr TemplateRect clear{109, 121, 50, 14};
constexpr TemplateRect writeDoMf{41, 156, 50, 14};
constexpr TemplateRect clearMf{133, 155, 50, 14};
constexpr TemplateRect buttons[] = {writeDo, clear, writeDoMf, clearMf};
// The slot's edit part, left of its arrow, and the two edits.
constexpr TemplateRect slotEdit{87, 35, 44, 12};
constexpr TemplateRect channelCount{86, 60, 60, 15};
constexpr TemplateRect doValue{85, 82, 60, 15};

// The input panel's keys: where each stands in its grid of four columns
// and five rows.
struct PanelKey {
    int row, column, columns = 1;
};

const std::map<std::string, PanelKey> panelKeys = {
    {"A", {0, 0}}, {"5", {2, 1}}, {"8", {1, 1}}, {"Backspace", {3, 3}}, {"Next", {4, 1, 2}}, {"Hide", {4, 3}},
};

bool Overlaps(const Rect& a, const Rect& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// What is drawn outside the dialog's window: the input panel, or nothing.
Rect OutsideDialog(const Picture& picture, const Rect& dialog)
{
    Picture outside = picture;
    for (int y = dialog.y; y < dialog.y + dialog.height; ++y)
        std::fill_n(outside.rgb.begin() + y * outside.width + dialog.x, dialog.width, 0);
    return outside.Drawn();
}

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
    void Open(const ScreenSetup& setup, const std::vector<faults::EnvChange>& changes = {})
    {
        m_screen.emplace(setup);
        ASSERT_TRUE(m_screen->Start(changes));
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

    Rect OnScreen(const TemplateRect& rect) const
    {
        const auto [x, y] = m_dialog.At(rect.x, rect.y);
        const auto [right, bottom] = m_dialog.At(rect.x + rect.width, rect.y + rect.height);
        return {x, y, right - x, bottom - y};
    }

    // Taps a text field near its right end, so that what is typed goes
    // after its text, and waits for the input panel.
    std::optional<Rect> TapField(const TemplateRect& rect)
    {
        const Rect field = OnScreen(rect);
        Screen().Tap(field.x + field.width - 6, field.y + field.height / 2);
        const std::optional<Picture> shown = Screen().Settled(
            [&](const Picture& p) { return OutsideDialog(p, m_dialog.window).width > 0; });
        if (!shown)
            return std::nullopt;
        m_panel = OutsideDialog(*shown, m_dialog.window);
        m_panelPicture = *shown;
        return m_panel;
    }

    std::pair<int, int> KeyCentre(const std::string& name) const
    {
        const PanelKey& key = panelKeys.at(name);
        return {m_panel.x + m_panel.width * (2 * key.column + key.columns) / 8,
                m_panel.y + m_panel.height * (2 * key.row + 1) / 10};
    }

    void TapKey(const std::string& name)
    {
        const auto [x, y] = KeyCentre(name);
        Screen().Tap(x, y);
    }

    // A key's face as drawn, between its border lines: the border's colour
    // is the first met going in from the panel's edge. It is measured off
    // the label's middle, where no letter reaches.
    Rect KeyFace(const std::string& name) const
    {
        const Picture& p = m_panelPicture;
        const auto [x, y] = KeyCentre(name);
        const int row = y - 16, column = x - 16;
        const std::uint32_t background = p.At(m_panel.x + 2, row);
        int edge = m_panel.x + 2;
        while (edge < x && p.At(edge, row) == background)
            ++edge;
        const std::uint32_t border = p.At(edge, row);
        int left = x, right = x, top = y, bottom = y;
        while (left > m_panel.x && p.At(left, row) != border)
            --left;
        while (right + 1 < m_panel.x + m_panel.width && p.At(right, row) != border)
            ++right;
        while (top > m_panel.y && p.At(column, top) != border)
            --top;
        while (bottom + 1 < m_panel.y + m_panel.height && p.At(column, bottom) != border)
            ++bottom;
        return {left, top, right - left + 1, bottom - top + 1};
    }

    bool PanelGone()
    {
        return Screen()
            .Settled([&](const Picture& p) { return OutsideDialog(p, m_dialog.window).width == 0; })
            .has_value();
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
    Rect m_panel;
    Picture m_panelPicture;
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
// tap near the foot of Write DO presses it, and the gap below it, where a
// pointer's arrow would hang, stays as it was, as does the screen around
// the dialog.
TEST_F(TouchPanelTest, NoPointerWhereTheFingerWas)
{
    SKIP_UNLESS_ROOT();
    Open(TouchPanel(800, 480));
    const Rect button = OnScreen(writeDo);
    const int tapX = button.x + button.width / 2;
    Screen().Tap(tapX, button.y + button.height - 4);
    ASSERT_TRUE(WaitForCall(Screen(), "qel_WriteDO 0x")) << Screen().Output();
    const std::optional<Picture> pressed = Screen().Settled(HasWindow);
    ASSERT_TRUE(pressed);
    const Rect gap{tapX - 2, button.y + button.height + 2, 16, 16};
    EXPECT_EQ(pressed->Cut(gap).rgb, m_first.Cut(gap).rgb) << "something was drawn below the finger";
    EXPECT_EQ(OutsideDialog(*pressed, m_dialog.window), Rect{}) << "drawn outside the dialog";
}

// Typing on the input panel, upright and on a panel mounted upside down:
// each key reaches the field as the key it stands for, and a tap on a
// button, which takes the focus from the fields, hides the panel.
TEST_P(MountedPanel, TypingOnTheInputPanel)
{
    SKIP_UNLESS_ROOT();
    Open(TouchPanel(800, 480, GetParam()));
    ASSERT_TRUE(TapField(channelCount)) << "no panel after a tap on the channel count";
    for (const char* key : {"Backspace", "Backspace", "8"})
        TapKey(key);
    ASSERT_TRUE(TapField(doValue)) << "no panel after a tap on the value";
    for (const char* key : {"Backspace", "A", "5"})
        TapKey(key);
    TapControl(writeDo);
    ASSERT_TRUE(WaitForCall(Screen(), "qel_WriteDO 0x")) << Screen().Output();
    // Slot 1 has 16 channels: the library refuses 8, but was asked.
    EXPECT_TRUE(HasLine(Screen().LibraryCalls(), " 1 8 0x000000a5 -> "))
        << testing::PrintToString(Screen().LibraryCalls());
    EXPECT_TRUE(PanelGone()) << "the panel stayed with a button focused";
}

// Next is Tab: from the value to the information box, which is no field
// for the panel, so it hides; Hide hides it in a field.
TEST_F(TouchPanelTest, NextAndHideKeys)
{
    SKIP_UNLESS_ROOT();
    Open(TouchPanel(800, 480));
    ASSERT_TRUE(TapField(doValue));
    TapKey("Next");
    EXPECT_TRUE(PanelGone()) << "the panel stayed with the information box focused";
    ASSERT_TRUE(TapField(slotEdit)) << "no panel after a tap on the slot";
    // Next from the slot goes to the channel count: the panel stays.
    TapKey("Next");
    TapKey("8");
    TapKey("Hide");
    EXPECT_TRUE(PanelGone());
    TapControl(writeDo);
    ASSERT_TRUE(WaitForCall(Screen(), "qel_WriteDO 0x")) << Screen().Output();
    EXPECT_TRUE(HasLine(Screen().LibraryCalls(), " 1 8 0x00000000 -> "))
        << testing::PrintToString(Screen().LibraryCalls());
}

// A keyboard user who never tapped never sees the panel: Tab walks the
// fields, and only a tap on one shows it.
TEST_F(TouchPanelTest, NoPanelAfterTabFromTheKeyboard)
{
    SKIP_UNLESS_ROOT();
    Open(TouchPanel(800, 480));
    const Rect channel = OnScreen(channelCount), value = OnScreen(doValue);
    Screen().Key(KEY_TAB);
    const std::optional<Picture> onChannel =
        Screen().Settled([&](const Picture& p) { return p.Cut(channel).rgb != m_first.Cut(channel).rgb; });
    ASSERT_TRUE(onChannel) << "Tab did not reach the channel count";
    EXPECT_EQ(OutsideDialog(*onChannel, m_dialog.window), Rect{});
    Screen().Key(KEY_TAB);
    const std::optional<Picture> onValue =
        Screen().Settled([&](const Picture& p) { return p.Cut(value).rgb != onChannel->Cut(value).rgb; });
    ASSERT_TRUE(onValue) << "Tab did not reach the value";
    EXPECT_EQ(OutsideDialog(*onValue, m_dialog.window), Rect{});
    EXPECT_TRUE(TapField(doValue)) << "a tap on the focused value did not show the panel";
}

struct Placement {
    int width, height;
    const char* field;
    TemplateRect rect;
    // The panel's size in millimetres, when it reports one.
    int widthMm = 0, heightMm = 0;
};

void PrintTo(const Placement& placement, std::ostream* out)
{
    *out << placement.field << " on " << placement.width << "x" << placement.height;
    if (placement.widthMm > 0)
        *out << " reporting " << placement.widthMm << "x" << placement.heightMm << " mm";
}

// The least size of a key along an axis: 9 mm where the panel reports its
// size, and 48 pixels.
int KeyAtLeast(int pixels, int millimetres)
{
    return millimetres > 0 ? std::max(48, (9 * pixels + millimetres - 1) / millimetres) : 48;
}

class PanelPlacement : public TouchPanelTest, public testing::WithParamInterface<Placement> {};

// Beside the dialog where the screen has room: on the screen, over none of
// the dialog, its fields or its buttons, and keys a finger can hit.
TEST_P(PanelPlacement, BesideTheDialog)
{
    SKIP_UNLESS_ROOT();
    const Placement placement = GetParam();
    std::vector<faults::EnvChange> changes;
    if (placement.widthMm > 0)
        changes.push_back({"FRAMEBUFFER_STANDIN_MM", std::to_string(placement.widthMm) + "x" +
                                                         std::to_string(placement.heightMm)});
    Open(TouchPanel(placement.width, placement.height), changes);
    const std::optional<Rect> panel = TapField(placement.rect);
    ASSERT_TRUE(panel) << "no panel";
    EXPECT_FALSE(Overlaps(*panel, m_dialog.window));
    EXPECT_FALSE(Overlaps(*panel, OnScreen(placement.rect)));
    for (const TemplateRect& button : buttons)
        EXPECT_FALSE(Overlaps(*panel, OnScreen(button)));
    EXPECT_GE(panel->x, 0);
    EXPECT_GE(panel->y, 0);
    EXPECT_LE(panel->x + panel->width, placement.width);
    EXPECT_LE(panel->y + panel->height, placement.height);
    for (const auto& [name, key] : panelKeys) {
        const Rect face = KeyFace(name);
        EXPECT_GE(face.width, KeyAtLeast(placement.width, placement.widthMm) * key.columns) << name;
        EXPECT_GE(face.height, KeyAtLeast(placement.height, placement.heightMm)) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, PanelPlacement,
                         testing::Values(Placement{800, 480, "slot", slotEdit}, Placement{800, 480, "channel", channelCount},
                                         Placement{800, 480, "value", doValue}, Placement{1024, 600, "slot", slotEdit},
                                         Placement{1024, 600, "value", doValue},
                                         Placement{800, 480, "value", doValue, 154, 86},
                                         Placement{1024, 600, "channel", channelCount, 154, 86}),
                         [](const testing::TestParamInfo<Placement>& info) {
                             return std::string(info.param.field) + "_" + std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height) +
                                    (info.param.widthMm > 0 ? "_reporting_" + std::to_string(info.param.widthMm) + "x" +
                                                                  std::to_string(info.param.heightMm) + "mm"
                                                            : "");
                         });

// Where there is no room beside the dialog (640 x 480), the panel lies on
// it, but never on the focused field or a button. The field is reached by
// Tab first, so that only the panel changes the screen at the tap.
TEST_F(TouchPanelTest, NoRoomBesideTheDialog)
{
    SKIP_UNLESS_ROOT();
    Open(TouchPanel(640, 480));
    const Rect value = OnScreen(doValue);
    Screen().Key(KEY_TAB);
    Screen().Key(KEY_TAB);
    const std::optional<Picture> focused =
        Screen().Settled([&](const Picture& p) { return p.Cut(value).rgb != m_first.Cut(value).rgb; });
    ASSERT_TRUE(focused) << "Tab did not reach the value";
    // The field itself changes with its caret: what changes beyond it is the
    // panel.
    const Rect around{value.x - 3, value.y - 3, value.width + 6, value.height + 6};
    const auto panelIn = [&](const Picture& p) {
        return p.Where([&, i = std::size_t{0}](std::uint32_t colour) mutable {
            const int x = static_cast<int>(i % static_cast<std::size_t>(p.width));
            const int y = static_cast<int>(i / static_cast<std::size_t>(p.width));
            const bool changed = colour != focused->rgb[i++];
            return changed && !Overlaps(Rect{x, y, 1, 1}, around);
        });
    };
    Screen().Tap(value.x + value.width - 6, value.y + value.height / 2);
    const std::optional<Picture> shown = Screen().Settled([&](const Picture& p) { return panelIn(p).width > 0; });
    ASSERT_TRUE(shown) << "no panel";
    const Rect panel = panelIn(*shown);
    EXPECT_TRUE(Overlaps(panel, m_dialog.window)) << "there was room beside the dialog after all";
    EXPECT_FALSE(Overlaps(panel, value));
    for (const TemplateRect& button : buttons)
        EXPECT_FALSE(Overlaps(panel, OnScreen(button)));
    EXPECT_FALSE(Overlaps(panel, m_dialog.caption));
    EXPECT_GE(panel.x, 0);
    EXPECT_LE(panel.x + panel.width, 640);
    EXPECT_LE(panel.y + panel.height, 480);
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
    const std::optional<Picture> closed =
        Screen().Settled([&](const Picture& p) { return lines(p).size() == lines(m_first).size(); });
    ASSERT_TRUE(closed) << "the list did not close";
    // The slot has the focus, but the text was not tapped: no input panel.
    EXPECT_EQ(OutsideDialog(*closed, m_dialog.window), Rect{});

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
