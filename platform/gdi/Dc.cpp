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
    std::mutex mutex;  // guards `live`
    std::unordered_set<const GdiDeviceContext*> live;
};

Contexts& contexts() {
    static Contexts c;
    return c;
}

// A 24-bit bottom-up BI_RGB picture of the size the header asks for (a stored frame) is kept
// as the bytes it came in, behind a header of our own: the BMP is written from them as they
// are. nullptr for any other picture.
HBITMAP KeepDib(const BITMAPINFOHEADER& header, const BITMAPINFO* info, const void* bits) {
    const BITMAPINFOHEADER& h = info->bmiHeader;
    media::DibLayout layout;
    if (h.biBitCount != 24 || h.biCompression != BI_RGB || h.biHeight <= 0 ||
        h.biWidth != header.biWidth || h.biHeight != header.biHeight ||
        !media::DescribeDib(h, &layout))
        return nullptr;
    const BITMAPINFOHEADER own = media::MakeDibHeader(h.biWidth, h.biHeight, 24);
    std::vector<std::uint8_t> dib(sizeof own + layout.imageBytes);
    std::memcpy(dib.data(), &own, sizeof own);
    std::memcpy(dib.data() + sizeof own, bits, layout.imageBytes);
    return gdi::MakeBitmap(std::move(dib));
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
    const std::int64_t height =
        header->biHeight < 0 ? -std::int64_t(header->biHeight) : header->biHeight;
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
    if (HBITMAP kept = KeepDib(*header, info, bits)) return kept;
    QImage image = gdi::DecodeImage(info, bits);
    if (image.isNull()) {
        qCInfo(lcGdi) << "CreateDIBitmap: the pixels cannot be read (depth"
                      << info->bmiHeader.biBitCount << "compression"
                      << info->bmiHeader.biCompression << ")";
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
