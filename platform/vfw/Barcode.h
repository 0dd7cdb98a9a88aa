#pragma once
// The frame number that the test-pattern camera writes into its pictures: 20 bits as wide
// black and white cells across a band near the bottom of the picture, each bit as a pair of
// cells (black-white for 1, white-black for 0) between fixed start and stop marks. Reading a
// bit compares the two cells of its pair, so brightness changes, scaling and JPEG compression
// do not disturb it, and a damaged band reads as unreadable rather than as a wrong number.

#include <cstdint>

class QImage;

namespace vfw {

constexpr int kBarcodeBits = 20;
constexpr std::uint32_t kBarcodeMask = (1u << kBarcodeBits) - 1;

// First row and end row of the band in a picture `height` rows high.
int BarcodeBandTop(int height);
int BarcodeBandBottom(int height);

// Draws `value` (its low 20 bits) into the band of an 8-bit luma plane.
void DrawBarcode(std::uint8_t* luma, int stride, int width, int height, std::uint32_t value);

}  // namespace vfw

// The number in the band of `image`, or -1 when the band cannot be read.
int ReadFrameBarcode(const QImage& image);
