// Cameras hand over rows padded to their own stride; the copy out of the driver's buffer must
// pack them, plane by plane, and refuse a buffer too short for the picture.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <numeric>

#include "platform/vfw/FrameConvert.h"

namespace {

// Lays `tight` out again with rows `pad` bytes longer in the first plane (and in proportion
// in the others), as a driver with a wider stride would.
std::vector<std::uint8_t> Pad(const std::vector<std::uint8_t>& tight,
                              const std::vector<std::pair<int, int>>& planes, int width0, int pad) {
    std::vector<std::uint8_t> out;
    std::size_t at = 0;
    for (const auto& [rowBytes, rows] : planes) {
        const int stride = rowBytes + pad * rowBytes / width0;
        for (int r = 0; r < rows; ++r) {
            out.insert(out.end(), tight.begin() + std::ptrdiff_t(at),
                       tight.begin() + std::ptrdiff_t(at + rowBytes));
            out.insert(out.end(), std::size_t(stride - rowBytes), 0xEE);
            at += std::size_t(rowBytes);
        }
    }
    return out;
}

TEST(FrameConvert, PaddedRowsArePackedForEveryLayout) {
    const int w = 64, h = 48, pad = 32;
    struct Case {
        std::uint32_t format;
        std::vector<std::pair<int, int>> planes;  // bytes per row, rows
    };
    const Case cases[] = {
        {V4L2_PIX_FMT_YUYV, {{w * 2, h}}},
        {V4L2_PIX_FMT_RGB24, {{w * 3, h}}},
        {V4L2_PIX_FMT_YUV420, {{w, h}, {w / 2, h / 2}, {w / 2, h / 2}}},
        {V4L2_PIX_FMT_NV12, {{w, h}, {w, h / 2}}},
    };
    for (const auto& c : cases) {
        std::size_t size = 0;
        for (const auto& [b, r] : c.planes) size += std::size_t(b) * std::size_t(r);
        std::vector<std::uint8_t> tight(size);
        std::iota(tight.begin(), tight.end(), std::uint8_t(1));
        const auto padded = Pad(tight, c.planes, c.planes[0].first, pad);
        std::vector<std::uint8_t> out;
        ASSERT_TRUE(vfw::CopyTight(c.format, w, h, c.planes[0].first + pad, padded.data(),
                                   padded.size(), out));
        EXPECT_EQ(out, tight) << std::hex << c.format;
        // Already packed: copied as it is.
        ASSERT_TRUE(vfw::CopyTight(c.format, w, h, 0, tight.data(), tight.size(), out));
        EXPECT_EQ(out, tight);
        // A short buffer (a truncated DMA, a driver bug) is refused, not over-read.
        EXPECT_FALSE(vfw::CopyTight(c.format, w, h, c.planes[0].first + pad, padded.data(),
                                    padded.size() - 1, out));
        EXPECT_FALSE(vfw::CopyTight(c.format, w, h, 0, tight.data(), tight.size() - 1, out));
    }
    std::vector<std::uint8_t> out;
    const std::uint8_t byte = 0;
    EXPECT_FALSE(vfw::CopyTight(V4L2_PIX_FMT_SBGGR8, w, h, 0, &byte, 1, out))
        << "a format we cannot convert";
}

}  // namespace
