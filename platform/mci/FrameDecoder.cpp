/*
 * Turns a frame number into a 32-bit image: the reader decodes, then the converter scales straight
 * into a pooled image. The shown size arrives through one atomic, which render reads once per
 * frame.
 */
#include "platform/mci/FrameDecoder.h"

#include <algorithm>

namespace mci {

FrameDecoder::FrameDecoder(std::unique_ptr<media::VideoReader> reader)
    : count_(reader->frameCount()),
      width_(reader->width()),
      height_(reader->height()),
      reader_(std::move(reader)) {}

void FrameDecoder::setShownSize(int width, int height) {
    const auto w = std::uint64_t(std::clamp(width, 0, width_));
    const auto h = std::uint64_t(std::clamp(height, 0, height_));
    // Both sides travel in one value, so render cannot pair an old width with a new height. If
    // either side is 0, the whole value is 0.
    shown_.store(w && h ? w << 32 | h : 0);
}

bool FrameDecoder::render(std::int64_t n, QImage* image, const std::function<bool()>& cancelled,
                          bool playing) {
    reader_->setPlaying(playing);
    reader_->setCancel(cancelled);
    const AVFrame* f = reader_->frame(n);
    // The callback may refer to the caller's locals, so it must not stay in the reader.
    reader_->setCancel(nullptr);
    if (!f) return false;
    const std::uint64_t shown = shown_.load();
    const int w = shown ? int(shown >> 32) : width_;
    const int h = shown ? int(shown & 0xffffffffu) : height_;
    // Images of the old size still on screen keep their pool alive until they go.
    if (!pool_ || pool_->width() != w || pool_->height() != h)
        pool_ = std::make_shared<ImagePool>(w, h);
    QImage out = pool_->take();
    if (out.isNull() || !converter_.toRgb32(f, w, h, out.bits(), int(out.bytesPerLine())))
        return false;
    *image = std::move(out);
    return true;
}

}  // namespace mci
