#pragma once
// Camera pictures to what the capture window needs: a QImage for the preview and the frame
// buffer, and a description FFmpeg can compress.

#include <QImage>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/media/picture/Convert.h"
#include "platform/media/picture/Mjpeg.h"
#include "platform/vfw/Driver.h"

namespace vfw {

// The FFmpeg pixel format of a V4L2 fourcc; AV_PIX_FMT_NONE for JPEG and unknown codes.
AVPixelFormat PixelFormatToAv(std::uint32_t pixelFormat);
bool IsJpeg(std::uint32_t pixelFormat);

// Copies a picture whose rows are `bytesPerLine` apart (0: packed) into `out` with packed
// rows, with media::kPicturePadding bytes of room after them (so a conversion needs no copy).
// JPEG data is copied as it is. False when `size` is too small for the picture.
bool CopyTight(std::uint32_t pixelFormat, int width, int height, int bytesPerLine,
               const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);

// Converts frames to RGB images; keeps its converters between calls. One per thread.
class CameraConverter {
public:
    CameraConverter();
    ~CameraConverter();
    // The frame as an RGB32 image, scaled to `size` when it is given (cheaply, for display);
    // a null image when the frame cannot be decoded.
    QImage toImage(const Frame& frame, QSize size = {});
    // The same into *image, rewriting its pixels in place when it has that size and nothing
    // else shares it (a preview repainted each frame then maps no fresh memory); false when
    // the frame cannot be decoded (*image then untouched) or converted.
    bool toImage(const Frame& frame, QSize size, QImage* image);
    // The frame as a packed bottom-up 24-bit DIB at its own size, converted as stored frames
    // of a capture file are. False when it cannot be decoded.
    bool toDib(const Frame& frame, std::vector<std::uint8_t>* dib);
    // The frame as a picture FFmpeg can read (decoding JPEG, at 1/2^lowres of its size when
    // `lowres` is 1 to 3). False when it cannot.
    bool toPicture(const Frame& frame, media::PictureRef* picture, int lowres = 0);

private:
    // Copies the rows of `in` into here_ and points `in` at them (see toImage).
    bool copyHere(media::PictureRef* in);

    std::unique_ptr<media::MjpegDecoder> decoders_[4];  // by lowres
    media::FrameConverter converter_;
    // A raw frame without room after its data, copied with that room.
    std::vector<std::uint8_t> padded_;
    // The rows a reduced preview reads, copied onto this thread.
    std::vector<std::uint8_t> here_;
};

}  // namespace vfw
