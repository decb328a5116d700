/*
 * Turns the bytes of an icon file into a list of image descriptions or one decoded ARGB image.
 * ParseIcon checks the directory and has ParseImage check each image, recording where its palette,
 * colour rows and mask lie as pointers into the caller's buffer. DecodeLayout then reads through
 * those pointers and checks only palette indexes again. Results are built in locals and moved out
 * on success, so a failed call leaves the caller's output untouched.
 */
#include "IconFile.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace {

constexpr std::size_t kDirectorySize = 6;
constexpr std::size_t kEntrySize = 16;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr int kMaxDimension = 256;

std::uint32_t Read16(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8;
}

std::uint32_t Read32(const unsigned char* p)
{
    return Read16(p) | Read16(p + 2) << 16;
}

std::int32_t ReadSigned32(const unsigned char* p)
{
    const std::uint32_t value = Read32(p);
    // Negating the complement keeps the conversion in range: 0xFFFFFFFF has complement 0 and gives
    // -1, and 0x80000000 gives -2147483647 - 1.
    return value <= 0x7FFFFFFFu ? static_cast<std::int32_t>(value)
                                : -static_cast<std::int32_t>(~value) - 1;
}

// Where one image's parts lie, once they are known to be inside the file.
struct ImageLayout {
    IconImageInfo info;
    const unsigned char* palette;
    std::size_t paletteCount;
    const unsigned char* colourBits;
    std::size_t colourStride;
    const unsigned char* maskBits;
    std::size_t maskStride;
};

// Takes n bytes at offset if the image has them.
bool Take(std::size_t size, std::size_t& offset, std::size_t n)
{
    // Requires offset <= size and keeps it so; comparing with the remainder avoids the overflow
    // that offset + n could have.
    if (n > size - offset)
        return false;
    offset += n;
    return true;
}

bool ParseImage(const unsigned char* image, std::size_t size, ImageLayout& layout)
{
    if (size < kInfoHeaderSize)
        return false;
    const std::uint32_t headerSize = Read32(image);
    const std::int32_t width = ReadSigned32(image + 4);
    const std::int32_t doubleHeight = ReadSigned32(image + 8);
    const std::uint32_t planes = Read16(image + 12);
    const std::uint32_t bitCount = Read16(image + 14);
    const std::uint32_t compression = Read32(image + 16);
    const std::uint32_t coloursUsed = Read32(image + 32);
    // The height counts the colour bitmap and the mask; a negative height
    // (top row first) is not allowed in icons.
    if (headerSize < kInfoHeaderSize || headerSize > size || planes != 1 || compression != 0)
        return false;
    // With both dimensions at most 256, the stride and size products below stay small, and the
    // decoded image has at most 65536 pixels.
    if (width < 1 || width > kMaxDimension || doubleHeight < 2 || doubleHeight > 2 * kMaxDimension ||
        doubleHeight % 2 != 0)
        return false;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32)
        return false;

    std::size_t paletteCount = 0;
    if (bitCount <= 8) {
        const std::size_t fullPalette = std::size_t{1} << bitCount;
        if (coloursUsed > fullPalette)
            return false;
        paletteCount = coloursUsed == 0 ? fullPalette : coloursUsed;
    }
    const auto rows = static_cast<std::size_t>(doubleHeight / 2);
    const auto columns = static_cast<std::size_t>(width);

    layout.info = IconImageInfo{width, doubleHeight / 2, static_cast<int>(bitCount)};
    layout.paletteCount = paletteCount;
    // Rows are padded to whole 32-bit words: 17 columns at 4 bits are 68 bits, so (68 + 31) / 32 *
    // 4 gives 12 bytes, while the mask row takes 4.
    layout.colourStride = (columns * bitCount + 31) / 32 * 4;
    layout.maskStride = (columns + 31) / 32 * 4;

    // The parts lie in the order header, palette, colour rows, mask, so each pointer is set before
    // Take moves offset past that part. Starting at headerSize skips any header bytes beyond the
    // first 40.
    std::size_t offset = headerSize;
    layout.palette = image + offset;
    if (!Take(size, offset, paletteCount * 4))
        return false;
    layout.colourBits = image + offset;
    if (!Take(size, offset, layout.colourStride * rows))
        return false;
    layout.maskBits = image + offset;
    return Take(size, offset, layout.maskStride * rows);
}

bool ParseIcon(const unsigned char* file, std::size_t size, std::vector<ImageLayout>& layouts)
{
    if (file == nullptr || size < kDirectorySize)
        return false;
    const std::uint32_t reserved = Read16(file);
    const std::uint32_t type = Read16(file + 2);
    const std::size_t count = Read16(file + 4);
    if (reserved != 0 || type != 1 || count == 0)
        return false;
    // Bounds the count by the bytes present before the vector is sized from it; a file of 22 bytes
    // has room for one entry.
    if (count > (size - kDirectorySize) / kEntrySize)
        return false;

    std::vector<ImageLayout> parsed(count);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* entry = file + kDirectorySize + i * kEntrySize;
        // Only the size and offset are used from the directory entry; dimensions and depth come
        // from the bitmap header.
        const std::size_t imageSize = Read32(entry + 8);
        const std::size_t imageOffset = Read32(entry + 12);
        if (imageOffset > size || imageSize > size - imageOffset)
            return false;
        if (!ParseImage(file + imageOffset, imageSize, parsed[i]))
            return false;
    }
    layouts = std::move(parsed);
    return true;
}

bool MaskBit(const ImageLayout& layout, std::size_t row, std::size_t x)
{
    const unsigned char* bits = layout.maskBits + row * layout.maskStride;
    // The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1 shifted right by 5.
    return (bits[x / 8] >> (7 - x % 8)) & 1;
}

bool DecodeLayout(const ImageLayout& layout, IconImage& out)
{
    const auto width = static_cast<std::size_t>(layout.info.width);
    const auto height = static_cast<std::size_t>(layout.info.height);
    const auto bitCount = static_cast<std::size_t>(layout.info.bitCount);
    std::vector<std::uint32_t> argb(width * height);
    bool anyAlpha = false;

    for (std::size_t y = 0; y < height; ++y) {
        // The bitmaps hold the bottom row first.
        const std::size_t row = height - 1 - y;
        const unsigned char* bits = layout.colourBits + row * layout.colourStride;
        for (std::size_t x = 0; x < width; ++x) {
            std::uint32_t pixel = 0;
            if (bitCount <= 8) {
                const std::size_t bitOffset = x * bitCount;
                // Packed pixels also start at the high bits: at 4 bits, x = 2 has bitOffset 8 and
                // shift 4, the upper half of byte 1, while x = 3 has shift 0.
                const std::size_t shift = 8 - bitCount - bitOffset % 8;
                const std::size_t index = (bits[bitOffset / 8] >> shift) & ((1u << bitCount) - 1);
                if (index >= layout.paletteCount)
                    return false;
                const unsigned char* quad = layout.palette + index * 4;
                // Palette entries are stored as blue, green, red; their fourth byte is ignored and
                // the pixel starts opaque.
                pixel = 0xFF000000u | static_cast<std::uint32_t>(quad[2]) << 16 |
                        static_cast<std::uint32_t>(quad[1]) << 8 | quad[0];
            } else {
                const unsigned char* p = bits + x * (bitCount / 8);
                const std::uint32_t alpha = bitCount == 32 ? p[3] : 0xFF;
                anyAlpha = anyAlpha || alpha != 0;
                pixel = alpha << 24 | static_cast<std::uint32_t>(p[2]) << 16 |
                        static_cast<std::uint32_t>(p[1]) << 8 | p[0];
            }
            argb[y * width + x] = pixel;
        }
    }

    // A 32-bit image with alpha says its own transparency; others need the mask.
    const bool useMask = bitCount != 32 || !anyAlpha;
    // This needs a second pass because whether the alpha counts is known only after all pixels
    // have been read.
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            std::uint32_t& pixel = argb[y * width + x];
            // The mask is stored bottom row first like the colours, hence the flipped row.
            // Unmasked pixels are made opaque, since those of a 32-bit image with zero alpha would
            // otherwise stay invisible.
            if (useMask && MaskBit(layout, height - 1 - y, x))
                pixel = 0;
            else if (useMask)
                pixel |= 0xFF000000u;
        }
    }

    out.width = layout.info.width;
    out.height = layout.info.height;
    out.argb = std::move(argb);
    return true;
}

}  // namespace

bool ListIconImages(const unsigned char* file, std::size_t size, std::vector<IconImageInfo>& images)
{
    std::vector<ImageLayout> layouts;
    if (!ParseIcon(file, size, layouts))
        return false;
    std::vector<IconImageInfo> infos;
    infos.reserve(layouts.size());
    for (const ImageLayout& layout : layouts)
        infos.push_back(layout.info);
    images = std::move(infos);
    return true;
}

bool DecodeIconImageAt(const unsigned char* file, std::size_t size, std::size_t index, IconImage& out)
{
    std::vector<ImageLayout> layouts;
    if (!ParseIcon(file, size, layouts) || index >= layouts.size())
        return false;
    return DecodeLayout(layouts[index], out);
}

bool DecodeIconImage(const unsigned char* file, std::size_t size, int wantedSize, IconImage& out)
{
    std::vector<ImageLayout> layouts;
    if (wantedSize <= 0 || !ParseIcon(file, size, layouts))
        return false;

    // Ranks an image: exact size first, then the largest not above the
    // wanted size, then the smallest above it; more bits break ties.
    const auto rank = [wantedSize](const IconImageInfo& info) {
        const int extent = std::max(info.width, info.height);
        const bool exact = info.width == wantedSize && info.height == wantedSize;
        const int group = exact ? 0 : (extent <= wantedSize ? 1 : 2);
        const int closeness = group == 1 ? wantedSize - extent : extent - wantedSize;
        // Tuples compare from left to right and the smallest wins, so the bit count is negated.
        // For a wanted size of 32, a 24-pixel image ranks (1, 8) and a 48-pixel one (2, 16), so
        // the 24-pixel one is taken.
        return std::make_tuple(group, closeness, -info.bitCount);
    };
    // ParseIcon refuses an empty directory, so front() exists. The strict comparison below lets
    // the earliest of equally ranked images win.
    const ImageLayout* best = &layouts.front();
    for (const ImageLayout& layout : layouts)
        if (rank(layout.info) < rank(best->info))
            best = &layout;
    return DecodeLayout(*best, out);
}
