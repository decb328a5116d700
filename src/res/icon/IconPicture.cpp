/*
 * Draws the application icon from simple shapes and finds palette entries for colours. DrawAppIcon
 * decides each pixel on its own, as opacity in the top byte over red, green and blue; later shapes
 * replace the colour of earlier ones, so the order of the tests is the stacking order. The
 * palettes hold colours without opacity. The larger one starts with the VGA colours, so an index
 * below 16 means the same colour in both.
 */
#include "IconPicture.h"

#include <cstddef>

namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;
constexpr std::uint32_t kOutline = 0x303030u;
constexpr std::uint32_t kLabel = 0x283C78u;
constexpr std::uint32_t kTerminals = 0x505050u;
constexpr std::uint32_t kScrew = 0x101010u;
constexpr std::uint32_t kGreen = 0x20E040u;
constexpr std::uint32_t kGreenGlint = 0xA0FFA0u;
constexpr std::uint32_t kRed = 0xE02020u;
constexpr std::uint32_t kRedGlint = 0xFFA0A0u;

struct Box {
    int left, top, right, bottom;  // right and bottom are exclusive
};

// Whether the pixel at (x, y) lies in the box with corners rounded by
// radius. Works on doubled coordinates so pixel centres stay integral.
bool InRoundedBox(int x, int y, const Box& box, int radius)
{
    if (x < box.left || x >= box.right || y < box.top || y >= box.bottom)
        return false;
    int dx = 0;
    int dy = 0;
    if (x < box.left + radius)
        dx = 2 * (box.left + radius) - (2 * x + 1);
    else if (x >= box.right - radius)
        dx = (2 * x + 1) - 2 * (box.right - radius);
    if (y < box.top + radius)
        dy = 2 * (box.top + radius) - (2 * y + 1);
    else if (y >= box.bottom - radius)
        dy = (2 * y + 1) - 2 * (box.bottom - radius);
    // Along the straight edges dx or dy is 0, so only corners are cut. With radius 2 and a box
    // starting at (1, 2), pixel (1, 2) has dx = dy = 3, and 18 > 16 leaves it out; pixel (2, 2)
    // gives 1 + 9 = 10 and is in.
    return dx * dx + dy * dy <= 4 * radius * radius;
}

bool InBox(int x, int y, const Box& box)
{
    return x >= box.left && x < box.right && y >= box.top && y < box.bottom;
}

// The layout is drawn on a 16 by 16 grid of cells, one cell being unit pixels.
Box Cells(int left, int top, int right, int bottom, int unit)
{
    return Box{left * unit, top * unit, right * unit, bottom * unit};
}

std::uint32_t Grey(int level)
{
    // level must lie in 0 to 255, or its bits spill into the neighbouring channels.
    const auto v = static_cast<std::uint32_t>(level);
    return (v << 16) | (v << 8) | v;
}

}  // namespace

std::vector<std::uint32_t> DrawAppIcon(int size)
{
    // Whole pixels per cell: size 40 gives 2, so the picture covers the upper left 32 by 32 pixels
    // and the rest stays transparent. Below 16 the whole picture does.
    const int unit = size / 16;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size) * static_cast<std::size_t>(size), 0);
    if (unit < 1)
        return pixels;

    const Box body = Cells(1, 2, 15, 14, unit);
    const int radius = unit + 1;
    // Half a cell, rounded up, so the outline is at least one pixel wide and always narrower than
    // radius.
    const int rim = (unit + 1) / 2;
    const Box inner{body.left + rim, body.top + rim, body.right - rim, body.bottom - rim};
    const Box label = Cells(3, 4, 13, 6, unit);
    const Box terminals = Cells(2, 10, 14, 12, unit);
    const Box clip = Cells(6, 14, 10, 15, unit);
    const Box leds[] = {Cells(3, 7, 5, 9, unit), Cells(7, 7, 9, 9, unit), Cells(11, 7, 13, 9, unit)};
    const bool ledIsGreen[] = {true, false, true};

    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            std::uint32_t colour = 0;
            bool opaque = true;
            // Taking rim off the radius keeps both corner arcs on the same centres, so the outline
            // has an even width. The grey runs from 0xD0 in the top row to 0x98 in the last: at
            // unit 1, y = 12 gives 0xD0 - 56 * 9 / 9.
            if (InRoundedBox(x, y, inner, radius - rim)) {
                // Lit from above: the body's grey darkens towards the bottom.
                colour = Grey(0xD0 - (0xD0 - 0x98) * (y - inner.top) / (inner.bottom - inner.top - 1));
                if (InBox(x, y, label))
                    colour = kLabel;
                if (InBox(x, y, terminals)) {
                    colour = kTerminals;
                    // Half a cell down centres the screws in the two-cell strip; at unit 1 the
                    // half rounds to 0 and they sit in its upper row.
                    const int screwTop = 10 * unit + unit / 2;
                    for (int cell = 3; cell <= 12; cell += 3)
                        if (InBox(x, y, Box{cell * unit, screwTop, (cell + 1) * unit, screwTop + unit}))
                            colour = kScrew;
                }
                for (std::size_t i = 0; i < std::size(leds); ++i) {
                    if (!InBox(x, y, leds[i]))
                        continue;
                    // At unit 1 a lamp is only 2 by 2 pixels, so it gets no glint.
                    const bool glint = unit >= 2 && x == leds[i].left && y == leds[i].top;
                    if (ledIsGreen[i])
                        colour = glint ? kGreenGlint : kGreen;
                    else
                        colour = glint ? kRedGlint : kRed;
                }
            } else if (InRoundedBox(x, y, body, radius) || InBox(x, y, clip)) {
                // Only the rim and the clip get here, because the inside of the body was taken
                // above.
                colour = kOutline;
            } else {
                opaque = false;
            }
            pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(size) + static_cast<std::size_t>(x)] =
                opaque ? (kOpaque | colour) : 0;
        }
    }
    return pixels;
}

const std::array<std::uint32_t, 16>& VgaPalette()
{
    static const std::array<std::uint32_t, 16> palette = {
        0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
        0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
    };
    return palette;
}

const std::array<std::uint32_t, 256>& Palette256()
{
    // Built on the first call and then shared.
    static const std::array<std::uint32_t, 256> palette = [] {
        std::array<std::uint32_t, 256> colours{};
        std::size_t next = 0;
        for (std::uint32_t colour : VgaPalette())
            colours[next++] = colour;
        // Six steps of 51 span 0 to 255. The 216 colours fill entries 16 to 231, at 16 + 36r + 6g
        // + b.
        for (std::uint32_t r = 0; r < 6; ++r)
            for (std::uint32_t g = 0; g < 6; ++g)
                for (std::uint32_t b = 0; b < 6; ++b)
                    colours[next++] = (r * 51) << 16 | (g * 51) << 8 | (b * 51);
        // The last 24 entries are greys from 8 to 238.
        for (int level = 0; next < colours.size(); ++level)
            colours[next++] = Grey(8 + 10 * level);
        return colours;
    }();
    return palette;
}

// Compares by the sum of squared channel differences. The top byte is masked away, so opacity does
// not count. An empty palette gives 0.
int NearestPaletteIndex(std::span<const std::uint32_t> palette, std::uint32_t rgb)
{
    const auto channel = [](std::uint32_t colour, int shift) { return static_cast<int>((colour >> shift) & 0xFF); };
    int best = 0;
    long bestDistance = -1;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        long distance = 0;
        for (int shift : {16, 8, 0}) {
            const long d = channel(palette[i], shift) - channel(rgb, shift);
            distance += d * d;
        }
        // The strict comparison keeps the lowest index on a tie: in the 256 colours pure red gives
        // 9, not its twin at 196.
        if (bestDistance < 0 || distance < bestDistance) {
            best = static_cast<int>(i);
            bestDistance = distance;
        }
    }
    return best;
}
