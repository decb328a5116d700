// An icon handle points at the icon's picture.
#pragma once

#include "framework/Types.h"

#include <QImage>

struct HICON__ {
    QImage image;
};

// The platform's standard icon size, in pixels.
inline constexpr int standardIconSize = 32;

// Loads icon group nID from the resources at the standard size; null when it
// is missing or malformed. The handle lives until the process ends.
HICON LoadIconResource(int nID);

// The application's icon: the first icon group of the resources, as the
// platform's shell shows an executable; null when there is none.
HICON LoadApplicationIcon();
