#include "platform/mci/FramePump.h"

#include <algorithm>
#include <cstdlib>

namespace mci {

namespace {

// Kept spare buffers: a seek, a frame on screen and a play's queue.
constexpr std::size_t kSpareImages = 8;

struct Loan {
    std::shared_ptr<ImagePool> pool;
    std::uint8_t* data;
};

}  // namespace

ImagePool::ImagePool(int width, int height)
    : width_(width), height_(height), stride_(qsizetype(width) * 4) {}

ImagePool::~ImagePool() {
    for (std::uint8_t* p : free_) std::free(p);
}

QImage ImagePool::take() {
    std::uint8_t* data = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (!free_.empty()) {
            data = free_.back();
            free_.pop_back();
        }
    }
    if (!data) data = static_cast<std::uint8_t*>(std::malloc(std::size_t(stride_) * height_));
    if (!data) return QImage();
    auto* loan = new Loan{shared_from_this(), data};
    return QImage(data, width_, height_, stride_, QImage::Format_RGB32, &ImagePool::giveBack, loan);
}

void ImagePool::giveBack(void* info) {
    std::unique_ptr<Loan> loan(static_cast<Loan*>(info));
    ImagePool& pool = *loan->pool;
    {
        std::lock_guard lock(pool.mutex_);
        if (pool.free_.size() < kSpareImages) {
            pool.free_.push_back(loan->data);
            return;
        }
    }
    std::free(loan->data);
}

Decoder::Decoder(std::unique_ptr<media::VideoReader> reader)
    : count_(reader->frameCount()),
      width_(reader->width()),
      height_(reader->height()),
      reader_(std::move(reader)) {}

void Decoder::setShownSize(int width, int height) {
    const auto w = std::uint64_t(std::clamp(width, 0, width_));
    const auto h = std::uint64_t(std::clamp(height, 0, height_));
    shown_.store(w && h ? w << 32 | h : 0);
}

bool Decoder::render(std::int64_t n, QImage* image, const std::function<bool()>& cancelled,
                     bool playing) {
    reader_->setPlaying(playing);
    reader_->setCancel(cancelled);
    const AVFrame* f = reader_->frame(n);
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

FramePump::FramePump(Decoder* decoder, std::function<void()> seekDone, std::size_t capacity)
    : decoder_(decoder),
      seekDone_(std::move(seekDone)),
      capacity_(capacity),
      worker_(&FramePump::run, this) {}

FramePump::~FramePump() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    latest_.store(0);  // cancels a decode in progress
    changed_.notify_all();
    worker_.join();
}

void FramePump::post(const Job& job) {
    {
        std::lock_guard lock(mutex_);
        pending_ = job;
        latest_.store(job.serial);
        // Frames of earlier jobs are never shown: drop them now, which also frees the worker.
        std::erase_if(queue_, [&](const PumpedFrame& f) { return f.serial != job.serial; });
    }
    changed_.notify_all();
}

void FramePump::seek(std::uint64_t serial, std::int64_t n) {
    post(Job{Job::Kind::Seek, serial, n, n});
}

void FramePump::play(std::uint64_t serial, std::int64_t from, std::int64_t to) {
    due_.store(from);
    post(Job{Job::Kind::Play, serial, from, to});
}

void FramePump::halt(std::uint64_t serial) { post(Job{Job::Kind::Halt, serial, 0, 0}); }

void FramePump::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || pending_.has_value(); });
            if (stopping_) return;
            job = *pending_;
            pending_.reset();
        }
        if (job.kind == Job::Kind::Play) {
            runPlay(job);
        } else if (job.kind == Job::Kind::Seek) {
            PumpedFrame frame;
            frame.serial = job.serial;
            frame.number = job.from;
            frame.failed = !decoder_->render(job.from, &frame.image,
                                             [&] { return superseded(job.serial); });
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            if (superseded(job.serial)) continue;
            queue_.push_back(std::move(frame));
        } else {
            continue;
        }
        if (job.kind == Job::Kind::Seek && seekDone_) seekDone_();
    }
}

void FramePump::runPlay(const Job& job) {
    const auto cancelled = [&] { return superseded(job.serial); };
    for (std::int64_t n = job.from; n <= job.to; ++n) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] {
                return stopping_ || pending_.has_value() || queue_.size() < capacity_;
            });
            if (stopping_ || pending_.has_value()) return;
        }
        n = std::clamp(due_.load(), n, job.to);
        PumpedFrame frame;
        frame.serial = job.serial;
        frame.number = n;
        frame.failed = !decoder_->render(n, &frame.image, cancelled, true);
        std::lock_guard lock(mutex_);
        if (stopping_ || superseded(job.serial)) return;
        const bool failed = frame.failed;
        queue_.push_back(std::move(frame));
        if (failed) return;
    }
}

bool FramePump::has(std::uint64_t serial) {
    std::lock_guard lock(mutex_);
    return std::any_of(queue_.begin(), queue_.end(),
                       [&](const PumpedFrame& f) { return f.serial == serial; });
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
