#pragma once
// Sizes of a packed device-independent bitmap, computed from its header alone: headers often
// carry a wrong biSizeImage, so nothing here trusts that field.

#include <cstddef>
#include <cstdint>

#include "platform/gdi/Gdi.h"

namespace media {

// Dimensions larger than this are treated as hostile.
constexpr std::int64_t kMaxDimension = 16384;
// Pixels per image (width x height) beyond which an image is refused.
constexpr std::int64_t kMaxPixels = std::int64_t(8192) * 8192;

struct DibLayout {
    std::size_t headerBytes = 0;  // biSize
    std::size_t tableBytes = 0;   // masks (BI_BITFIELDS with a 40-byte header) and entries
    std::size_t stride = 0;       // bytes per row, padded to 4
    std::size_t imageBytes = 0;   // stride x rows
    std::int64_t width = 0;
    std::int64_t height = 0;      // rows, always positive
    bool topDown = false;

    std::size_t totalBytes() const { return headerBytes + tableBytes + imageBytes; }
};

// Describes an uncompressed (BI_RGB or BI_BITFIELDS) DIB; false for a header that cannot
// describe one within the limits above.
bool DescribeDib(const BITMAPINFOHEADER& header, DibLayout* layout);

// Bytes of a row of `width` pixels at `bitCount`, padded to 4 bytes.
constexpr std::size_t DibStride(std::int64_t width, unsigned bitCount) {
    return static_cast<std::size_t>(((width * bitCount + 31) / 32) * 4);
}

}  // namespace media
