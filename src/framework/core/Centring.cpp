/*
 * Centres each axis separately; a size of 700 on a screen of 600 gives -50, then -100, and finally
 * 0.
 */
#include "Centring.h"

namespace {

int CentreAxis(int screen, int size)
{
    int origin = screen / 2 - size / 2;
    if (origin + size > screen)
        origin = screen - size;
    if (origin < 0)
        origin = 0;
    return origin;
}

}  // namespace

WindowOrigin CentreOnScreen(int screenWidth, int screenHeight, int width, int height)
{
    return {CentreAxis(screenWidth, width), CentreAxis(screenHeight, height)};
}
