#pragma once

#include <QImage>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/mci/ImagePool.h"
#include "platform/media/avi/VideoReader.h"
#include "platform/media/picture/Convert.h"

namespace mci {

// The device's decoder; used by the worker thread only once the worker runs.
class FrameDecoder {
public:
    explicit FrameDecoder(std::unique_ptr<media::VideoReader> reader);
    std::int64_t frameCount() const { return count_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // The size the picture is shown at, in device pixels; any thread. Frames are converted
    // straight to it (never larger than the frame), so a large video costs a small picture's
    // conversion and the window draws it without scaling. 0 x 0: the frame's own size.
    void setShownSize(int width, int height);
    // Frame n, exact, as a 32-bit image at the shown size. False when it cannot be decoded or
    // `cancelled` said so between two packets. `playing`: asked by a play going forward, which
    // keeps fewer pictures for turning back than a seek does.
    bool render(std::int64_t n, QImage* image, const std::function<bool()>& cancelled,
                bool playing = false);

private:
    const std::int64_t count_;
    const int width_;
    const int height_;
    std::atomic<std::uint64_t> shown_{0};  // width << 32 | height
    std::unique_ptr<media::VideoReader> reader_;
    media::FrameConverter converter_;
    std::shared_ptr<ImagePool> pool_;  // of the size last rendered
};

}  // namespace mci
