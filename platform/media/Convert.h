#pragma once
// Decoded pictures to packed DIBs and to 32-bit rows for display.

#include <cstdint>
#include <vector>

#include "platform/media/Ffmpeg.h"

namespace media {

class FrameConverter {
public:
    // A packed DIB of `f` at width x height: 8 bits with its 256-entry colour table for a
    // palettised picture (unless `keepPalette` is false), otherwise bottom-up 24-bit BI_RGB.
    // Rows are padded to 4 bytes.
    bool toDib(const AVFrame* f, int width, int height, std::vector<std::uint8_t>* dib,
               bool keepPalette = true);
    // Top-down 0xffRRGGBB pixels (QImage::Format_RGB32) of `f` scaled to width x height.
    bool toRgb32(const AVFrame* f, int width, int height, std::uint8_t* dst, int dstStride);

private:
    bool scale(const AVFrame* f, int width, int height, AVPixelFormat to, std::uint8_t* dst,
               int dstStride, int flags);
    SwsPtr sws_;
};

}  // namespace media
