// The face and size a template's font is drawn with.
#pragma once

#include <QFont>
#include <QString>

// The template's points at a fixed 90 pixels an inch, whatever the screen
// reports: 8 points are 10 pixels, which puts the whole dialog, caption and
// border, on a 7-inch panel of 800 x 480, and a panel that reports its size
// does not grow it past the screen. The nearest sans-serif face stands in
// for one that is missing; its width to height keeps the template's.
QFont DialogFont(const QString& face, int points);
