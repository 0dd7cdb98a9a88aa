#pragma once
// Motion-JPEG pictures for the capture file: an encoder that takes a picture in any pixel
// format FFmpeg can convert, and a decoder for pictures a camera delivers as JPEG.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/media/Ffmpeg.h"

namespace media {

// A picture held elsewhere: planes, strides, pixel format and size.
struct PictureRef {
    AVPixelFormat format = AV_PIX_FMT_NONE;
    int width = 0;
    int height = 0;
    const std::uint8_t* planes[4] = {};
    int strides[4] = {};
};

// Describes `size` bytes at `data` as a tightly packed picture (rows as FFmpeg aligns them at 1).
bool DescribePacked(AVPixelFormat format, int width, int height, const std::uint8_t* data,
                    std::size_t size, PictureRef* out);

class MjpegEncoder {
public:
    // qscale: 2 (best) to 31; 3 to 5 keeps webcam pictures close to the original.
    static std::unique_ptr<MjpegEncoder> Create(int width, int height, int qscale);
    ~MjpegEncoder();
    // Converts (full-range 4:2:0) and compresses one picture of the encoder's size. Empty on
    // failure.
    const std::vector<std::uint8_t>& Encode(const PictureRef& picture);

private:
    MjpegEncoder() = default;
    CodecPtr context_;
    FramePtr frame_;
    PacketPtr packet_;
    SwsPtr sws_;
    int qscale_ = 4;
    std::vector<std::uint8_t> out_;
};

class MjpegDecoder {
public:
    // `lowres` 1 to 3 decodes at a half, a quarter or an eighth of the size, for much less work.
    static std::unique_ptr<MjpegDecoder> Create(int lowres = 0);
    ~MjpegDecoder();
    // Decodes one JPEG picture; the frame stays valid until the next call. nullptr on failure.
    const AVFrame* Decode(const std::uint8_t* data, std::size_t size);

private:
    MjpegDecoder() = default;
    CodecPtr context_;
    FramePtr frame_;
    PacketPtr packet_;
};

// A converter from `in` to `out` (scaling to outWidth x outHeight when given), reusing
// `cached` when it fits. Full-range (JPEG) formats are given to swscale as their plain twins
// with the range set explicitly.
SwsContext* CachedConverter(SwsPtr& cached, AVPixelFormat in, AVPixelFormat out, int width, int height,
                            int outWidth = 0, int outHeight = 0, int flags = SWS_BILINEAR);

// Converts `in` to `format` at the same size into `out` (allocated as needed); `sws` caches
// the converter between calls.
bool ConvertPicture(const PictureRef& in, AVPixelFormat format, FramePtr& out, SwsPtr& sws);

}  // namespace media
