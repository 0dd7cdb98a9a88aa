#include <QImage>
#include <QPainter>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "platform/base/Log.h"
#include "platform/gdi/Gdi.h"

VISTREL_LOGGING_CATEGORY(lcGdi, "vistrel.gdi")

struct GdiDeviceContext {
    HWND hwnd;
};

namespace {

struct Contexts {
    std::mutex mutex;                        // guards `live`
    std::unordered_set<const GdiDeviceContext*> live;
};

Contexts& contexts() {
    static Contexts c;
    return c;
}

// The pixels of an uncompressed DIB as an image; a null image when they cannot be read.
QImage Decode(const BITMAPINFO* info, const void* bits) {
    std::vector<std::uint32_t> pixels;
    if (!media::DecodeDib(info, bits, &pixels)) return {};
    const BITMAPINFOHEADER& h = info->bmiHeader;
    const int width = h.biWidth, height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) return {};
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), pixels.data() + std::size_t(y) * std::size_t(width),
                    std::size_t(width) * 4);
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
    if (!header || header->biSize < sizeof(BITMAPINFOHEADER) || header->biHeight == INT32_MIN) {
        qCInfo(lcGdi) << "CreateDIBitmap: no header, or one too short";
        return nullptr;
    }
    const std::int64_t width = header->biWidth;
    const std::int64_t height = header->biHeight < 0 ? -std::int64_t(header->biHeight)
                                                     : header->biHeight;
    if (!media::DimensionsAllowed(width, height)) {
        qCInfo(lcGdi) << "CreateDIBitmap: size refused:" << width << "x" << height;
        return nullptr;
    }
    if (!(init & CBM_INIT)) {
        QImage blank(int(width), int(height), QImage::Format_RGB32);
        if (blank.isNull()) return nullptr;
        blank.fill(Qt::black);
        return gdi::MakeBitmap(blank);
    }
    if (!bits || !info || usage != DIB_RGB_COLORS) {
        qCInfo(lcGdi) << "CreateDIBitmap: no pixels, no colour table, or not DIB_RGB_COLORS";
        return nullptr;
    }
    QImage image = Decode(info, bits);
    if (image.isNull()) {
        qCInfo(lcGdi) << "CreateDIBitmap: the pixels cannot be read (depth" << info->bmiHeader.biBitCount
                      << "compression" << info->bmiHeader.biCompression << ")";
        return nullptr;
    }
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
