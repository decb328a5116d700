// The program's icon as a picture, drawn by code at each size it ships in,
// and the palettes its 4- and 8-bit images are reduced to. The icon
// generator and the tests share it, so the tests can tell what was drawn.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

// A grey I/O module with a row of channel LEDs and a terminal strip, as
// straight ARGB (0xAARRGGBB), top row first. Alpha is 0 or 255 only, since
// the icon's mask knows nothing in between. size is 16, 32 or 48.
std::vector<std::uint32_t> DrawAppIcon(int size);

// The standard 16-colour VGA palette, as 0x00RRGGBB.
const std::array<std::uint32_t, 16>& VgaPalette();

// 256 colours as 0x00RRGGBB: the VGA colours, a 6x6x6 colour cube and a
// grey ramp.
const std::array<std::uint32_t, 256>& Palette256();

// The index of the palette colour nearest to rgb; the first one on a tie.
int NearestPaletteIndex(std::span<const std::uint32_t> palette, std::uint32_t rgb);
