// The backplane layout: which module sits in which slot.
#ifndef QELSDK_LAYOUT_H
#define QELSDK_LAYOUT_H

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qelsdk {

constexpr int slot_count = 16;
constexpr int max_channels = 32;

enum class Kind : std::uint8_t { empty, digital, multi };

struct Module {
    Kind kind = Kind::empty;
    int channels = 0;
};

using Layout = std::array<Module, slot_count>;

// The bits a module of that many channels keeps (0 to 32 channels).
constexpr std::uint32_t channel_mask(int channels)
{
    // Shifting a 32-bit value by 32 is undefined, hence the separate branch.
    return channels >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << channels) - 1u;
}

// The layout built into the library.
Layout default_layout();

// Parses layout text; name stands for the text in error messages.
// Throws Error("NAME:LINE: fault") on the first malformed line.
Layout parse_layout(std::string_view text, const std::string &name);

// The default, or the file QELSDK_BACKPLANE names. Throws Error.
Layout layout_from_env();

} // namespace qelsdk

#endif
