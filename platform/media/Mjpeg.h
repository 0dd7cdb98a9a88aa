#pragma once
// Motion-JPEG pictures for the capture file: an encoder that takes a picture in any pixel
// format FFmpeg can convert, and a decoder for pictures a camera delivers as JPEG.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

struct AVCodecContext;
struct SwsContext;
struct AVPacket;

namespace media {

struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const;
};
struct FrameDeleter {
    void operator()(AVFrame* f) const;
};
struct PacketDeleter {
    void operator()(AVPacket* p) const;
};
struct SwsDeleter {
    void operator()(SwsContext* s) const;
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;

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
    CodecContextPtr context_;
    FramePtr frame_;
    PacketPtr packet_;
    SwsPtr sws_;
    AVPixelFormat swsFormat_ = AV_PIX_FMT_NONE;
    int qscale_ = 4;
    std::vector<std::uint8_t> out_;
};

class MjpegDecoder {
public:
    static std::unique_ptr<MjpegDecoder> Create();
    ~MjpegDecoder();
    // Decodes one JPEG picture; the frame stays valid until the next call. nullptr on failure.
    const AVFrame* Decode(const std::uint8_t* data, std::size_t size);

private:
    MjpegDecoder() = default;
    CodecContextPtr context_;
    FramePtr frame_;
    PacketPtr packet_;
};

// Converts `in` to `format` at the same size into `out` (allocated as needed); `sws` caches
// the converter between calls.
bool ConvertPicture(const PictureRef& in, AVPixelFormat format, FramePtr& out, SwsPtr& sws);

}  // namespace media
