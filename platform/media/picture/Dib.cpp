/*
 * Sizes, builds and decodes uncompressed packed DIBs. The room taken by masks and colour table is
 * worked out first, because layout and decoding both rest on it: a header whose table cannot be
 * sized is refused before a pixel is read. Headers made here and headers read here take their row
 * stride from the same function, so both agree on where rows start. Decoding gives opaque
 * 0xffRRGGBB pixels, top row first, looked up in a table or cut out by channel masks. No state is
 * kept between calls.
 */
#include "platform/media/picture/Dib.h"

#include <cstring>

#include "platform/base/Bytes.h"

namespace media {

// Counts all bytes between header and pixels, masks included, or gives -1 for a header it refuses.
// A 40-byte header with 16-bit BI_BITFIELDS and no colours gives 12.
long ColorTableBytes(const BITMAPINFOHEADER& h) {
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > 1024) return -1;
    const unsigned bits = h.biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return -1;
    long bytes = 0;
    // With a V4 or V5 header the masks live inside the header itself.
    if (h.biCompression == BI_BITFIELDS && h.biSize == sizeof(BITMAPINFOHEADER)) bytes += 12;
    // A stated count takes up room at any depth, even where pixels are not indices, so it must be
    // counted or the pixels would be sought too early.
    if (h.biClrUsed != 0) {
        if (h.biClrUsed > 256) return -1;
        bytes += 4L * h.biClrUsed;
    } else if (bits <= 8) {
        // Zero means a full table of 4-byte entries: 8 bytes for 1 bit, 64 for 4 bits, 1024 for 8
        // bits.
        bytes += 4L << bits;
    }
    return bytes;
}

// `out` is filled only after every check has passed, so a refusal leaves it as it was. The
// buffer's size is unknown here; callers compare it with the layout, as WriteBmp does.
bool DescribeDib(const BITMAPINFOHEADER& h, DibLayout* out) {
    const long table = ColorTableBytes(h);
    if (table < 0) return false;
    const unsigned bits = h.biBitCount;
    if (h.biCompression == BI_BITFIELDS) {
        if (bits != 16 && bits != 32) return false;
    } else if (h.biCompression != BI_RGB) {
        return false;
    }
    // INT32_MIN has no positive counterpart.
    if (h.biHeight == INT32_MIN) return false;
    const std::int64_t width = h.biWidth;
    const std::int64_t height = h.biHeight < 0 ? -std::int64_t(h.biHeight) : h.biHeight;
    if (!DimensionsAllowed(width, height)) return false;
    out->headerBytes = h.biSize;
    out->tableBytes = std::size_t(table);
    out->stride = DibStride(width, bits);
    out->imageBytes = out->stride * static_cast<std::size_t>(height);
    out->width = width;
    out->height = height;
    out->topDown = h.biHeight < 0;
    return true;
}

// Checks nothing. Direction belongs in `topDown`, with a positive height: a negative one gives an
// image size of 0.
BITMAPINFOHEADER MakeDibHeader(int width, int height, unsigned bitCount, bool topDown,
                               std::uint32_t colorsUsed) {
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = topDown ? -height : height;
    h.biPlanes = 1;
    h.biBitCount = std::uint16_t(bitCount);
    h.biCompression = BI_RGB;
    h.biSizeImage =
        std::uint32_t(DibStride(width, bitCount) * std::size_t(height < 0 ? 0 : height));
    h.biClrUsed = colorsUsed;
    return h;
}

namespace {

struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;  // mask >> shift

    // A zero mask must return early, since the loop below looks for a set bit. Its `max` stays 0,
    // which also keeps value() from dividing by zero.
    explicit Channel(std::uint32_t m) : mask(m) {
        if (!m) return;
        while (!((m >> shift) & 1)) ++shift;
        max = m >> shift;
    }
    // Stretches the field to 0..255, rounding down: with mask 0x7C00, shift is 10 and max 31, so a
    // field of 16 gives 4080 / 31 = 131, and 31 gives 255.
    std::uint32_t value(std::uint32_t px) const {
        return max ? ((px & mask) >> shift) * 255u / max : 0;
    }
};

// Once shifted down, an unbroken run is all ones, so adding 1 shares no bit with it: 0x7C00
// becomes 31, and 31 & 32 is 0. 0x5000 becomes 5, and 5 & 6 is 4, so it is refused.
bool ContiguousMask(std::uint32_t m) {
    if (!m) return true;
    while (!(m & 1)) m >>= 1;
    return (m & (m + 1)) == 0;
}

constexpr std::uint32_t Rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return 0xff000000u | (r << 16) | (g << 8) | b;
}

}  // namespace

// Neither pointer comes with a length: the caller must ensure that `info` covers header, masks and
// table, and `bits` the whole image.
bool DecodeDib(const BITMAPINFO* info, const void* bits, std::vector<std::uint32_t>* out) {
    const BITMAPINFOHEADER& h = info->bmiHeader;
    DibLayout layout;
    if (!DescribeDib(h, &layout)) return false;
    const unsigned bpp = h.biBitCount;
    const auto* base = reinterpret_cast<const std::uint8_t*>(info);

    // Colour table: entries follow the header (and the three masks of a 40-byte header).
    std::uint32_t masks[3] = {0, 0, 0};
    const std::uint8_t* entries = base + h.biSize;
    std::size_t entryCount = 0;
    if (h.biCompression == BI_BITFIELDS) {
        // A header longer than 40 bytes holds the masks itself only from 52 bytes on (V2 and
        // later); a 41- to 51-byte one has them neither inside nor behind it.
        if (h.biSize != sizeof(BITMAPINFOHEADER) &&
            h.biSize < sizeof(BITMAPINFOHEADER) + sizeof masks)
            return false;
        // Offset 40 serves both cases: just behind a 40-byte header, or inside a longer one. Only
        // the first pushes the colour table back.
        std::memcpy(masks, base + sizeof(BITMAPINFOHEADER), sizeof masks);
        if (h.biSize == sizeof(BITMAPINFOHEADER)) entries += 12;
        for (std::uint32_t m : masks)
            if (!ContiguousMask(m)) return false;
        if ((masks[0] & masks[1]) || (masks[1] & masks[2]) || (masks[0] & masks[2])) return false;
        if (bpp == 16 && ((masks[0] | masks[1] | masks[2]) >> 16)) return false;
    } else if (bpp == 16) {
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    }
    if (bpp <= 8) entryCount = h.biClrUsed ? h.biClrUsed : (1u << bpp);
    std::uint32_t table[256];
    // All 256 slots are filled, so no index can read outside the table: with 16 entries, an 8-bit
    // index of 200 is black.
    for (std::size_t i = 0; i < 256; ++i) {
        table[i] = Rgb(0, 0, 0);  // indices beyond the table show black
        if (i < entryCount) {
            const std::uint8_t* e = entries + 4 * i;
            table[i] = Rgb(e[2], e[1], e[0]);
        }
    }
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]);

    const std::int64_t width = layout.width, height = layout.height;
    out->assign(std::size_t(width * height), 0);
    const auto* pixels = static_cast<const std::uint8_t*>(bits);
    for (std::int64_t y = 0; y < height; ++y) {
        // Output runs top-down, so a bottom-up picture is read from its last stored row: with
        // height 3, y = 0 takes row 2.
        const std::uint8_t* row =
            pixels + layout.stride * std::size_t(layout.topDown ? y : height - 1 - y);
        std::uint32_t* o = out->data() + std::size_t(y * width);
        for (std::int64_t x = 0; x < width; ++x) {
            switch (bpp) {
                case 1:
                    // The leftmost pixel is the highest bit: x = 10 is byte 1, shifted by 5.
                    o[x] = table[(row[x / 8] >> (7 - x % 8)) & 1];
                    break;
                case 4:
                    o[x] = table[(row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF];
                    break;
                case 8:
                    o[x] = table[row[x]];
                    break;
                case 16: {
                    const std::uint32_t px = base::Le16(row + 2 * x);
                    o[x] = Rgb(red.value(px), green.value(px), blue.value(px));
                    break;
                }
                case 24:
                    o[x] = Rgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
                    break;
                default: {
                    const std::uint32_t px = base::Le32(row + 4 * x);
                    // Without masks the top byte is ignored, not taken as alpha.
                    o[x] = h.biCompression == BI_BITFIELDS
                               ? Rgb(red.value(px), green.value(px), blue.value(px))
                               : Rgb((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF);
                    break;
                }
            }
        }
    }
    return true;
}

}  // namespace media
