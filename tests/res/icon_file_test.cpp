// The icon decoder on small icons built here byte by byte, and on damaged
// copies of the program's icon.
#include "IconFile.h"
#include "ProgramResources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Low byte first, whatever the byte order of the machine running the test: 0x1234 is stored as 34
// 12.
void Put16(Bytes& out, std::uint32_t v)
{
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>(v >> 8 & 0xFF));
}

void Put32(Bytes& out, std::uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Overwrites two bytes in place and checks no bounds, so at + 1 must lie inside bytes. The damage
// cases below patch single fields with it.
void Set16(Bytes& bytes, std::size_t at, std::uint32_t v)
{
    bytes[at] = static_cast<unsigned char>(v & 0xFF);
    bytes[at + 1] = static_cast<unsigned char>(v >> 8 & 0xFF);
}

void Set32(Bytes& bytes, std::size_t at, std::uint32_t v)
{
    Set16(bytes, at, v & 0xFFFF);
    Set16(bytes, at + 2, v >> 16);
}

// Each byte is widened before it is shifted. A plain unsigned char would be promoted to int, and a
// top byte of 0x80 or more shifted by 24 would run into the sign bit.
std::uint32_t Get32(const Bytes& bytes, std::size_t at)
{
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
}

// One image of a hand-made icon: its bytes exactly as stored, bottom row
// first, so the test and the decoder agree only if the decoder is right.
struct RawImage {
    int width;
    int height;
    int bitCount;
    // Four bytes per colour in the order blue, green, red, unused; empty for images without a
    // palette.
    Bytes palette;     // RGBQUADs
    Bytes colourRows;  // bottom row first, each row padded
    Bytes maskRows;    // likewise
};

// Lays the file out as a 6 byte directory, one 16 byte entry per image, then the images' data in
// the same order. Nothing is checked, so rows of the wrong length go into the file just as they
// are given.
Bytes BuildIcon(const std::vector<RawImage>& images)
{
    Bytes out;
    Put16(out, 0);
    Put16(out, 1);
    Put16(out, static_cast<std::uint32_t>(images.size()));
    // The first image starts right behind the directory: at byte 22 with one image, at 38 with
    // two.
    std::size_t offset = 6 + 16 * images.size();
    std::vector<Bytes> dibs;
    for (const RawImage& image : images) {
        Bytes dib;
        Put32(dib, 40);
        Put32(dib, static_cast<std::uint32_t>(image.width));
        // The header counts the colour rows and the mask rows together, so a picture 2 pixels high
        // is stored with height 4.
        Put32(dib, static_cast<std::uint32_t>(2 * image.height));
        Put16(dib, 1);
        Put16(dib, static_cast<std::uint32_t>(image.bitCount));
        Put32(dib, 0);
        Put32(dib, static_cast<std::uint32_t>(image.colourRows.size() + image.maskRows.size()));
        Put32(dib, 0);
        Put32(dib, 0);
        // The number of colours follows from the palette given: 20 bytes make 5 colours. A test
        // that shortens the palette therefore lowers this count as well.
        Put32(dib, static_cast<std::uint32_t>(image.palette.size() / 4));
        Put32(dib, 0);
        dib.insert(dib.end(), image.palette.begin(), image.palette.end());
        dib.insert(dib.end(), image.colourRows.begin(), image.colourRows.end());
        dib.insert(dib.end(), image.maskRows.begin(), image.maskRows.end());

        // Width and height have one byte each in the entry, so an image built here must stay below
        // 256 pixels either way.
        out.push_back(static_cast<unsigned char>(image.width));
        out.push_back(static_cast<unsigned char>(image.height));
        out.push_back(0);
        out.push_back(0);
        Put16(out, 1);
        Put16(out, static_cast<std::uint32_t>(image.bitCount));
        Put32(out, static_cast<std::uint32_t>(dib.size()));
        Put32(out, static_cast<std::uint32_t>(offset));
        // The size has to be added before dib is moved from. The sum is the next image's offset
        // because the loop below appends the data in this same order.
        offset += dib.size();
        dibs.push_back(std::move(dib));
    }
    for (const Bytes& dib : dibs)
        out.insert(out.end(), dib.begin(), dib.end());
    return out;
}

// A 3 by 2 picture: top row red, green, blue; bottom row white, black and
// a transparent pixel on the right. Its mask rows, bottom row first.
const Bytes kMask3x2 = {0x20, 0, 0, 0, 0x00, 0, 0, 0};
// Top row first, as 0xAARRGGBB. The masked pixel is expected as 0, with neither alpha nor colour.
// In the mask that pixel is 0x20, the third bit from the left of the bottom row.
const std::vector<std::uint32_t> kPicture3x2 = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF000000, 0};

// A row is 3 pixels of 4 bits, 12 bits padded to 4 bytes. The bottom row 0x40 0x00 reads 4, 0, 0:
// white, black and a black that the mask hides. The top row 0x12 0x30 reads 1, 2, 3, and its last
// nibble is padding.
RawImage FourBit3x2()
{
    // Palette: 0 black, 1 red, 2 green, 3 blue, 4 white; high nibble first.
    return {3, 2, 4,
            {0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0},
            {0x40, 0x00, 0, 0, 0x12, 0x30, 0, 0},
            kMask3x2};
}

RawImage TrueColour3x2()
{
    // A row is 9 bytes of colour padded to 12. Red is stored as 0, 0, 0xFF because blue comes
    // first.
    return {3, 2, 24, {},
            {0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // white, black, black under the mask
             0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0, 0},
            kMask3x2};
}

// An image the decoder must report as the picture above.
void ExpectPicture3x2(const IconImage& image)
{
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    // Comparing the whole vector checks the number of pixels and the row order along with the
    // colours.
    EXPECT_EQ(image.argb, kPicture3x2);
}

// The decoder is handed exactly the file's bytes on the heap, so that the
// address sanitizer sees any read past the end.
struct HeapFile {
    // Even for an empty file the array form of new gives a pointer that is not null, so that case
    // tests the size check and not the null check.
    explicit HeapFile(const Bytes& bytes) : size(bytes.size()), data(new unsigned char[bytes.size()])
    {
        std::copy(bytes.begin(), bytes.end(), data.get());
    }
    std::size_t size;
    std::unique_ptr<unsigned char[]> data;
};

TEST(IconFile, DecodesPaletteImagesBottomUpWithTheMask)
{
    const HeapFile file(BuildIcon({FourBit3x2()}));
    IconImage image;
    ASSERT_TRUE(DecodeIconImageAt(file.data.get(), file.size, 0, image));
    ExpectPicture3x2(image);
}

TEST(IconFile, DecodesTrueColourImagesInBlueGreenRedOrder)
{
    const HeapFile file(BuildIcon({TrueColour3x2()}));
    IconImage image;
    ASSERT_TRUE(DecodeIconImageAt(file.data.get(), file.size, 0, image));
    ExpectPicture3x2(image);
}

TEST(IconFile, DecodesOneBitImagesWithPaddedRows)
{
    // 9 pixels wide: the row needs two bytes of bits and is padded to four.
    RawImage image{9, 1, 1, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0}, {0xA5, 0x80, 0, 0}, {0x00, 0x80, 0, 0}};
    const HeapFile file(BuildIcon({image}));
    IconImage out;
    ASSERT_TRUE(DecodeIconImageAt(file.data.get(), file.size, 0, out));
    const std::uint32_t w = 0xFFFFFFFF;
    const std::uint32_t k = 0xFF000000;
    // 0xA5 is 10100101, the first eight pixels from the left. The ninth is the top bit of the
    // second byte and is white in the colour row, but the mask's second byte 0x80 covers it, so 0
    // is expected.
    EXPECT_EQ(out.argb, (std::vector<std::uint32_t>{w, k, w, k, k, w, k, w, 0}));
}

TEST(IconFile, ThirtyTwoBitImagesKeepTheirAlpha)
{
    // Straight alpha: colour is kept as stored even where alpha is low, and
    // the mask is not consulted although it marks everything.
    RawImage image{2, 2, 32, {},
                   {0x10, 0x20, 0x30, 0x40, 0x01, 0x02, 0x03, 0x00,  // bottom row
                    0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80},
                   {0xC0, 0, 0, 0, 0xC0, 0, 0, 0}};
    const HeapFile file(BuildIcon({image}));
    IconImage out;
    ASSERT_TRUE(DecodeIconImageAt(file.data.get(), file.size, 0, out));
    // The bytes 10 20 30 40 are blue, green, red, alpha and become 0x40302010. The last pixel has
    // alpha 0 and still keeps its colour 0x030201, where a masked pixel would have come out as 0.
    EXPECT_EQ(out.argb, (std::vector<std::uint32_t>{0xFFFF0000, 0x800000FF, 0x40302010, 0x00030201}));
}

TEST(IconFile, ThirtyTwoBitImagesWithoutAlphaUseTheMask)
{
    // Alpha is 0 in both pixels, which would make the whole picture invisible if taken at its
    // word. The mask decides instead: 0x40 marks the second pixel only, so the first comes out
    // opaque.
    RawImage image{2, 1, 32, {}, {0x10, 0x20, 0x30, 0x00, 0x40, 0x50, 0x60, 0x00}, {0x40, 0, 0, 0}};
    const HeapFile file(BuildIcon({image}));
    IconImage out;
    ASSERT_TRUE(DecodeIconImageAt(file.data.get(), file.size, 0, out));
    EXPECT_EQ(out.argb, (std::vector<std::uint32_t>{0xFF302010, 0}));
}

TEST(IconFile, ListsImagesAndRejectsAMissingIndex)
{
    const HeapFile file(BuildIcon({TrueColour3x2(), FourBit3x2()}));
    std::vector<IconImageInfo> images;
    ASSERT_TRUE(ListIconImages(file.data.get(), file.size, images));
    // An assertion and not an expectation, since the lines below index the vector.
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].bitCount, 24);
    EXPECT_EQ(images[1].bitCount, 4);
    EXPECT_EQ(images[1].width, 3);
    EXPECT_EQ(images[1].height, 2);
    IconImage out;
    // With two images the valid indices are 0 and 1, so 2 is the first one past the end.
    EXPECT_FALSE(DecodeIconImageAt(file.data.get(), file.size, 2, out));
}

TEST(IconFile, PrefersTheMostBitsWhereverTheyAreListed)
{
    // The two images of a size differ in one pixel, to tell which was taken.
    RawImage colour = TrueColour3x2();
    // Index 3 is the blue byte of the second pixel, at three bytes a pixel.
    colour.colourRows[3] = 0x80;  // bottom row, middle pixel: dark blue instead of black
    // Both orders are tried, so a decoder that simply takes the first or the last match fails one
    // of them.
    for (bool colourFirst : {true, false}) {
        const HeapFile file(BuildIcon(colourFirst ? std::vector<RawImage>{colour, FourBit3x2()}
                                                  : std::vector<RawImage>{FourBit3x2(), colour}));
        IconImage out;
        ASSERT_TRUE(DecodeIconImage(file.data.get(), file.size, 3, out));
        ASSERT_EQ(out.argb.size(), 6u);
        // Pixel 4 is the middle of the bottom row, after the three of the top row. The 4 bit image
        // has 0xFF000000 there.
        EXPECT_EQ(out.argb[4], 0xFF000080u) << "true colour image listed first: " << colourFirst;
    }
}

TEST(IconFile, RejectsPaletteIndexBeyondTheColoursUsed)
{
    RawImage image = FourBit3x2();
    // Four colours leave 0 to 3 as valid indices, while the first pixel of the bottom row still
    // asks for 4.
    image.palette.resize(4 * 4);  // white (index 4) is no longer there
    const HeapFile file(BuildIcon({image}));
    IconImage out;
    // A marker value: a failed decode must leave the caller's image as it was.
    out.width = 99;
    EXPECT_FALSE(DecodeIconImageAt(file.data.get(), file.size, 0, out));
    EXPECT_FALSE(DecodeIconImage(file.data.get(), file.size, 3, out));
    EXPECT_EQ(out.width, 99);
}

TEST(IconFile, RejectsNoFileAndNoSize)
{
    IconImage out;
    std::vector<IconImageInfo> images;
    // The size is not zero, so the refusal has to come from the null pointer.
    EXPECT_FALSE(ListIconImages(nullptr, 100, images));
    EXPECT_FALSE(DecodeIconImage(nullptr, 100, 16, out));
    // Here the file is the program's own icon, so only the wanted size can be the reason for
    // refusing.
    EXPECT_FALSE(DecodeIconImage(appIconFile, appIconFileSize, 0, out));
    EXPECT_FALSE(DecodeIconImage(appIconFile, appIconFileSize, -16, out));
}

// Offsets into the program's icon: directory entries and image headers.
constexpr std::size_t kEntry = 6;
// Also gives the end of a directory: EntryAt(9) is 150, the first byte after nine entries.
std::size_t EntryAt(std::size_t i)
{
    return kEntry + 16 * i;
}
// Reads the offset field, 12 bytes into the entry, from the icon passed in. The entry must still
// be whole, as Get32 checks no bounds.
std::size_t ImageAt(const Bytes& icon, std::size_t i)
{
    return Get32(icon, EntryAt(i) + 12);
}

// One way to spoil a good icon: what names it in a failure's trace, apply edits the copy in place.
struct Damage {
    const char* what;
    std::function<void(Bytes&)> apply;
};

// The length is worked out from the icon while it is still whole, then the tail is dropped. The
// callable is captured by value because the returned function outlives this call.
std::function<void(Bytes&)> CutTo(std::function<std::size_t(const Bytes&)> length)
{
    return [length](Bytes& icon) { icon.resize(length(icon)); };
}

TEST(IconFile, DamagedFilesAreRejected)
{
    // The edits count on an icon of nine images, the last of them ending where the file ends. In
    // an entry, +8 is the image's byte count and +12 its offset. In an image header, +4 is the
    // width, +8 the doubled height, +12 the planes, +14 the bits per pixel, +16 the compression
    // and +32 the number of colours. If the icon is replaced, the image numbers used here must be
    // checked again.
    const Damage damages[] = {
        {"empty file", CutTo([](const Bytes&) { return 0; })},
        {"directory cut short", CutTo([](const Bytes&) { return 5; })},
        {"directory without entries", CutTo([](const Bytes&) { return 6; })},
        {"last entry cut short", CutTo([](const Bytes&) { return EntryAt(9) - 1; })},
        {"first header cut short", CutTo([](const Bytes& icon) { return ImageAt(icon, 0) + 20; })},
        {"middle image cut short", CutTo([](const Bytes& icon) { return ImageAt(icon, 4) + 100; })},
        {"last mask's padding cut off", CutTo([](const Bytes& icon) { return icon.size() - 1; })},
        {"last mask's top row cut short", CutTo([](const Bytes& icon) { return icon.size() - 3; })},
        {"no images", [](Bytes& icon) { Set16(icon, 4, 0); }},
        {"more entries than the file holds", [](Bytes& icon) { Set16(icon, 4, 0xFFFF); }},
        {"one entry too many", [](Bytes& icon) { Set16(icon, 4, 10); }},
        {"reserved word set", [](Bytes& icon) { Set16(icon, 0, 1); }},
        {"a cursor", [](Bytes& icon) { Set16(icon, 2, 2); }},
        {"offset at the end", [](Bytes& icon) { Set32(icon, EntryAt(0) + 12, static_cast<std::uint32_t>(icon.size())); }},
        {"offset far past the end", [](Bytes& icon) { Set32(icon, EntryAt(3) + 12, 0xFFFFFFFF); }},
        {"image past the end", [](Bytes& icon) { Set32(icon, EntryAt(8) + 8, Get32(icon, EntryAt(8) + 8) + 1); }},
        {"image size wrapping round", [](Bytes& icon) { Set32(icon, EntryAt(8) + 8, 0xFFFFFFFF); }},
        {"image of no bytes", [](Bytes& icon) { Set32(icon, EntryAt(0) + 8, 0); }},
        {"last image and file cut short together",
         [](Bytes& icon) {
             // The entry's size shrinks by the same three bytes as the file, so the two still
             // agree. Only working out how many bytes the rows need shows that some are gone.
             Set32(icon, EntryAt(8) + 8, Get32(icon, EntryAt(8) + 8) - 3);
             icon.resize(icon.size() - 3);
         }},
        {"image too small for its bits", [](Bytes& icon) { Set32(icon, EntryAt(2) + 8, Get32(icon, EntryAt(2) + 8) - 1); }},
        {"zero width", [](Bytes& icon) { Set32(icon, ImageAt(icon, 0) + 4, 0); }},
        {"negative width", [](Bytes& icon) { Set32(icon, ImageAt(icon, 1) + 4, 0xFFFFFFD0); }},
        {"huge width", [](Bytes& icon) { Set32(icon, ImageAt(icon, 6) + 4, 0x7FFFFFFF); }},
        {"zero height", [](Bytes& icon) { Set32(icon, ImageAt(icon, 0) + 8, 0); }},
        {"odd height", [](Bytes& icon) { Set32(icon, ImageAt(icon, 3) + 8, 63); }},
        {"top row first", [](Bytes& icon) { Set32(icon, ImageAt(icon, 5) + 8, static_cast<std::uint32_t>(-64)); }},
        {"height past the data", [](Bytes& icon) { Set32(icon, ImageAt(icon, 8) + 8, 64); }},
        {"zero header size", [](Bytes& icon) { Set32(icon, ImageAt(icon, 0), 0); }},
        {"header larger than the image", [](Bytes& icon) { Set32(icon, ImageAt(icon, 7), 0xFFFFFFF0); }},
        {"two planes", [](Bytes& icon) { Set16(icon, ImageAt(icon, 2) + 12, 2); }},
        {"7 bits per pixel", [](Bytes& icon) { Set16(icon, ImageAt(icon, 1) + 14, 7); }},
        {"0 bits per pixel", [](Bytes& icon) { Set16(icon, ImageAt(icon, 8) + 14, 0); }},
        {"32 bits in a 24 bit image", [](Bytes& icon) { Set16(icon, ImageAt(icon, 5) + 14, 32); }},
        {"run-length compressed", [](Bytes& icon) { Set32(icon, ImageAt(icon, 1) + 16, 1); }},
        {"more colours than the bits can index", [](Bytes& icon) { Set32(icon, ImageAt(icon, 0) + 32, 17); }},
        {"a PNG image", [](Bytes& icon) { Set32(icon, ImageAt(icon, 2), 0x474E5089); }},
    };

    const Bytes original(appIconFile, appIconFile + appIconFileSize);
    {
        const HeapFile file(original);
        IconImage out;
        // Without this check the refusals below would prove nothing, since an icon that never
        // decodes passes them all.
        ASSERT_TRUE(DecodeIconImage(file.data.get(), file.size, 48, out)) << "the undamaged icon must decode";
    }
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        // Each case starts from a fresh copy, so damages do not add up.
        Bytes damaged = original;
        damage.apply(damaged);
        // Guards against an edit that writes the value already there, which would test the intact
        // icon.
        ASSERT_NE(damaged, original);
        const HeapFile file(damaged);

        // The one entry of sevens shows whether a failed listing clears or changes the caller's
        // vector.
        std::vector<IconImageInfo> images(1, IconImageInfo{7, 7, 7});
        EXPECT_FALSE(ListIconImages(file.data.get(), file.size, images));
        EXPECT_EQ(images.size(), 1u);
        EXPECT_EQ(images.front().width, 7);

        // Most damages touch a single image, yet both sizes must be refused: a flaw anywhere
        // spoils the whole file, not just the image that has it.
        for (int wanted : {16, 48}) {
            IconImage out;
            out.width = 5;
            out.argb = {1};
            EXPECT_FALSE(DecodeIconImage(file.data.get(), file.size, wanted, out)) << "wanted " << wanted;
            EXPECT_EQ(out.width, 5);
            EXPECT_EQ(out.argb, std::vector<std::uint32_t>{1});
        }
        // The same holds by index. The nine images are those of the undamaged icon, whatever count
        // the damaged directory claims.
        for (std::size_t index = 0; index < 9; ++index) {
            IconImage out;
            EXPECT_FALSE(DecodeIconImageAt(file.data.get(), file.size, index, out)) << "image " << index;
            EXPECT_TRUE(out.argb.empty());
        }
    }
}

}  // namespace
