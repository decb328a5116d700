// Writes the program's icon, drawn by DrawAppIcon, in the forms the build
// needs: the .ico file, the same bytes as C++ source for the resource
// table, and a 48x48 PNG for the desktop's icon theme.
//
// usage: make_icon ICO_FILE CPP_FILE HEADER_FILE PNG_FILE

#include "IconPicture.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// DrawAppIcon must support each size, and each must fit in the single width and height bytes of
// the icon directory, as 48 does.
constexpr int kSizes[] = {48, 32, 16};
// EncodeImage packs a depth that is neither 24 nor 8 as 4-bit pixels, so a new depth needs its own
// branch there and in PaletteFor.
constexpr int kBitCounts[] = {4, 8, 24};

// Low byte first, as the icon format and the stored block lengths in EncodePng need. Bits above
// the sixteenth are dropped without notice.
void Put16(Bytes& out, std::uint32_t value)
{
    out.push_back(static_cast<unsigned char>(value & 0xFF));
    out.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
}

void Put32(Bytes& out, std::uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// PNG lengths and checksums, and the checksum that ends a zlib stream, go high byte first, unlike
// the numbers in the icon file.
void Put32BigEndian(Bytes& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>((value >> shift) & 0xFF));
}

std::span<const std::uint32_t> PaletteFor(int bitCount)
{
    if (bitCount == 4)
        return VgaPalette();
    if (bitCount == 8)
        return Palette256();
    // At 24 bits the pixels carry their own colours, so the empty span makes EncodeImage write no
    // colour table.
    return {};
}

// One icon image: the info header, the palette, the colour bitmap and the
// transparency mask, both bottom row first with rows padded to 32 bits.
Bytes EncodeImage(const std::vector<std::uint32_t>& pixels, int size, int bitCount)
{
    const std::span<const std::uint32_t> palette = PaletteFor(bitCount);
    // Rounds the bits of a row up to whole 32-bit words, then counts bytes: 48 pixels at 4 bits
    // are 192 bits, so 24 bytes.
    const std::size_t xorStride = static_cast<std::size_t>((size * bitCount + 31) / 32 * 4);
    // The mask has one bit per pixel and the same rounding: 48 pixels need 6 bytes but take 8.
    const std::size_t andStride = static_cast<std::size_t>((size + 31) / 32 * 4);
    const std::size_t rows = static_cast<std::size_t>(size);

    Bytes out;
    Put32(out, 40);
    Put32(out, static_cast<std::uint32_t>(size));
    Put32(out, static_cast<std::uint32_t>(2 * size));  // colour bitmap and mask
    Put16(out, 1);
    Put16(out, static_cast<std::uint32_t>(bitCount));
    Put32(out, 0);  // uncompressed
    // Covers both bitmaps with their padding but not the palette: 16x16 at 4 bits gives (8 + 4) *
    // 16 = 192.
    Put32(out, static_cast<std::uint32_t>((xorStride + andStride) * rows));
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);  // all colours of the bit count
    Put32(out, 0);
    // A palette entry is stored blue, green, red and a zero byte, the reverse of how 0x00RRGGBB
    // reads.
    for (std::uint32_t colour : palette) {
        out.push_back(static_cast<unsigned char>(colour & 0xFF));
        out.push_back(static_cast<unsigned char>((colour >> 8) & 0xFF));
        out.push_back(static_cast<unsigned char>((colour >> 16) & 0xFF));
        out.push_back(0);
    }

    // Both buffers start at zero because the loop only sets bits: an untouched mask bit means
    // opaque, and the 4-bit case ORs its halves in.
    Bytes colourBits(xorStride * rows, 0);
    Bytes maskBits(andStride * rows, 0);
    for (int y = 0; y < size; ++y) {
        // Row y = 0 is the top of the picture and lands in the last row of the buffer, which gives
        // the bottom-first order.
        unsigned char* colourRow = &colourBits[static_cast<std::size_t>(size - 1 - y) * xorStride];
        unsigned char* maskRow = &maskBits[static_cast<std::size_t>(size - 1 - y) * andStride];
        for (int x = 0; x < size; ++x) {
            const std::uint32_t argb = pixels[static_cast<std::size_t>(y * size + x)];
            if ((argb >> 24) == 0) {
                // Transparent: black in the colour bitmap, so the screen shows through.
                maskRow[x / 8] = static_cast<unsigned char>(maskRow[x / 8] | (0x80 >> (x % 8)));
                continue;
            }
            if (bitCount == 24) {
                colourRow[3 * x] = static_cast<unsigned char>(argb & 0xFF);
                colourRow[3 * x + 1] = static_cast<unsigned char>((argb >> 8) & 0xFF);
                colourRow[3 * x + 2] = static_cast<unsigned char>((argb >> 16) & 0xFF);
                continue;
            }
            // The alpha byte is cut off first, since the palette colours have zero there and the
            // comparison is about colour alone.
            const auto index = static_cast<unsigned>(NearestPaletteIndex(palette, argb & 0xFFFFFF));
            // At 4 bits two pixels share a byte, the left one in the high half: x = 5 with index 9
            // sets the low half of byte 2. The index must stay below 16 or it would spill into its
            // neighbour.
            if (bitCount == 8)
                colourRow[x] = static_cast<unsigned char>(index);
            else
                colourRow[x / 2] = static_cast<unsigned char>(colourRow[x / 2] | (x % 2 == 0 ? index << 4 : index));
        }
    }
    out.insert(out.end(), colourBits.begin(), colourBits.end());
    out.insert(out.end(), maskBits.begin(), maskBits.end());
    return out;
}

Bytes EncodeIconFile()
{
    // The images are encoded before anything is written, because the directory in front of them
    // states the length and position of each.
    std::vector<Bytes> images;
    std::vector<std::pair<int, int>> formats;
    for (int size : kSizes) {
        const std::vector<std::uint32_t> pixels = DrawAppIcon(size);
        for (int bitCount : kBitCounts) {
            images.push_back(EncodeImage(pixels, size, bitCount));
            formats.emplace_back(size, bitCount);
        }
    }

    Bytes out;
    Put16(out, 0);
    Put16(out, 1);  // an icon, not a cursor
    Put16(out, static_cast<std::uint32_t>(images.size()));
    // The first image follows the 6-byte header and one 16-byte entry per image: nine images start
    // at 6 + 144 = 150. The 48x48 4-bit image takes 40 + 64 + 1536 = 1640 bytes, so the second
    // starts at 1790.
    std::size_t offset = 6 + 16 * images.size();
    for (std::size_t i = 0; i < images.size(); ++i) {
        const auto [size, bitCount] = formats[i];
        out.push_back(static_cast<unsigned char>(size));
        out.push_back(static_cast<unsigned char>(size));
        // The colour count is one byte, which can't hold 256, so the deeper images give 0 here and
        // rely on the bit count below.
        out.push_back(static_cast<unsigned char>(bitCount == 4 ? 16 : 0));
        out.push_back(0);
        Put16(out, 1);
        Put16(out, static_cast<std::uint32_t>(bitCount));
        Put32(out, static_cast<std::uint32_t>(images[i].size()));
        Put32(out, static_cast<std::uint32_t>(offset));
        offset += images[i].size();
    }
    // Must run in the same order as the directory loop, or the offsets written there point at the
    // wrong images.
    for (const Bytes& image : images)
        out.insert(out.end(), image.begin(), image.end());
    return out;
}

std::uint32_t Crc32(const unsigned char* data, std::size_t size)
{
    // Built once, on the first call. Each entry is the effect of one byte value after eight
    // single-bit steps, which lets the loop below take a whole byte at a time.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

std::uint32_t Adler32(const Bytes& data)
{
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (unsigned char byte : data) {
        // Reducing after each byte keeps both sums below 65521, so they fit the two 16-bit halves
        // of the result and can't overflow. A single zero byte gives a = 1, b = 1 and so
        // 0x00010001.
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

void PutChunk(Bytes& png, const char* type, const Bytes& data)
{
    // The length counts the data alone, while the checksum covers the type and the data. That is
    // why start is taken after the length is written. type must have at least four characters.
    Put32BigEndian(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    Put32BigEndian(png, Crc32(&png[start], png.size() - start));
}

// An RGBA PNG whose zlib stream holds stored blocks only: no compressor is
// needed and the file is still small at this size.
Bytes EncodePng(const std::vector<std::uint32_t>& pixels, int size)
{
    Bytes raw;
    for (int y = 0; y < size; ++y) {
        raw.push_back(0);  // no row filter
        for (int x = 0; x < size; ++x) {
            const std::uint32_t argb = pixels[static_cast<std::size_t>(y * size + x)];
            // Takes red, green, blue and then alpha out of 0xAARRGGBB, the byte order of an RGBA
            // PNG.
            for (int shift : {16, 8, 0, 24})
                raw.push_back(static_cast<unsigned char>((argb >> shift) & 0xFF));
        }
    }

    Bytes zlib = {0x78, 0x01};
    constexpr std::size_t kMaxStored = 65535;
    std::size_t done = 0;
    // The body runs at least once, so even empty input would get the final block a stream must end
    // with. At 48x48 raw holds 48 * (1 + 192) = 9264 bytes, which fits in one block.
    do {
        const std::size_t length = std::min(kMaxStored, raw.size() - done);
        const bool last = done + length == raw.size();
        zlib.push_back(last ? 1 : 0);
        // A stored block states its length and then the complement of it, both low byte first; a
        // reader rejects the block if they disagree.
        Put16(zlib, static_cast<std::uint32_t>(length));
        Put16(zlib, static_cast<std::uint32_t>(~length & 0xFFFF));
        zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(done),
                    raw.begin() + static_cast<std::ptrdiff_t>(done + length));
        done += length;
    } while (done < raw.size());
    // Taken over the raw bytes, not over the blocks that wrap them.
    Put32BigEndian(zlib, Adler32(raw));

    Bytes header;
    Put32BigEndian(header, static_cast<std::uint32_t>(size));
    Put32BigEndian(header, static_cast<std::uint32_t>(size));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace

    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", zlib);
    PutChunk(png, "IEND", {});
    return png;
}

std::string SourceFor(const Bytes& icon)
{
    std::ostringstream out;
    out << "// Generated by make_icon from IconPicture.cpp: the program's icon file.\n"
           "#include \"AppIconFile.h\"\n\n"
           "const unsigned char appIconFile[appIconFileSize] = {\n";
    for (std::size_t i = 0; i < icon.size(); ++i) {
        // The text is five characters and a terminator, so eight bytes are enough.
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X,", icon[i]);
        // Sixteen values go on a line, and the last value ends its line even when the row is
        // short.
        out << (i % 16 == 0 ? "    " : " ") << hex << (i % 16 == 15 || i + 1 == icon.size() ? "\n" : "");
    }
    out << "};\n";
    return out.str();
}

// The array in SourceFor's text takes its size from this constant, so both texts must come from
// the same icon bytes.
std::string HeaderFor(const Bytes& icon)
{
    std::ostringstream out;
    out << "// Generated by make_icon: the program's icon file, directory and images.\n"
           "#pragma once\n\n"
           "#include <cstddef>\n\n"
           "inline constexpr std::size_t appIconFileSize = "
        << icon.size()
        << ";\n"
           "extern const unsigned char appIconFile[appIconFileSize];\n";
    return out.str();
}

bool Write(const char* path, const void* data, std::size_t size)
{
    // Binary mode keeps newline bytes inside the images from being translated on platforms that do
    // so.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Closing before the test brings out errors that show only when buffered data is flushed. A
    // file that never opened fails the same test.
    file.close();
    if (!file) {
        std::fprintf(stderr, "make_icon: cannot write %s\n", path);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: make_icon ICO_FILE CPP_FILE HEADER_FILE PNG_FILE\n");
        return 2;
    }
    const Bytes icon = EncodeIconFile();
    const std::string source = SourceFor(icon);
    const std::string header = HeaderFor(icon);
    const Bytes png = EncodePng(DrawAppIcon(48), 48);
    // Stops at the first file that can't be written; those before it stay on disk, and the exit
    // status is 1.
    const bool written = Write(argv[1], icon.data(), icon.size()) && Write(argv[2], source.data(), source.size()) &&
                         Write(argv[3], header.data(), header.size()) && Write(argv[4], png.data(), png.size());
    return written ? 0 : 1;
}
