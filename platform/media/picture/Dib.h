#pragma once
// Device-independent bitmaps: the records (the layout BMP files and packed DIBs share), and
// their sizes computed from the header alone: headers often carry a wrong biSizeImage, so
// nothing here trusts that field. The gdi service exposes these records under its own names.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace media {

#pragma pack(push, 1)
struct BITMAPINFOHEADER {
    std::uint32_t biSize;
    std::int32_t biWidth;
    std::int32_t biHeight;  // positive: rows bottom-up; negative: top-down
    std::uint16_t biPlanes;
    std::uint16_t biBitCount;
    std::uint32_t biCompression;
    std::uint32_t biSizeImage;
    std::int32_t biXPelsPerMeter;
    std::int32_t biYPelsPerMeter;
    std::uint32_t biClrUsed;
    std::uint32_t biClrImportant;
};
struct RGBQUAD {
    std::uint8_t rgbBlue;
    std::uint8_t rgbGreen;
    std::uint8_t rgbRed;
    std::uint8_t rgbReserved;
};
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
struct BITMAPFILEHEADER {
    std::uint16_t bfType;
    std::uint32_t bfSize;
    std::uint16_t bfReserved1;
    std::uint16_t bfReserved2;
    std::uint32_t bfOffBits;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(BITMAPFILEHEADER) == 14);

constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_RLE8 = 1;
constexpr std::uint32_t BI_RLE4 = 2;
constexpr std::uint32_t BI_BITFIELDS = 3;

// Dimensions larger than this are treated as hostile.
constexpr std::int64_t kMaxDimension = 16384;
// Pixels per image (width x height) beyond which an image is refused.
constexpr std::int64_t kMaxPixels = std::int64_t(8192) * 8192;

// True for a size within the limits above (both sides positive).
constexpr bool DimensionsAllowed(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 && width <= kMaxDimension && height <= kMaxDimension &&
           width * height <= kMaxPixels;
}

struct DibLayout {
    std::size_t headerBytes = 0;  // biSize
    std::size_t tableBytes = 0;   // masks (BI_BITFIELDS with a 40-byte header) and entries
    std::size_t stride = 0;       // bytes per row, padded to 4
    std::size_t imageBytes = 0;   // stride x rows
    std::int64_t width = 0;
    std::int64_t height = 0;  // rows, always positive
    bool topDown = false;

    std::size_t totalBytes() const { return headerBytes + tableBytes + imageBytes; }
};

// Bytes of the colour table behind a header (masks for BI_BITFIELDS with a 40-byte header,
// then entries), or -1 when the header's size, depth or entry count cannot describe a bitmap.
long ColorTableBytes(const BITMAPINFOHEADER& header);

// Describes an uncompressed (BI_RGB or BI_BITFIELDS) DIB; false for a header that cannot
// describe one within the limits above.
bool DescribeDib(const BITMAPINFOHEADER& header, DibLayout* layout);

// Bytes of a row of `width` pixels at `bitCount`, padded to 4 bytes.
constexpr std::size_t DibStride(std::int64_t width, unsigned bitCount) {
    return static_cast<std::size_t>(((width * bitCount + 31) / 32) * 4);
}

// A packed DIB header for an uncompressed picture (biSizeImage filled in).
BITMAPINFOHEADER MakeDibHeader(int width, int height, unsigned bitCount, bool topDown = false,
                               std::uint32_t colorsUsed = 0);

// Reads an uncompressed packed or split DIB (`info`: header and colour table; `bits`: rows)
// as top-down 0xffRRGGBB pixels, width x height. False when the header, its masks or its
// depth cannot be read; never reads outside what the header describes.
bool DecodeDib(const BITMAPINFO* info, const void* bits, std::vector<std::uint32_t>* pixels);

}  // namespace media
