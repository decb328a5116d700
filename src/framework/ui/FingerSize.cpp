/*
 * Looks for a touch screen among the input devices and works out a finger's size in pixels.
 */
#include "FingerSize.h"

#include <QInputDevice>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {

constexpr double fingerMillimetres = 9.0;
constexpr double millimetresPerInch = 25.4;
constexpr int fingerPixelsAtLeast = 48;

}  // namespace

bool HasTouchScreen()
{
    const QList<const QInputDevice*> devices = QInputDevice::devices();
    return std::any_of(devices.begin(), devices.end(), [](const QInputDevice* device) {
        return device->type() == QInputDevice::DeviceType::TouchScreen;
    });
}

int FingerPixels(const QScreen* screen)
{
    if (screen == nullptr)
        return fingerPixelsAtLeast;
    // The denser axis: 9 mm across and down.
    const double perMillimetre =
        std::max(screen->physicalDotsPerInchX(), screen->physicalDotsPerInchY()) / millimetresPerInch;
    // Rounded up, so that the size never falls short of 9 mm: 160 dots an inch give 56.7, so 57;
    // 96 give 35, raised to 48.
    return std::max(fingerPixelsAtLeast, static_cast<int>(std::ceil(fingerMillimetres * perMillimetre)));
}
