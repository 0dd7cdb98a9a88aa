#pragma once
// Motion-JPEG pictures for the capture file: an encoder that takes a picture in any pixel
// format FFmpeg can convert, and a decoder for pictures a camera delivers as JPEG.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/media/picture/Convert.h"
#include "platform/media/picture/Ffmpeg.h"
#include "platform/media/picture/Picture.h"

namespace media {

class MjpegEncoder {
public:
    // qscale: 2 (best) to 31; 3 to 5 keeps webcam pictures close to the original.
    static std::unique_ptr<MjpegEncoder> create(int width, int height, int qscale);
    ~MjpegEncoder();
    // Converts (full-range BT.601 4:2:0, through the one converter) and compresses one
    // picture of the encoder's size. Empty on failure.
    const std::vector<std::uint8_t>& encode(const PictureRef& picture);

private:
    MjpegEncoder() = default;
    CodecPtr context_;
    FramePtr frame_;
    PacketPtr packet_;
    FrameConverter converter_;
    int qscale_ = 4;
    std::vector<std::uint8_t> out_;
};

class MjpegDecoder {
public:
    // `lowres` 1 to 3 decodes at a half, a quarter or an eighth of the size, for much less work.
    static std::unique_ptr<MjpegDecoder> create(int lowres = 0);
    ~MjpegDecoder();
    // Decodes one JPEG picture; the frame stays valid until the next call. nullptr on failure.
    // The frame says full-range BT.601 unless the picture itself says otherwise.
    const AVFrame* decode(const std::uint8_t* data, std::size_t size);

private:
    MjpegDecoder() = default;
    CodecPtr context_;
    FramePtr frame_;
    PacketPtr packet_;
};

}  // namespace media
