// The generated icon: its files, its images and that they show what
// DrawAppIcon drew.
#include "IconFile.h"
#include "IconPicture.h"
#include "ProgramResources.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// A file that cannot be opened gives an empty vector, which the size checks in the callers then
// report.
Bytes ReadFile(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Reads from the last byte down, so the bytes 28 01 give 0x0128. At most four bytes fit the
// result.
std::uint32_t Little(const unsigned char* p, int bytes)
{
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

// Each byte is widened before its shift, because a promoted int would overflow when a byte of 0x80
// or more moves up by 24.
std::uint32_t Big32(const unsigned char* p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

struct Format {
    int size;
    int bitCount;
};

// The order is that of the icon directory: the tests use one index for this table and for the
// images in the file.
constexpr Format kFormats[] = {{48, 4}, {48, 8}, {48, 24}, {32, 4}, {32, 8}, {32, 24}, {16, 4}, {16, 8}, {16, 24}};

// What an image of the given bit count should show for a drawn pixel.
std::uint32_t Expected(std::uint32_t drawn, int bitCount)
{
    // A clear pixel is expected as plain 0, whatever colour it was drawn with.
    if ((drawn >> 24) == 0)
        return 0;
    // Palette images are expected to show the nearest palette colour, fully opaque. The alpha byte
    // is masked off first because the palettes hold only colour.
    if (bitCount == 4)
        return 0xFF000000u | VgaPalette()[static_cast<std::size_t>(NearestPaletteIndex(VgaPalette(), drawn & 0xFFFFFF))];
    if (bitCount == 8)
        return 0xFF000000u | Palette256()[static_cast<std::size_t>(NearestPaletteIndex(Palette256(), drawn & 0xFFFFFF))];
    // A 24-bit pixel stores no alpha and the mask has one bit for it, so a drawn alpha has to be 0
    // or 0xFF to come back unchanged.
    return drawn;
}

// Compares pixel by pixel and names the first difference.
void ExpectPixels(const IconImage& image, int size, int bitCount)
{
    ASSERT_EQ(image.width, size);
    ASSERT_EQ(image.height, size);
    const std::vector<std::uint32_t> drawn = DrawAppIcon(size);
    // Stops here on a mismatch, since the loop indexes both vectors by the length of drawn.
    ASSERT_EQ(image.argb.size(), drawn.size());
    int wrong = 0;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        const std::uint32_t want = Expected(drawn[i], bitCount);
        // The count goes up only on a mismatch, and only the first one is described. At size 48,
        // index 50 is reported as x 2, y 1.
        if (image.argb[i] != want && wrong++ == 0)
            ADD_FAILURE() << "first wrong pixel at x " << i % static_cast<std::size_t>(size) << " y "
                          << i / static_cast<std::size_t>(size) << ": " << std::hex << image.argb[i] << " instead of "
                          << want;
    }
    EXPECT_EQ(wrong, 0);
}

TEST(AppIcon, PictureHasTransparentCornersAndSeveralColours)
{
    for (int size : {16, 32, 48}) {
        SCOPED_TRACE(testing::Message() << size << " pixels");
        const std::vector<std::uint32_t> pixels = DrawAppIcon(size);
        ASSERT_EQ(pixels.size(), static_cast<std::size_t>(size * size));
        const auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y * size + x)]; };
        EXPECT_EQ(at(0, 0), 0u);
        EXPECT_EQ(at(size - 1, 0), 0u);
        EXPECT_EQ(at(0, size - 1), 0u);
        EXPECT_EQ(at(size - 1, size - 1), 0u);
        EXPECT_EQ(at(size / 2, size / 2) >> 24, 0xFFu);
        std::vector<std::uint32_t> colours;
        // Collects the distinct values, among them the 0 of the clear corners, which therefore
        // counts as one of the six.
        for (std::uint32_t p : pixels)
            if (std::find(colours.begin(), colours.end(), p) == colours.end())
                colours.push_back(p);
        EXPECT_GE(colours.size(), 6u);
    }
}

TEST(AppIcon, PalettesMapTheirOwnColoursToThemselves)
{
    EXPECT_EQ(VgaPalette()[7], 0xC0C0C0u);
    // Entries 9 and 12 fix the byte order as 0xRRGGBB; read as a Windows COLORREF, red and blue
    // would be swapped.
    EXPECT_EQ(VgaPalette()[9], 0xFF0000u);
    EXPECT_EQ(VgaPalette()[12], 0x0000FFu);
    // Compares colours and not indices, so a colour that appears twice in a palette may map to
    // either entry.
    for (std::uint32_t colour : VgaPalette())
        EXPECT_EQ(VgaPalette()[static_cast<std::size_t>(NearestPaletteIndex(VgaPalette(), colour))], colour);
    for (std::uint32_t colour : Palette256())
        EXPECT_EQ(Palette256()[static_cast<std::size_t>(NearestPaletteIndex(Palette256(), colour))], colour);
    // The larger palette begins with the VGA colours, so a VGA index means the same colour in
    // both.
    EXPECT_TRUE(std::equal(VgaPalette().begin(), VgaPalette().end(), Palette256().begin()));
    EXPECT_EQ(NearestPaletteIndex(VgaPalette(), 0xF01010), 9);  // near red
    EXPECT_EQ(NearestPaletteIndex(VgaPalette(), 0x101010), 0);  // near black
}

TEST(AppIcon, ResourceIsTheGeneratedFile)
{
    const ResourceEntry* entry = FindResource(RT_GROUP_ICON, IDI_APP_ICON);
    ASSERT_NE(entry, nullptr);
    const Bytes onDisk = ReadFile(KOVRA_APP_ICON_ICO);
    // The sizes must agree before the comparison, which reads as many bytes from the resource as
    // the file has.
    ASSERT_EQ(onDisk.size(), entry->size);
    EXPECT_TRUE(std::equal(onDisk.begin(), onDisk.end(), static_cast<const unsigned char*>(entry->data)));
}

// Walks the directory while next tracks where the coming image must begin, so a gap or an overlap
// between images fails.
TEST(AppIcon, DirectoryListsNineImagesBackToBack)
{
    const unsigned char* file = appIconFile;
    EXPECT_EQ(Little(file, 2), 0u);
    EXPECT_EQ(Little(file + 2, 2), 1u);
    ASSERT_EQ(Little(file + 4, 2), 9u);
    // The first image follows the 6-byte header and nine entries of 16 bytes, at offset 150.
    std::size_t next = 6 + 9 * 16;
    for (std::size_t i = 0; i < std::size(kFormats); ++i) {
        SCOPED_TRACE(testing::Message() << "entry " << i);
        const unsigned char* entry = file + 6 + 16 * i;
        const auto [size, bitCount] = kFormats[i];
        EXPECT_EQ(entry[0], size);
        EXPECT_EQ(entry[1], size);
        // The colour count has one byte, which cannot hold 256, so 8-bit images store 0 there just
        // as 24-bit ones do.
        EXPECT_EQ(entry[2], bitCount == 4 ? 16 : 0);
        EXPECT_EQ(entry[3], 0);
        EXPECT_EQ(Little(entry + 4, 2), 1u);
        EXPECT_EQ(Little(entry + 6, 2), static_cast<std::uint32_t>(bitCount));
        const std::size_t bytes = Little(entry + 8, 4);
        ASSERT_EQ(Little(entry + 12, 4), next);
        // Rows are padded to whole 32-bit units: 16 pixels of 4 bits take 8 bytes, and 16 mask
        // bits take 4.
        const std::size_t colourStride = static_cast<std::size_t>((size * bitCount + 31) / 32 * 4);
        const std::size_t maskStride = static_cast<std::size_t>((size + 31) / 32 * 4);
        // Palette entries take four bytes each: 64 bytes for 4 bits and 1024 for 8 bits.
        const std::size_t paletteBytes = bitCount == 24 ? 0 : (std::size_t{4} << bitCount);
        // The 16-pixel, 4-bit image comes to 40 + 64 + (8 + 4) * 16 = 296 bytes.
        EXPECT_EQ(bytes, 40 + paletteBytes + (colourStride + maskStride) * static_cast<std::size_t>(size));
        const unsigned char* dib = file + next;
        EXPECT_EQ(Little(dib, 4), 40u);
        EXPECT_EQ(Little(dib + 4, 4), static_cast<std::uint32_t>(size));
        // The height in the header is doubled because it counts the colour rows and the mask rows
        // together.
        EXPECT_EQ(Little(dib + 8, 4), static_cast<std::uint32_t>(2 * size));
        EXPECT_EQ(Little(dib + 14, 2), static_cast<std::uint32_t>(bitCount));
        next += bytes;
    }
    // The last image must end where the file does, with no bytes left over.
    EXPECT_EQ(next, appIconFileSize);
}

TEST(AppIcon, ListedImages)
{
    std::vector<IconImageInfo> images;
    ASSERT_TRUE(ListIconImages(appIconFile, appIconFileSize, images));
    ASSERT_EQ(images.size(), std::size(kFormats));
    for (std::size_t i = 0; i < images.size(); ++i) {
        EXPECT_EQ(images[i].width, kFormats[i].size) << "image " << i;
        EXPECT_EQ(images[i].height, kFormats[i].size) << "image " << i;
        EXPECT_EQ(images[i].bitCount, kFormats[i].bitCount) << "image " << i;
    }
}

TEST(AppIcon, EachImageShowsThePicture)
{
    for (std::size_t i = 0; i < std::size(kFormats); ++i) {
        SCOPED_TRACE(testing::Message() << kFormats[i].size << " pixels, " << kFormats[i].bitCount << " bits");
        IconImage image;
        // Decodes by index, so the palette images are compared too; decoding by size is only
        // expected to give 24-bit ones.
        ASSERT_TRUE(DecodeIconImageAt(appIconFile, appIconFileSize, i, image));
        ExpectPixels(image, kFormats[i].size, kFormats[i].bitCount);
    }
}

TEST(AppIcon, DecodingBySizeTakesTheTrueColourImage)
{
    const struct {
        int wanted;
        int size;
    } cases[] = {{48, 48}, {32, 32}, {16, 16}, {64, 48}, {47, 32}, {20, 16}, {8, 16}, {1, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "wanted " << c.wanted);
        IconImage image;
        ASSERT_TRUE(DecodeIconImage(appIconFile, appIconFileSize, c.wanted, image));
        ExpectPixels(image, c.size, 24);
    }
}

// A PNG whose IDAT holds stored deflate blocks, as make_icon writes it.
TEST(AppIcon, PngIsTheLargePicture)
{
    const Bytes png = ReadFile(KOVRA_APP_ICON_PNG);
    const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ASSERT_GT(png.size(), sizeof signature);
    ASSERT_TRUE(std::equal(std::begin(signature), std::end(signature), png.begin()));

    // Bitwise CRC-32 as PNG uses it. The term 0u - (crc & 1) is all ones when the low bit is set
    // and zero otherwise, so the polynomial is mixed in only for a set bit.
    const auto crc32 = [](const unsigned char* data, std::size_t size) {
        std::uint32_t crc = 0xFFFFFFFFu;
        for (std::size_t i = 0; i < size; ++i) {
            crc ^= data[i];
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
        }
        return ~crc;
    };
    std::vector<std::string> types;
    Bytes header;
    Bytes zlib;
    std::size_t at = sizeof signature;
    // A chunk has 12 bytes besides its data: length, type and CRC. This condition also keeps the
    // subtraction in the length check from wrapping below zero.
    while (at + 12 <= png.size()) {
        const std::size_t length = Big32(&png[at]);
        ASSERT_LE(length, png.size() - at - 12);
        const std::string type(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                               png.begin() + static_cast<std::ptrdiff_t>(at + 8));
        // The CRC covers the type and the data but not the length field, hence the start at offset
        // 4 and the 4 extra bytes.
        EXPECT_EQ(Big32(&png[at + 8 + length]), crc32(&png[at + 4], length + 4)) << type;
        const auto data = png.begin() + static_cast<std::ptrdiff_t>(at + 8);
        if (type == "IHDR")
            header.assign(data, data + static_cast<std::ptrdiff_t>(length));
        if (type == "IDAT")
            zlib.insert(zlib.end(), data, data + static_cast<std::ptrdiff_t>(length));
        types.push_back(type);
        at += 12 + length;
    }
    // A tail of fewer than 12 bytes ends the loop without being read, and is caught here.
    EXPECT_EQ(at, png.size());
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    ASSERT_EQ(header.size(), 13u);
    EXPECT_EQ(Big32(&header[0]), 48u);
    EXPECT_EQ(Big32(&header[4]), 48u);
    // Eight bits per channel, colour type 6 (RGBA), the standard compression and filter methods,
    // and no interlacing.
    EXPECT_EQ(Bytes(header.begin() + 8, header.end()), (Bytes{8, 6, 0, 0, 0}));

    // Two header bytes and a four-byte checksum are the least a zlib stream can have around its
    // blocks.
    ASSERT_GE(zlib.size(), 6u);
    EXPECT_EQ(zlib[0] & 0x0F, 8);  // deflate
    // The two header bytes, read as one big-endian number, must be a multiple of 31; 0x78 0x01 is
    // 30721, or 31 * 991.
    EXPECT_EQ((zlib[0] * 256 + zlib[1]) % 31, 0);
    Bytes raw;
    std::size_t in = 2;
    bool last = false;
    while (!last) {
        ASSERT_LE(in + 5, zlib.size());
        // Bits 1 and 2 give the block type, 0 for stored. Stored data ends on a byte boundary, so
        // the next block header again starts at a whole byte.
        ASSERT_EQ(zlib[in] & 0x06, 0) << "not a stored block";
        last = (zlib[in] & 1) != 0;
        const std::size_t length = Little(&zlib[in + 1], 2);
        // A stored block repeats its length with the bits inverted. The mask cuts the wider size_t
        // back to 16 bits.
        ASSERT_EQ(Little(&zlib[in + 3], 2), ~length & 0xFFFF);
        in += 5;
        ASSERT_LE(length, zlib.size() - in);
        raw.insert(raw.end(), zlib.begin() + static_cast<std::ptrdiff_t>(in),
                   zlib.begin() + static_cast<std::ptrdiff_t>(in + length));
        in += length;
    }
    // Only the checksum may follow the last block.
    ASSERT_EQ(zlib.size() - in, 4u);
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (unsigned char byte : raw) {
        // Adler-32 over the unpacked bytes: a starts at 1 and sums the bytes, b sums the values of
        // a, both modulo 65521.
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    EXPECT_EQ(Big32(&zlib[in]), b << 16 | a);

    const std::vector<std::uint32_t> drawn = DrawAppIcon(48);
    // Each row is one filter byte and 48 pixels of four bytes, 193 in all, so the picture has 9264
    // bytes.
    ASSERT_EQ(raw.size(), 48u * (1 + 48 * 4));
    int wrong = 0;
    for (std::size_t y = 0; y < 48; ++y) {
        const unsigned char* row = &raw[y * (1 + 48 * 4)];
        // Filter 0 leaves the row's bytes as they are, which is what lets them be compared
        // directly below.
        EXPECT_EQ(row[0], 0) << "filter of row " << y;
        for (std::size_t x = 0; x < 48; ++x) {
            const unsigned char* p = row + 1 + 4 * x;
            // PNG stores red, green, blue, alpha; they are put together as ARGB to match
            // DrawAppIcon.
            const std::uint32_t argb = std::uint32_t{p[3]} << 24 | std::uint32_t{p[0]} << 16 |
                                       std::uint32_t{p[1]} << 8 | p[2];
            if (argb != drawn[y * 48 + x])
                ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
