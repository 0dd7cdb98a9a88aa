#include <QImage>
#include <QPainter>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "platform/gdi/Gdi.h"

struct GdiDeviceContext {
    HWND hwnd;
};

namespace {

// Larger images are refused as hostile.
constexpr std::int64_t kMaxDimension = 16384;
constexpr std::int64_t kMaxPixels = std::int64_t(8192) * 8192;

struct Contexts {
    std::mutex mutex;                        // guards `live`
    std::unordered_set<const GdiDeviceContext*> live;
};

Contexts& contexts() {
    static Contexts c;
    return c;
}

struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;  // mask >> shift

    explicit Channel(std::uint32_t m) : mask(m) {
        if (!m) return;
        while (!((m >> shift) & 1)) ++shift;
        max = m >> shift;
    }
    int value(std::uint32_t px) const {
        return max ? int(((px & mask) >> shift) * 255u / max) : 0;
    }
};

bool ContiguousMask(std::uint32_t m) {
    if (!m) return true;
    while (!(m & 1)) m >>= 1;
    return (m & (m + 1)) == 0;
}

// Decodes an uncompressed DIB into a 32-bit image; a null image when the format cannot be
// read. Reads exactly the colour table and rows the header describes.
QImage Decode(const BITMAPINFO* info, const void* bits) {
    const BITMAPINFOHEADER& h = info->bmiHeader;
    const long tableBytes = gdi::ColorTableBytes(h);
    if (tableBytes < 0) return {};
    if (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS) return {};
    const unsigned bpp = h.biBitCount;
    if (h.biCompression == BI_BITFIELDS && bpp != 16 && bpp != 32) return {};
    if (h.biHeight == INT32_MIN) return {};
    const std::int64_t width = h.biWidth;
    const std::int64_t height = h.biHeight < 0 ? -std::int64_t(h.biHeight) : h.biHeight;
    if (width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension ||
        width * height > kMaxPixels)
        return {};
    const bool topDown = h.biHeight < 0;
    const auto* base = reinterpret_cast<const std::uint8_t*>(info);

    // Colour table: entries follow the header (and the three masks of a 40-byte header).
    std::uint32_t masks[3] = {0, 0, 0};
    const std::uint8_t* entries = base + h.biSize;
    std::size_t entryCount = 0;
    if (h.biCompression == BI_BITFIELDS) {
        // A header longer than 40 bytes holds the masks itself only from 52 bytes on (V2 and
        // later); a 41- to 51-byte one has them neither inside nor behind it.
        if (h.biSize != sizeof(BITMAPINFOHEADER) && h.biSize < sizeof(BITMAPINFOHEADER) + sizeof masks)
            return {};
        std::memcpy(masks, base + sizeof(BITMAPINFOHEADER), sizeof masks);
        if (h.biSize == sizeof(BITMAPINFOHEADER)) entries += 12;
        for (std::uint32_t m : masks)
            if (!ContiguousMask(m)) return {};
        if ((masks[0] & masks[1]) || (masks[1] & masks[2]) || (masks[0] & masks[2])) return {};
        if (bpp == 16 && ((masks[0] | masks[1] | masks[2]) >> 16)) return {};
    } else if (bpp == 16) {
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    }
    if (bpp <= 8) entryCount = h.biClrUsed ? h.biClrUsed : (1u << bpp);
    QRgb table[256];
    for (std::size_t i = 0; i < 256; ++i) {
        table[i] = qRgb(0, 0, 0);  // indices beyond the table show black
        if (i < entryCount) {
            const std::uint8_t* e = entries + 4 * i;
            table[i] = qRgb(e[2], e[1], e[0]);
        }
    }
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]);

    QImage image(int(width), int(height), QImage::Format_RGB32);
    if (image.isNull()) return {};
    const std::size_t stride = std::size_t(((width * bpp + 31) / 32) * 4);
    const auto* pixels = static_cast<const std::uint8_t*>(bits);
    for (std::int64_t y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels + stride * std::size_t(topDown ? y : height - 1 - y);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
        for (std::int64_t x = 0; x < width; ++x) {
            switch (bpp) {
                case 1: out[x] = table[(row[x / 8] >> (7 - x % 8)) & 1]; break;
                case 4: out[x] = table[(row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF]; break;
                case 8: out[x] = table[row[x]]; break;
                case 16: {
                    const std::uint32_t px = std::uint32_t(row[2 * x] | row[2 * x + 1] << 8);
                    out[x] = qRgb(red.value(px), green.value(px), blue.value(px));
                    break;
                }
                case 24: out[x] = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]); break;
                case 32: {
                    std::uint32_t px;
                    std::memcpy(&px, row + 4 * x, 4);
                    out[x] = h.biCompression == BI_BITFIELDS
                                 ? qRgb(red.value(px), green.value(px), blue.value(px))
                                 : qRgb((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF);
                    break;
                }
                default: return {};
            }
        }
    }
    return image;
}

}  // namespace

HDC GetDC(HWND hwnd) {
    // 0 stands for the whole screen; any other handle has to name a window.
    if (hwnd != 0 && !IsWindow(hwnd)) return nullptr;
    auto* dc = new GdiDeviceContext{hwnd};
    auto& c = contexts();
    std::lock_guard lock(c.mutex);
    c.live.insert(dc);
    return dc;
}

int ReleaseDC(HWND hwnd, HDC dc) {
    auto& c = contexts();
    {
        std::lock_guard lock(c.mutex);
        auto it = c.live.find(dc);
        if (it == c.live.end() || dc->hwnd != hwnd) return 0;
        c.live.erase(it);
    }
    delete dc;
    return 1;
}

HBITMAP CreateDIBitmap(HDC, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage) {
    if (!header || header->biSize < sizeof(BITMAPINFOHEADER)) return nullptr;
    if (header->biHeight == INT32_MIN) return nullptr;
    const std::int64_t width = header->biWidth;
    const std::int64_t height = header->biHeight < 0 ? -std::int64_t(header->biHeight)
                                                     : header->biHeight;
    if (width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension ||
        width * height > kMaxPixels)
        return nullptr;
    if (!(init & CBM_INIT)) {
        QImage blank(int(width), int(height), QImage::Format_RGB32);
        if (blank.isNull()) return nullptr;
        blank.fill(Qt::black);
        return gdi::MakeBitmap(blank);
    }
    if (!bits || !info || usage != DIB_RGB_COLORS) return nullptr;
    QImage image = Decode(info, bits);
    if (image.isNull()) return nullptr;
    if (image.width() != width || image.height() != height) {
        // The image has the size the header asks for; the pixels fill it from the top left.
        QImage sized(int(width), int(height), QImage::Format_RGB32);
        if (sized.isNull()) return nullptr;
        sized.fill(Qt::black);
        QPainter(&sized).drawImage(0, 0, image);
        image = sized;
    }
    return gdi::MakeBitmap(image);
}
