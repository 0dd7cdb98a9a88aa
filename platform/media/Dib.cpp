/*
 * Checks a DIB header against the size limits and derives the byte counts of its parts, widening
 * to 64 bits before negating or multiplying. The output is written only once every check has
 * passed.
 */
#include "platform/media/Dib.h"

namespace media {

bool DescribeDib(const BITMAPINFOHEADER& h, DibLayout* out) {
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > 1024) return false;
    const unsigned bits = h.biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    if (h.biCompression == BI_BITFIELDS) {
        if (bits != 16 && bits != 32) return false;
    } else if (h.biCompression != BI_RGB) {
        return false;
    }
    const std::int64_t width = h.biWidth;
    // INT32_MIN has no positive counterpart.
    if (h.biHeight == INT32_MIN) return false;
    const std::int64_t height = h.biHeight < 0 ? -std::int64_t(h.biHeight) : h.biHeight;
    if (width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension) return false;
    if (width * height > kMaxPixels) return false;
    std::size_t table = 0;
    // Three 4-byte colour masks follow a 40-byte header; a longer header holds them within biSize,
    // so adding them again would shift the pixels.
    if (h.biCompression == BI_BITFIELDS && h.biSize == sizeof(BITMAPINFOHEADER)) table += 12;
    if (h.biClrUsed != 0) {
        if (h.biClrUsed > 256) return false;
        table += 4 * std::size_t(h.biClrUsed);
    } else if (bits <= 8) {
        // Zero biClrUsed means a full table: 4 << 8 = 1024 bytes at 8 bits, 8 bytes at 1 bit.
        table += std::size_t(4) << bits;
    }
    out->headerBytes = h.biSize;
    out->tableBytes = table;
    out->stride = DibStride(width, bits);
    out->imageBytes = out->stride * static_cast<std::size_t>(height);
    out->width = width;
    out->height = height;
    out->topDown = h.biHeight < 0;
    return true;
}

}  // namespace media
