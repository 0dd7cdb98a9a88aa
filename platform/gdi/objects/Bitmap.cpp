#include <QImage>

#include "platform/gdi/Gdi.h"

struct GdiBitmap {
    QImage image;
};

BOOL DeleteObject(HBITMAP bitmap) {
    if (!bitmap) return FALSE;
    delete bitmap;
    return TRUE;
}

namespace gdi {

HBITMAP MakeBitmap(const QImage& image) { return new GdiBitmap{image}; }

const QImage* ImageOf(HBITMAP bitmap) { return bitmap ? &bitmap->image : nullptr; }

long ColorTableBytes(const BITMAPINFOHEADER& h) {
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > 1024) return -1;
    const unsigned bits = h.biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return -1;
    long bytes = 0;
    // With a V4 or V5 header the masks live inside the header itself.
    if (h.biCompression == BI_BITFIELDS && h.biSize == sizeof(BITMAPINFOHEADER)) bytes += 12;
    if (h.biClrUsed != 0) {
        if (h.biClrUsed > 256) return -1;
        bytes += 4L * h.biClrUsed;
    } else if (bits <= 8) {
        bytes += 4L << bits;
    }
    return bytes;
}

}  // namespace gdi
