#pragma once
// The one colour converter: decoded and camera pictures to packed DIBs, display rows and the
// encoder's input. It honours the picture's matrix (BT.601, BT.709, ...) and range (limited
// or full; JPEG pictures are full-range BT.601), so a picture comes out in the same colours
// whichever way it arrived. Keeps one swscale context, rebuilt only when the sizes, formats,
// matrix or range change. One converter per thread.

#include <cstdint>
#include <vector>

#include "platform/media/picture/Ffmpeg.h"
#include "platform/media/picture/Picture.h"

namespace media {

class FrameConverter {
public:
    enum class Quality {
        Stored,   // bicubic, as the ffmpeg tool converts: a stored picture matches its output
        Display,  // the fast filter keeps preview and playback cheap
    };

    FrameConverter();
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    // Converts `in` to `format` at width x height into the given planes. RGB and the "J"
    // formats come out full range, other YUV formats limited range, YUV in BT.601.
    bool convert(const PictureRef& in, AVPixelFormat format, int width, int height,
                 std::uint8_t* const planes[4], const int strides[4], Quality quality);

    // A packed DIB of `in` at width x height: 8 bits with its 256-entry colour table for a
    // palettised picture of that size (unless `keepPalette` is false), otherwise bottom-up
    // 24-bit BI_RGB. Rows are padded to 4 bytes.
    bool toDib(const PictureRef& in, int width, int height, std::vector<std::uint8_t>* dib,
               bool keepPalette = true);
    bool toDib(const AVFrame* f, int width, int height, std::vector<std::uint8_t>* dib,
               bool keepPalette = true);
    // Top-down 0xffRRGGBB pixels (QImage::Format_RGB32) of `in` scaled to width x height.
    bool toRgb32(const PictureRef& in, int width, int height, std::uint8_t* dst, int dstStride,
                 Quality quality = Quality::Display);
    bool toRgb32(const AVFrame* f, int width, int height, std::uint8_t* dst, int dstStride);

private:
    struct Key {
        int srcWidth = 0, srcHeight = 0;
        AVPixelFormat src = AV_PIX_FMT_NONE;
        int dstWidth = 0, dstHeight = 0;
        AVPixelFormat dst = AV_PIX_FMT_NONE;
        int flags = 0;
        bool operator==(const Key&) const = default;
    };
    SwsPtr sws_;
    Key key_;
    // What the colour details of `sws_` were last set for.
    int space_ = -1;
    int srcRange_ = -1;
    int dstRange_ = -1;
    // Rows of a packed picture whose width swscale may overrun (see convert), with room after.
    std::vector<std::uint8_t> padded_;
};

}  // namespace media
