#include "platform/vfw/CaptureEngine.h"

#include <QLoggingCategory>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/media/AviWriter.h"
#include "platform/media/Mjpeg.h"
#include "platform/vfw/FrameConvert.h"
#include "platform/vfw/Vfw.h"

Q_LOGGING_CATEGORY(lcEngine, "vistrel.vfw.engine")

namespace vfw {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPollMs = 100;                    // how long the worker waits before looking at stop_
constexpr auto kFirstFrameTimeout = std::chrono::seconds(5);  // cameras are slow to start
constexpr auto kFrameTimeout = std::chrono::seconds(2);

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
    char buf[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

bool DiskFull(int e) { return e == ENOSPC || e == EFBIG || e == EDQUOT; }

}  // namespace

CaptureEngine::CaptureEngine(Driver* driver, Post post) : driver_(driver), post_(std::move(post)) {}

CaptureEngine::~CaptureEngine() { Stop(); }

void CaptureEngine::StartPreview() {
    Stop();
    stop_ = false;
    worker_ = std::thread([this] { RunPreview(); });
}

std::uint64_t CaptureEngine::StartCapture(const CaptureSettings& settings) {
    Stop();
    stop_ = false;
    capturing_ = true;
    const std::uint64_t capture = ++captures_;
    worker_ = std::thread([this, settings, capture] { RunCapture(settings, capture); });
    return capture;
}

void CaptureEngine::Stop() {
    {
        std::lock_guard lock(ackMutex_);
        stop_ = true;
    }
    ackCv_.notify_all();
    if (worker_.joinable()) worker_.join();
    capturing_ = false;
}

std::shared_ptr<const Frame> CaptureEngine::Latest(std::uint64_t* serial) const {
    std::lock_guard lock(latestMutex_);
    if (serial) *serial = latestSerial_;
    return latest_;
}

void CaptureEngine::Release(std::shared_ptr<const Frame>& frame) const {
    std::lock_guard lock(latestMutex_);
    frame.reset();
}

void CaptureEngine::Acknowledge() {
    {
        std::lock_guard lock(ackMutex_);
        ++reportsDelivered_;
    }
    ackCv_.notify_all();
}

void CaptureEngine::Publish(std::shared_ptr<Frame>& frame) {
    bool reuse;
    {
        std::lock_guard lock(latestMutex_);
        latest_.swap(frame);
        ++latestSerial_;
        // Readers hand frames back under this lock (Release), so a count of one seen here
        // means every reader is done with it: no allocation per frame in the steady state.
        reuse = frame && frame.use_count() == 1;
    }
    if (!reuse) frame = std::make_shared<Frame>();
}

bool CaptureEngine::WaitForDelivery(std::chrono::microseconds limit) {
    std::unique_lock lock(ackMutex_);
    auto done = [this] { return stop_ || reportsDelivered_ >= reportsPosted_; };
    if (limit.count() <= 0) {
        ackCv_.wait(lock, done);
        return true;
    }
    return ackCv_.wait_for(lock, limit, done);
}

void CaptureEngine::RunPreview() {
    // A camera that does not start only leaves the preview blank: the status line keeps what
    // it said last (often why a capture ended).
    if (const int e = driver_->Start(15.0)) {
        qCWarning(lcEngine) << "preview: the camera did not start:" << std::strerror(e);
        return;
    }
    auto frame = std::make_shared<Frame>();
    while (!stop_) {
        std::uint32_t dropped = 0;
        const int e = driver_->NextFrame(*frame, kPollMs, &dropped);
        if (e == 0) {
            Publish(frame);
        } else if (e != ETIMEDOUT && e != EAGAIN) {
            qCWarning(lcEngine) << "preview: camera lost:" << std::strerror(e);
            post_({IDS_CAP_STOPPED_CAMERA, "Preview stopped: camera lost", false, false});
            break;
        }
    }
    driver_->Stop();
}

void CaptureEngine::RunCapture(CaptureSettings s, std::uint64_t capture) {
    auto finish = [this, capture](int id, std::string text) {
        capturing_ = false;
        post_({id, std::move(text), false, true, capture});
    };
    const VideoFormat format = driver_->Format();
    media::AviWriterOptions options;
    options.width = format.width;
    options.height = format.height;
    options.rate = 15;
    options.scale = 1;
    if (std::abs(s.fps - 15.0) > 0.01) {  // keep other rates exact to a thousandth
        options.rate = std::uint32_t(std::lround(s.fps * 1000));
        options.scale = 1000;
    }
    options.riffLimit = s.riffLimit;
    int error = 0;
    auto writer = media::AviWriter::Create(s.path, options, &error);
    if (!writer) {
        finish(IDS_CAP_FAILED, Format("Capture failed: cannot create %s (%s)", s.path.c_str(), std::strerror(error)));
        return;
    }
    if (const int e = driver_->Start(s.fps)) {
        writer->Finish();
        finish(IDS_CAP_FAILED, Format("Capture failed: the camera did not start (%s)", std::strerror(e)));
        return;
    }
    post_({IDS_CAP_BEGIN, Format("Capture start: %s, %dx%d at %.3g fps", s.path.c_str(), format.width, format.height, s.fps), false, false, capture});

    std::unique_ptr<media::MjpegEncoder> encoder;
    FrameConverter converter;
    const double periodUs = 1e6 / s.fps;
    const bool live = driver_->Live();
    auto frame = std::make_shared<Frame>();
    std::uint32_t written = 0, delivered = 0;  // delivered: frames the camera gave
    std::int64_t firstUs = 0, lastUs = 0, lastSlot = -1;
    std::uint32_t firstSequence = 0, lastSequence = 0;
    // Dropped frames are the 1/fps slots in which the camera made a frame (delivered, or lost
    // to a full queue or a damaged buffer) that the file does not hold. Counting slots, not
    // camera frames, keeps a frame that decimation would have skipped anyway from counting.
    std::int64_t lastCoveredSlot = -1;
    std::uint32_t coveredSlots = 0;
    auto slotOf = [&](std::int64_t stampUs) {
        return std::int64_t(std::floor(double(stampUs - firstUs) / periodUs + 0.25));
    };
    auto cover = [&](std::int64_t slot) {
        if (slot > lastCoveredSlot) {
            lastCoveredSlot = slot;
            ++coveredSlots;
        }
    };
    auto lastFrameAt = Clock::now();
    int endId = IDS_CAP_END;
    std::string endText;

    auto dropped = [&] { return coveredSlots > written ? coveredSlots - written : 0u; };
    auto seconds = [&] { return delivered ? double(lastUs - firstUs) / 1e6 + periodUs / 1e6 : 0.0; };
    auto summary = [&] {
        const double span = delivered > 1 ? double(lastUs - firstUs) / 1e6 : 0;
        std::string text = Format("%u frames (%u dropped) in %.2f s", written, dropped(), seconds());
        if (span > 0) text += Format("; camera delivered %.1f fps", double(lastSequence - firstSequence) / span);
        return text;
    };

    while (!stop_) {
        std::uint32_t damaged = 0;  // shows again as a gap in the sequence numbers
        const int e = driver_->NextFrame(*frame, kPollMs, &damaged);
        if (e == ETIMEDOUT || e == EAGAIN) {
            if (Clock::now() - lastFrameAt > (delivered ? kFrameTimeout : kFirstFrameTimeout)) {
                endId = IDS_CAP_STOPPED_CAMERA;
                endText = "Capture stopped: no picture from the camera for 2 s after ";
                break;
            }
            continue;
        }
        if (e != 0) {
            qCWarning(lcEngine) << "capture: camera lost:" << std::strerror(e);
            endId = IDS_CAP_STOPPED_CAMERA;
            endText = "Capture stopped: camera lost after ";
            break;
        }
        lastFrameAt = Clock::now();
        if (delivered == 0) {
            firstUs = frame->timestampUs;
            firstSequence = frame->sequence;
        } else if (frame->sequence > lastSequence + 1) {
            // Frames the camera made but we never got: they lie evenly between their neighbours.
            const std::int64_t from = slotOf(lastUs), to = slotOf(frame->timestampUs);
            const std::uint32_t lost = frame->sequence - lastSequence - 1;
            if (lost >= to - from) {
                for (std::int64_t slot = from + 1; slot < to; ++slot) cover(slot);
            } else {
                for (std::uint32_t i = 1; i <= lost; ++i)
                    cover(slotOf(lastUs + (frame->timestampUs - lastUs) * std::int64_t(i) / (lost + 1)));
            }
        }
        lastSequence = frame->sequence;
        lastUs = frame->timestampUs;
        ++delivered;
        // Decimation by the camera's clock: each slot of 1/fps keeps the first frame in it. A
        // camera slower than the rate leaves slots empty; those frames never existed.
        const std::int64_t slot = slotOf(frame->timestampUs);
        if (slot <= lastSlot) {
            Publish(frame);
            continue;
        }
        lastSlot = slot;
        if (s.timeLimitSeconds > 0 && double(frame->timestampUs - firstUs) / 1e6 >= s.timeLimitSeconds) break;
        // The report of the previous frame must be delivered first (see the header). A live
        // camera waits at most a second: meanwhile its queued buffers fill, and what it cannot
        // keep shows as a gap in its sequence numbers and is counted as dropped; the frame held
        // keeps the camera's timestamp. So a briefly busy GUI costs no frame.
        const auto grace = live ? std::chrono::microseconds(1000000) : std::chrono::microseconds(0);
        if (!WaitForDelivery(grace)) {
            cover(slot);
            Publish(frame);
            continue;
        }
        if (stop_) break;
        cover(slot);

        const std::vector<std::uint8_t>* bytes = &frame->data;
        if (!IsJpeg(frame->pixelFormat)) {
            media::PictureRef picture;
            if (!encoder) encoder = media::MjpegEncoder::Create(frame->width, frame->height, s.qscale);
            if (!encoder || frame->width != format.width || frame->height != format.height ||
                !converter.ToPicture(*frame, &picture)) {
                Publish(frame);
                continue;
            }
            bytes = &encoder->Encode(picture);
            if (bytes->empty()) {
                Publish(frame);
                continue;
            }
        }
        if (const int w = writer->WriteFrame(bytes->data(), bytes->size())) {
            qCWarning(lcEngine) << "capture: write failed:" << std::strerror(w);
            endId = IDS_CAP_STOPPED_DISK;
            endText = DiskFull(w) ? "Capture stopped: disk full after "
                                  : Format("Capture stopped: write error (%s) after ", std::strerror(w));
            break;
        }
        ++written;
        {
            std::lock_guard lock(ackMutex_);
            ++reportsPosted_;
        }
        post_({IDS_CAP_STAT_VIDEOCURRENT,
               Format("%u frames captured (%u dropped) %.2f s", written, dropped(), seconds()), true, false, capture});
        Publish(frame);
    }
    driver_->Stop();
    const int finishError = writer->Finish();
    if (finishError && endId == IDS_CAP_END) {
        endId = IDS_CAP_STOPPED_DISK;
        endText = DiskFull(finishError) ? "Capture stopped: disk full after "
                                        : Format("Capture stopped: write error (%s) after ", std::strerror(finishError));
    }
    written = writer->FrameCount();
    finish(endId, endId == IDS_CAP_END ? "Capture done: " + summary() : endText + summary());
}

}  // namespace vfw
