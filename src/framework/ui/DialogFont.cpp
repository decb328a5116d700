/*
 * Converts a template's points to whole pixels, never below 1.
 */
#include "DialogFont.h"

#include <algorithm>

namespace {

constexpr int pixelsPerInch = 90;
constexpr int pointsPerInch = 72;

}  // namespace

QFont DialogFont(const QString& face, int points)
{
    QFont font(face);
    font.setStyleHint(QFont::SansSerif);
    // 9 points: (810 + 36) / 72 = 11 pixels.
    font.setPixelSize(std::max(1, (points * pixelsPerInch + pointsPerInch / 2) / pointsPerInch));
    return font;
}
