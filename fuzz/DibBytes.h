#pragma once
// The bytes a packed DIB's header says it holds, computed here on its own rather than with
// the code under test, so that a target can tell a short buffer from an over-read.

#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/gdi/Gdi.h"

namespace fuzz {

struct DibBytes {
    std::uint64_t table = 0;   // colour masks and entries, after the header
    std::uint64_t pixels = 0;  // after the table
    std::uint64_t total = 0;
};

// Nothing for a header that does not describe a bitmap (no size or depth we know of).
inline std::optional<DibBytes> DescribedBytes(const BITMAPINFOHEADER& h) {
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > 4096) return std::nullopt;
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) return std::nullopt;
    const unsigned bits = h.biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return std::nullopt;
    DibBytes b;
    if (h.biCompression == BI_BITFIELDS && h.biSize == sizeof(BITMAPINFOHEADER)) b.table += 12;
    const std::uint64_t entries = h.biClrUsed ? h.biClrUsed : (bits <= 8 ? (1u << bits) : 0);
    b.table += 4 * entries;
    const std::uint64_t rows =
        h.biHeight < 0 ? std::uint64_t(-std::int64_t(h.biHeight)) : std::uint64_t(h.biHeight);
    if (h.biCompression == BI_RGB || h.biCompression == BI_BITFIELDS)
        b.pixels = ((std::uint64_t(h.biWidth) * bits + 31) / 32) * 4 * rows;
    else if (h.biCompression == BI_RLE8 || h.biCompression == BI_RLE4)
        b.pixels = h.biSizeImage;
    else
        return std::nullopt;
    b.total = h.biSize + b.table + b.pixels;
    return b;
}

}  // namespace fuzz
