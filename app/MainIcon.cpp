#include "app/MainIcon.h"

#include <QList>

#include "ui/Glyphs.h"

namespace {

// The standard 16-colour palette.
enum Colour {
    Black = 0,
    Green = 2,
    Grey = 7,
    Silver = 8,
    Red = 9,
    Yellow = 11,
    Blue = 12,
    Aqua = 14,
    White = 15
};

// A frame of film: a black strip with sprocket holes down both edges and, in the frame, a
// landscape with a sun; a red recording dot in the corner.
int PixelAt(int x, int y) {
    const bool edge = x < 6 || x > 25;
    if (edge) {
        const bool hole =
            (x == 2 || x == 3 || x == 28 || x == 29) && (y % 6 == 1 || y % 6 == 2 || y % 6 == 3);
        return hole ? White : Black;
    }
    if (y < 3 || y > 28 || x == 6 || x == 25) return Black;  // frame line and border
    if (x == 7 || x == 24 || y == 3 || y == 28) return Grey;
    const int sunDx = x - 19, sunDy = y - 9;
    if (sunDx * sunDx + sunDy * sunDy <= 9) return Yellow;
    const int hillDx = x - 12, hillDy = y - 30;
    if (hillDx * hillDx + hillDy * hillDy <= 100) return Green;
    if (y >= 22) return Silver;
    const int dotDx = x - 10, dotDy = y - 7;
    if (dotDx * dotDx + dotDy * dotDy <= 2) return Red;
    return y < 14 ? Aqua : Blue;
}

}  // namespace

QImage MainIconImage() {
    QImage image(32, 32, QImage::Format_Indexed8);
    image.setColorTable(glyphs::Palette16());
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) image.setPixel(x, y, PixelAt(x, y));
    }
    return image;
}
