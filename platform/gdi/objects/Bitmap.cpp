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

}  // namespace gdi
