#include "platform/mci/FramePump.h"

namespace mci {

Decoder::Decoder(std::unique_ptr<media::VideoReader> reader)
    : count_(reader->frameCount()),
      width_(reader->width()),
      height_(reader->height()),
      reader_(std::move(reader)) {}

bool Decoder::render(std::int64_t n, bool exact, QImage* image, std::int64_t* shown) {
    std::lock_guard lock(mutex_);
    std::int64_t number = n;
    const AVFrame* f = exact ? reader_->frame(n) : reader_->keyFrame(n, &number);
    if (!f) return false;
    QImage out(width_, height_, QImage::Format_RGB32);
    if (out.isNull() || !converter_.toRgb32(f, width_, height_, out.bits(), int(out.bytesPerLine())))
        return false;
    *image = std::move(out);
    *shown = number;
    return true;
}

FramePump::FramePump(Decoder* decoder, std::size_t capacity)
    : decoder_(decoder), capacity_(capacity) {}

FramePump::~FramePump() { stop(); }

void FramePump::start(std::uint64_t serial, std::int64_t from, std::int64_t to) {
    stop();
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }
    worker_ = std::thread(&FramePump::run, this, serial, from, to);
}

void FramePump::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
    std::lock_guard lock(mutex_);
    queue_.clear();
}

void FramePump::run(std::uint64_t serial, std::int64_t from, std::int64_t to) {
    for (std::int64_t n = from; n <= to; ++n) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || queue_.size() < capacity_; });
            if (stopping_) return;
        }
        PumpedFrame frame;
        frame.serial = serial;
        frame.number = n;
        std::int64_t shown = n;
        frame.failed = !decoder_->render(n, true, &frame.image, &shown);
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        const bool failed = frame.failed;
        queue_.push_back(std::move(frame));
        if (failed) return;
    }
}

bool FramePump::takeDue(std::uint64_t serial, std::int64_t due, PumpedFrame* out) {
    bool got = false;
    {
        std::lock_guard lock(mutex_);
        while (!queue_.empty()) {
            PumpedFrame& front = queue_.front();
            if (front.serial != serial) {
                queue_.pop_front();
                continue;
            }
            // A failure is reported on its own, after the good frames before it.
            if (front.failed && got) break;
            if (!front.failed && front.number > due) break;
            *out = std::move(front);
            queue_.pop_front();
            got = true;
            if (out->failed) break;
        }
    }
    if (got) changed_.notify_all();
    return got;
}

}  // namespace mci
