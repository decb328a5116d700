/*
 * Locates a dialog in a captured picture and converts positions inside it to screen pixels, next
 * to small helpers for test setup and for waiting on library calls. Find measures the drawn
 * window, samples its caption colour just inside the top left corner and grows that sample into
 * the caption rectangle. At and CentreOf depend on both rectangles, so a DialogOnScreen has to be
 * filled in before they are used.
 */
#include "DialogPicture.h"

#include <algorithm>
#include <thread>

namespace framebuffer {

namespace {

// The toolkit's caption colour of an active window: the dialog's caption
// bar shows it from its top left corner in.
std::uint32_t CaptionColour(const Picture& picture, const Rect& window)
{
    return picture.At(window.x + 4, window.y + 4);
}

}  // namespace

bool Skip(std::string& why)
{
    if (geteuid() != 0)
        why = "a mount namespace of the test's own needs root";
    return geteuid() != 0;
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

std::pair<int, int> DialogOnScreen::At(int x, int y) const
{
    // The client area starts below the caption and lies inside the frame; its size is divided into
    // 229 by 280 units. With a window 462 wide the client width is 458, so x = 10 lands 2 + 20
    // pixels right of the window's edge.
    constexpr int frame = 2;
    const int clientTop = caption.y + caption.height + frame;
    const int clientWidth = window.width - 2 * frame;
    const int clientHeight = window.y + window.height - frame - clientTop;
    return {window.x + frame + x * clientWidth / 229, clientTop + y * clientHeight / 280};
}

std::pair<int, int> DialogOnScreen::CentreOf(int x, int y, int width, int height) const
{
    return At(x + width / 2, y + height / 2);
}

// Climbs from the point to the first pixel of the colour, stopping at row 0 if there is none, so
// the result is at least one pixel in size.
Rect CaptionAbove(const Picture& picture, int x, int y, std::uint32_t colour)
{
    while (y > 0 && picture.At(x, y) != colour)
        --y;
    int top = y, bottom = y, left = x, right = x;
    while (top > 0 && picture.At(x, top - 1) == colour)
        --top;
    while (bottom + 1 < picture.height && picture.At(x, bottom + 1) == colour)
        ++bottom;
    // The width is taken along the bottom row only, so other colours higher up don't cut it short.
    while (left > 0 && picture.At(left - 1, bottom) == colour)
        --left;
    while (right + 1 < picture.width && picture.At(right + 1, bottom) == colour)
        ++right;
    return {left, top, right - left + 1, bottom - top + 1};
}

DialogOnScreen Find(Picture picture)
{
    // Blanks the top left corner in this function's own copy before Drawn measures it; the picture
    // must be at least 32 pixels each way.
    constexpr int pointerSize = 32;
    for (int y = 0; y < pointerSize; ++y)
        std::fill_n(picture.rgb.begin() + y * picture.width, pointerSize, 0);
    DialogOnScreen dialog;
    dialog.window = picture.Drawn();
    dialog.activeCaption = CaptionColour(picture, dialog.window);
    dialog.caption = CaptionAbove(picture, dialog.window.x + 4, dialog.window.y + 4, dialog.activeCaption);
    return dialog;
}

int Centred(int screen, int window)
{
    // A window larger than the screen goes to 0: 200 and 300 give min(-50, -100), raised to 0.
    return std::max(0, std::min(screen / 2 - window / 2, screen - window));
}

bool HasLine(const std::vector<std::string>& lines, const std::string& part)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

bool WaitForCall(const StandInScreen& screen, const std::string& part)
{
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (HasLine(screen.LibraryCalls(), part))
            return true;
        std::this_thread::sleep_for(50ms);
    }
    // One last look catches a call made during the final sleep.
    return HasLine(screen.LibraryCalls(), part);
}

}  // namespace framebuffer
