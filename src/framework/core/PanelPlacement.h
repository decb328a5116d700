// Where an input panel goes on the screen: beside the dialog where there is
// room, else where it covers the least; never over what must stay clear (the
// focused field, the dialog's buttons) if any place avoids them.
#pragma once

#include <vector>

struct Box {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const Box&) const = default;
};

// The panel's place on screen, of size width x height. keepClear[0] is the
// focused field, which the panel keeps near. A panel already shown at
// current stays there while that is as good a place as any, so that keys do
// not move under a finger as the focus moves on.
Box PlacePanel(const Box& screen, const Box& dialog, const std::vector<Box>& keepClear, int width, int height,
               const Box* current = nullptr);
