// Reading an icon file (.ico) held in memory: its directory and its images.
// The file may come from anywhere, so every size and offset is checked and
// anything malformed or unsupported makes the whole file fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct IconImageInfo {
    int width;
    int height;
    int bitCount;  // 1, 4, 8, 24 or 32
};

struct IconImage {
    int width = 0;
    int height = 0;
    // Straight (not premultiplied) ARGB, 0xAARRGGBB, top row first.
    std::vector<std::uint32_t> argb;
};

// The images of the file in directory order, as their bitmaps describe
// them. False if the file is malformed; images is then left as it was.
bool ListIconImages(const unsigned char* file, std::size_t size, std::vector<IconImageInfo>& images);

// Decodes image index of the file. Where the mask is set the pixel is
// transparent (0); a 32-bit image uses its own alpha unless that is zero
// throughout, as in files written before images had alpha. False if the
// file is malformed or there is no such image; out is then left as it was.
bool DecodeIconImageAt(const unsigned char* file, std::size_t size, std::size_t index, IconImage& out);

// Decodes the image of wantedSize by wantedSize pixels with the most bits
// per pixel. Failing that it takes the largest image not larger than
// wanted, and failing that the smallest one; images are never scaled.
bool DecodeIconImage(const unsigned char* file, std::size_t size, int wantedSize, IconImage& out);
