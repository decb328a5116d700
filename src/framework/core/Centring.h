// Where a window of size w x h goes to be centred on a screen: the halves,
// then clamped so that it ends on the screen, then so that its top-left
// corner stays on it.
#pragma once

struct WindowOrigin {
    int left;
    int top;
};

WindowOrigin CentreOnScreen(int screenWidth, int screenHeight, int width, int height);
