/*
 * Draws a number as a band of black and white cells into a luma plane and reads it back from a
 * picture. Both directions share the band rows, the 48-cell layout and CellStart, so a change to
 * any of these affects both. Drawing builds one row and copies it down the band; reading averages
 * the middle of each cell, checks the marks, then decodes the pairs.
 */
#include "platform/vfw/Barcode.h"

#include <QImage>
#include <cstring>

namespace vfw {
namespace {

constexpr int kCells = 4 + 2 * kBarcodeBits + 4;
constexpr std::uint8_t kBlack = 16;
constexpr std::uint8_t kWhite = 235;
// Minimum difference between the two cells of a pair, in grey levels.
constexpr int kMargin = 40;

// Each cell ends where the next one starts, so rounding leaves no gaps: at width 640 the first
// cells start at 0, 13, 26 and 40.
int CellStart(int cell, int width) {
    return int(std::int64_t(cell) * width / kCells);
}

// Whether cell `i` is white for `value`.
bool CellWhite(int i, std::uint32_t value) {
    if (i < 4) return i % 2 == 1;                             // start: black white black white
    if (i >= kCells - 4) return (i - (kCells - 4)) % 2 == 0;  // stop: white black white black
    const int bit = (i - 4) / 2;
    const bool one = (value >> (kBarcodeBits - 1 - bit)) & 1;
    const bool second = (i - 4) % 2 == 1;
    return one == second;  // 1: black then white; 0: white then black
}

}  // namespace

// At height 480 the band runs from row 390 up to, but not including, row 450.
int BarcodeBandTop(int height) {
    return height * 13 / 16;
}
int BarcodeBandBottom(int height) {
    return height * 15 / 16;
}

void DrawBarcode(std::uint8_t* luma, int stride, int width, int height, std::uint32_t value) {
    const int top = BarcodeBandTop(height), bottom = BarcodeBandBottom(height);
    if (width < kCells || bottom <= top) return;
    std::uint8_t* first = luma + std::ptrdiff_t(top) * stride;
    for (int i = 0; i < kCells; ++i) {
        const int x0 = CellStart(i, width), x1 = CellStart(i + 1, width);
        std::memset(first + x0, CellWhite(i, value) ? kWhite : kBlack, std::size_t(x1 - x0));
    }
    for (int y = top + 1; y < bottom; ++y)
        std::memcpy(luma + std::ptrdiff_t(y) * stride, first, std::size_t(width));
}

}  // namespace vfw

int ReadFrameBarcode(const QImage& image) {
    using namespace vfw;
    const int width = image.width(), height = image.height();
    const int top = BarcodeBandTop(height), bottom = BarcodeBandBottom(height);
    if (width < kCells || bottom - top < 2) return -1;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    // Mean grey of the middle of each cell, away from its edges where JPEG rings.
    int grey[kCells];
    const int bandH = bottom - top;
    const int y0 = top + bandH / 4, y1 = std::max(y0 + 1, bottom - bandH / 4);
    for (int i = 0; i < kCells; ++i) {
        const int c0 = CellStart(i, width), c1 = CellStart(i + 1, width);
        // A cell 13 pixels wide starting at 0 is sampled in columns 3 to 8. The max keeps one
        // column even in a one-pixel cell, so n is never zero.
        const int x0 = c0 + (c1 - c0) * 3 / 10, x1 = std::max(x0 + 1, c0 + (c1 - c0) * 7 / 10);
        long sum = 0, n = 0;
        for (int y = y0; y < y1; ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
            for (int x = x0; x < x1; ++x) sum += qGray(row[x]), ++n;
        }
        grey[i] = int(sum / n);
    }
    auto darker = [&](int a, int b) { return grey[b] - grey[a] >= kMargin; };  // a darker than b
    if (!darker(0, 1) || !darker(2, 1) || !darker(2, 3)) return -1;
    const int s = kCells - 4;
    if (!darker(s + 1, s) || !darker(s + 1, s + 2) || !darker(s + 3, s + 2)) return -1;
    int value = 0;
    // The highest bit comes first, as in CellWhite. A pair whose cells differ by less than kMargin
    // either way fails the whole reading.
    for (int bit = 0; bit < kBarcodeBits; ++bit) {
        const int a = 4 + 2 * bit, b = a + 1;
        if (darker(a, b))
            value = value << 1 | 1;
        else if (darker(b, a))
            value = value << 1;
        else
            return -1;
    }
    return value;
}
