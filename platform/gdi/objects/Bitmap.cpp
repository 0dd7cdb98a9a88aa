/*
 * Bitmaps take one of two forms here: a finished image, or the bytes of a packed DIB that become
 * an image on the first ImageOf call. The size is stored at creation, so asking for it decodes
 * nothing, and DibOf hands out the kept bytes without touching the image.
 */
#include <QImage>
#include <cstring>
#include <utility>

#include "platform/gdi/Gdi.h"

struct GdiBitmap {
    // A kept DIB's image is made when it is first asked for.
    mutable QImage image;
    mutable bool imageMade = true;
    std::vector<std::uint8_t> dib;  // empty unless the bitmap keeps a DIB
    int width = 0, height = 0;
};

BOOL DeleteObject(HBITMAP bitmap) {
    if (!bitmap) return FALSE;
    delete bitmap;
    return TRUE;
}

namespace gdi {

HBITMAP MakeBitmap(const QImage& image) {
    return new GdiBitmap{image, true, {}, image.width(), image.height()};
}

HBITMAP MakeBitmap(std::vector<std::uint8_t> dib) {
    // The bytes must start with a whole header, and its height is stored as it stands, so it has
    // to be positive.
    const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(dib.data());
    const int width = h->biWidth, height = h->biHeight;
    return new GdiBitmap{QImage(), false, std::move(dib), width, height};
}

const QImage* ImageOf(HBITMAP bitmap) {
    if (!bitmap) return nullptr;
    if (!bitmap->imageMade) {
        const auto* info = reinterpret_cast<const BITMAPINFO*>(bitmap->dib.data());
        bitmap->image = DecodeImage(info, bitmap->dib.data() + info->bmiHeader.biSize);
        // Set even when decoding gave a null image, so a DIB that cannot be read is tried only
        // once.
        bitmap->imageMade = true;
    }
    return &bitmap->image;
}

int WidthOf(HBITMAP bitmap) {
    return bitmap ? bitmap->width : 0;
}
int HeightOf(HBITMAP bitmap) {
    return bitmap ? bitmap->height : 0;
}

const std::vector<std::uint8_t>* DibOf(HBITMAP bitmap) {
    return bitmap && !bitmap->dib.empty() ? &bitmap->dib : nullptr;
}

QImage DecodeImage(const BITMAPINFO* info, const void* bits) {
    std::vector<std::uint32_t> pixels;
    if (!media::DecodeDib(info, bits, &pixels)) return {};
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // A negative height marks a top-down DIB: -240 gives 240 rows.
    const int width = h.biWidth, height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) return {};
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), pixels.data() + std::size_t(y) * std::size_t(width),
                    std::size_t(width) * 4);
    return image;
}

}  // namespace gdi
