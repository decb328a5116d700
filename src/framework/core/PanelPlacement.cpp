#include "PanelPlacement.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>

namespace {

// Candidate places are tried this far apart, and at the dialog's edges.
constexpr int step = 8;

long long Overlap(const Box& a, const Box& b)
{
    const int width = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const int height = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    return width > 0 && height > 0 ? static_cast<long long>(width) * height : 0;
}

// The starts of a span of size along an axis of the screen: every step, its
// end, and just beyond each side of the dialog and centred on the field.
std::vector<int> Starts(int screenStart, int screenSize, int size, int dialogStart, int dialogSize, int fieldCentre)
{
    std::vector<int> starts;
    const int last = screenStart + std::max(0, screenSize - size);
    for (int at = screenStart; at < last; at += step)
        starts.push_back(at);
    for (const int at : {last, dialogStart - size, dialogStart + dialogSize, fieldCentre - size / 2})
        starts.push_back(std::clamp(at, screenStart, last));
    return starts;
}

}  // namespace

Box PlacePanel(const Box& screen, const Box& dialog, const std::vector<Box>& keepClear, int width, int height,
               const Box* current)
{
    const Box field = keepClear.empty() ? dialog : keepClear.front();
    const int fieldX = field.x + field.width / 2, fieldY = field.y + field.height / 2;
    // Worst first: what must stay clear, then the rest of the dialog, then
    // the distance from the field.
    using Cost = std::tuple<long long, long long, long long>;
    const auto costOf = [&](const Box& place) {
        long long covered = 0;
        for (const Box& clear : keepClear)
            covered += Overlap(place, clear);
        const long long distance =
            std::llabs(place.x + width / 2 - fieldX) + std::llabs(place.y + height / 2 - fieldY);
        return Cost{covered, Overlap(place, dialog), distance};
    };
    Box best{screen.x, screen.y, width, height};
    Cost bestCost = costOf(best);
    for (const int x : Starts(screen.x, screen.width, width, dialog.x, dialog.width, fieldX))
        for (const int y : Starts(screen.y, screen.height, height, dialog.y, dialog.height, fieldY)) {
            const Box place{x, y, width, height};
            const Cost cost = costOf(place);
            if (cost < bestCost) {
                best = place;
                bestCost = cost;
            }
        }
    if (current != nullptr && current->width == width && current->height == height) {
        const Cost kept = costOf(*current);
        if (std::get<0>(kept) <= std::get<0>(bestCost) && std::get<1>(kept) <= std::get<1>(bestCost))
            return *current;
    }
    return best;
}
