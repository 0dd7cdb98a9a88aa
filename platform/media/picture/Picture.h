#pragma once
// A picture held elsewhere: planes, strides, pixel format, size, and how its YUV values map
// to colours (matrix and range). For a palettised picture the second plane is the palette.

#include <cstddef>
#include <cstdint>

#include "platform/media/picture/Ffmpeg.h"

namespace media {

struct PictureRef {
    AVPixelFormat format = AV_PIX_FMT_NONE;
    int width = 0;
    int height = 0;
    const std::uint8_t* planes[4] = {};
    int strides[4] = {};
    // Unspecified means BT.601, as swscale and the ffmpeg tool take it; the "J" formats are
    // full range whatever `range` says.
    AVColorSpace colorspace = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
};

// Readable bytes a picture's memory must have after its last byte: swscale's SIMD code reads
// past the end of a row, and of the last one. FFmpeg's own frames and packets have them.
constexpr std::size_t kPicturePadding = 64;

// The picture a decoded frame holds, with the frame's matrix and range.
PictureRef PictureOf(const AVFrame* frame);

// Describes `size` bytes at `data` as a tightly packed picture (rows as FFmpeg aligns them at 1).
// Converting it reads up to kPicturePadding bytes past `data + size`.
bool DescribePacked(AVPixelFormat format, int width, int height, const std::uint8_t* data,
                    std::size_t size, PictureRef* out);

}  // namespace media
