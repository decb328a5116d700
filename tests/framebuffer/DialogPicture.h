// What the framebuffer tests read from the screen's pixels: where the dialog
// and its parts are, and what the program has called so far.
#pragma once

#include "StandInScreen.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace framebuffer {

bool Skip(std::string& why);

#define SKIP_UNLESS_ROOT()                 \
    do {                                   \
        std::string why;                   \
        if (framebuffer::Skip(why))        \
            GTEST_SKIP() << why;           \
    } while (false)

ScreenSetup OfSize(int width, int height);

bool HasWindow(const Picture& picture);

// Where the dialog and its parts are on the screen, from its picture: the
// client area's dialog units follow from its width and height, as the
// template gives them (229 x 280).
struct DialogOnScreen {
    Rect window;
    Rect caption;
    std::uint32_t activeCaption = 0;

    // A point of the client area, in dialog units.
    std::pair<int, int> At(int x, int y) const;
    // The centre of a rectangle of the template, in dialog units.
    std::pair<int, int> CentreOf(int x, int y, int width, int height) const;
};

// The caption bar through the first pixel of its colour at or above x, y.
Rect CaptionAbove(const Picture& picture, int x, int y, std::uint32_t colour);

// The dialog in a picture of the screen; the pointer, once moved far up and
// left, covers the screen's top left corner, which is left out.
DialogOnScreen Find(Picture picture);

// Left or top of a window of that size on a screen of that size, as the
// dialog manager centres it: on the screen however large the window.
int Centred(int screen, int window);

bool HasLine(const std::vector<std::string>& lines, const std::string& part);

// Whether the library was called with part in its trace line within 30 s.
bool WaitForCall(const StandInScreen& screen, const std::string& part);

}  // namespace framebuffer
