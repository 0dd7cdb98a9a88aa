/*
 * Draws the button pictures from text art, one character a pixel. Make picks the art for a glyph,
 * turns each letter into a palette index and writes a 32 x 16 image: the picture in the left half,
 * its greyed form with a white shadow in the right. The letter string, the palette and the index
 * constants share one numbering, so a change to one must be carried through to the others. A
 * compile-time check holds the art rows to 16 characters, which the fixed loops depend on.
 */
#include "ui/Glyphs.h"

#include <array>
#include <cstring>

namespace glyphs {
namespace {

// One letter a palette index:
// k black, m maroon, g green, . olive, n navy, p purple, t teal, G grey,
// s silver, r red, l lime, y yellow, b blue, f fuchsia, c aqua, w white.
constexpr char kLetters[] = "kmg.nptGsrlybfcw";
// Indexes into Palette16; they must match the positions of G and w in kLetters.
constexpr int kGrey = 7;
constexpr int kWhite = 15;

using Art = std::array<const char*, 16>;

constexpr Art kPlay = {
    "................", ".kkkkkkkkkkkkkk.", ".k............k.", ".k............k.",
    ".k...k........k.", ".k...kk.......k.", ".k...kkk......k.", ".k...kkkk.....k.",
    ".k...kkkkk....k.", ".k...kkkkk....k.", ".k...kkkk.....k.", ".k...kkk......k.",
    ".k...kk.......k.", ".k...k........k.", ".kkkkkkkkkkkkkk.", "................",
};
constexpr Art kStop = {
    "................", ".kkkkkkkkkkkkkk.", ".k............k.", ".k............k.",
    ".k..kkkkkkkk..k.", ".k..kkkkkkkk..k.", ".k..kkkkkkkk..k.", ".k..kkkkkkkk..k.",
    ".k..kkkkkkkk..k.", ".k..kkkkkkkk..k.", ".k..kkkkkkkk..k.", ".k..kkkkkkkk..k.",
    ".k............k.", ".k............k.", ".kkkkkkkkkkkkkk.", "................",
};
constexpr Art kWalkingFigure = {
    "................", ".kkkkkkkkkkkkkk.", ".kcccccccccccck.", ".kcccccckkcccck.",
    ".kcccccckkcccck.", ".kccccckkccccck.", ".kcccckkkkkccck.", ".kccckckkcckcck.",
    ".kcccckkkccccck.", ".kcccckkckcccck.", ".kyyykyyyykyyyk.", ".kyykyyyyyykyyk.",
    ".kykkyyyyyyykyk.", ".kyyyyyyyyyyyyk.", ".kkkkkkkkkkkkkk.", "................",
};
constexpr Art kDocument = {
    "kkkkkk..........", "kwwwwkk...rrrr..", "kwkkwkwk..rrrr..", "kwwwwkkkk.rrrr..",
    "kwkkkwwwk.rrrr..", "kwwwwwwwk.......", "kwkkkkkwk...b...", "kwwwwwwwk..bbb..",
    "kwkkkkkwk.bbbbb.", "kwwwwwwwkbbbbbbb", "kwkkkkkwk.......", "kwwwwwwwk..yyy..",
    "kwkkkkkwk.yyyyy.", "kwwwwwwwk.yyyyy.", "kkkkkkkkk..yyy..", "................",
};
constexpr Art kMonitor = {
    "................", ".kkkkkkkkkkkkkk.", ".kGGGGGGGGGGGGk.", ".kGkkkkkkkkkkGk.",
    ".kGkgggrrgggkGk.", ".kGkggrrrrggkGk.", ".kGkgrfrrfrgkGk.", ".kGkgrrrrrrgkGk.",
    ".kGkgrrffrrgkGk.", ".kGkggrrrrggkGk.", ".kGkkkkkkkkkkGk.", ".kGGGGGGGGGrGGk.",
    ".kkkkkkkkkkkkkk.", "......kGGk......", "....kkkkkkkk....", "................",
};
constexpr Art kCamera = {
    "................", "................", "..GGG....GGG....", ".GkkkG..GkkkG...",
    ".GkGkG..GkGkG...", ".GkkkG..GkkkG...", "..GGG....GGG....", ".kkkkkkkkkkk....",
    ".kGGGGGGGGGk.kkk", ".kGrGgGGGGGkkkGk", ".kGGGGGGGGGkGGGk", ".kGGGGGGGGGkkkGk",
    ".kGGGGGGGGGk.kkk", ".kkkkkkkkkkk....", "....kk...kk.....", "................",
};

// Checks the row width only, since the array type already fixes the count at 16 rows. A picture
// given fewer rows would end in null pointers, and reading one stops the constant evaluation, so
// that fails to compile too.
constexpr bool IsSquare(const Art& art) {
    for (const char* row : art) {
        int length = 0;
        while (row[length]) ++length;
        if (length != 16) return false;
    }
    return true;
}
static_assert(IsSquare(kPlay) && IsSquare(kStop) && IsSquare(kWalkingFigure) &&
              IsSquare(kDocument) && IsSquare(kMonitor) && IsSquare(kCamera));

const Art& ArtOf(Glyph glyph) {
    switch (glyph) {
        case Glyph::Play:
            return kPlay;
        case Glyph::Stop:
            return kStop;
        case Glyph::WalkingFigure:
            return kWalkingFigure;
        case Glyph::Document:
            return kDocument;
        case Glyph::Monitor:
            return kMonitor;
        case Glyph::Camera:
            return kCamera;
    }
    // Reached only by a value outside the enumeration, which gets the Play picture.
    return kPlay;
}

int IndexOf(char letter) {
    const char* at = std::strchr(kLetters, letter);
    // strchr also matches the terminating zero, so a zero letter is ruled out separately; it and
    // unknown letters become background. For example, 'b' gives 12 and 'w' gives 15.
    return at && letter ? static_cast<int>(at - kLetters) : kBackground;
}

// Only the dark lines of a picture (black, blue) survive in the disabled form; fills and
// light colours vanish, as they do on a greyed-out button.
bool IsDark(QRgb colour) {
    // qGray weighs red, green and blue as 11, 16 and 5 parts of 32, so blue gives 39 and stays,
    // while the dark green in the monitor picture gives exactly 64 and drops out.
    return qGray(colour) < 64;
}

}  // namespace

const QList<QRgb>& Palette16() {
    static const QList<QRgb> palette = {
        qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
        qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(128, 128, 128),
        qRgb(192, 192, 192), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
        qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255),
    };
    return palette;
}

QImage Make(Glyph glyph) {
    QImage image(32, 16, QImage::Format_Indexed8);
    image.setColorTable(Palette16());
    image.fill(kBackground);
    const Art& art = ArtOf(glyph);
    const QList<QRgb>& palette = Palette16();
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const int index = IndexOf(art[y][x]);
            image.setPixel(x, y, index);
            // Disabled form: the dark pixels in grey, each with a white pixel below right
            // where that spot stays background.
            if (index != kBackground && IsDark(palette[index])) {
                image.setPixel(16 + x, y, kGrey);
            }
        }
    }
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const int index = IndexOf(art[y][x]);
            // Reads the right half instead of the art, so a light fill dropped there counts as
            // background and can take the shadow. In the Play picture the frame pixel at (1, 1) is
            // grey at (17, 1) and puts white at (18, 2). The bounds are tested first, as column 15
            // would otherwise read x = 32, past the image.
            const bool shadowed =
                x + 1 < 16 && y + 1 < 16 && image.pixelIndex(16 + x + 1, y + 1) == kBackground;
            if (index != kBackground && IsDark(palette[index]) && shadowed) {
                image.setPixel(16 + x + 1, y + 1, kWhite);
            }
        }
    }
    return image;
}

}  // namespace glyphs
