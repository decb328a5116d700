// What a finger needs: whether there is a touch screen at all, and how big
// a thing it taps must be.
#pragma once

class QScreen;

// Whether a touch screen is among the toolkit's input devices.
bool HasTouchScreen();

// The height or width in pixels of a thing a finger hits: 9 mm on a screen
// that reports its size, and never below 48 pixels, the size on one that
// does not.
int FingerPixels(const QScreen* screen);
