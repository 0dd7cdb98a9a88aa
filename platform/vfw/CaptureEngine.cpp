#include "platform/vfw/CaptureEngine.h"

#include <QLoggingCategory>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/base/Log.h"
#include "platform/media/picture/Jpeg.h"
#include "platform/vfw/CaptureFile.h"
#include "platform/vfw/FrameConvert.h"
#include "platform/vfw/FrameSlots.h"

VISTREL_LOGGING_CATEGORY(lcEngine, "vistrel.vfw.engine")

namespace vfw {
namespace {

using Clock = std::chrono::steady_clock;
using Fill = FrameSlots::Fill;

constexpr int kPollMs = 100;  // how long the worker waits before looking at stop_
constexpr auto kFirstFrameTimeout = std::chrono::seconds(5);  // cameras are slow to start
constexpr auto kFrameTimeout = std::chrono::seconds(2);
constexpr auto kPreviewSilence = std::chrono::seconds(5);
constexpr std::size_t kMaxPending = 15;  // slots queued while the GUI is busy: a second
constexpr int kPendingPollMs = 5;        // how often queued slots look for their turn

// The camera's clock: V4L2 stamps and the test pattern both use the monotonic clock.
std::int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
        .count();
}

double SecondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// An event of the preview, which belongs to no capture.
CaptureEvent PreviewEvent(CaptureEventKind kind, int error = 0, double waitedSeconds = 0) {
    CaptureEvent e;
    e.kind = kind;
    e.error = error;
    e.waitedSeconds = waitedSeconds;
    return e;
}

}  // namespace

// One capture, from the temporary file to the final event.
class CaptureEngine::Capture {
public:
    Capture(CaptureEngine& engine, CaptureSettings settings, std::uint64_t id)
        : engine_(engine),
          driver_(*engine.driver_),
          settings_(std::move(settings)),
          id_(id),
          slots_(settings_.fps),
          live_(driver_.live()),
          maxFrames_(settings_.timeLimitSeconds > 0
                         ? std::uint32_t(std::lround(settings_.timeLimitSeconds * settings_.fps))
                         : 0) {}

    void run() {
        if (!begin()) return;
        while (!engine_.stop_ && turn()) {
        }
        // Frames taken before the camera went away still belong in the file; after an abort
        // or the time limit they do not.
        if (endKind_ == CaptureEventKind::CameraLost || endKind_ == CaptureEventKind::CameraSilent)
            flush(true);
        end();
    }

private:
    CaptureEvent makeEvent(CaptureEventKind kind, int error = 0) const {
        CaptureEvent e;
        e.kind = kind;
        e.capture = id_;
        e.error = error;
        e.path = settings_.path;
        e.width = format_.width;
        e.height = format_.height;
        e.fps = settings_.fps;
        e.written = slots_.written();
        e.dropped = slots_.dropped();
        e.repeated = slots_.repeated();
        e.seconds = slots_.seconds();
        e.cameraFps = slots_.cameraFps();
        e.pictureUs = slots_.picture().stampUs;
        e.pictureSequence = slots_.picture().sequence;
        e.repeat = slots_.repeat();
        return e;
    }
    void post(CaptureEvent e) { engine_.post_(std::move(e)); }

    // The file, the camera and its first usable frame; the file replaces the target only then.
    // False (with the final event posted) when the capture cannot start.
    bool begin() {
        format_ = driver_.format();
        media::AviWriterOptions options;
        options.width = format_.width;
        options.height = format_.height;
        if (std::abs(settings_.fps - 15.0) > 0.01) {  // keep other rates exact to a thousandth
            options.rate = std::uint32_t(std::lround(settings_.fps * 1000));
            options.scale = 1000;
        }
        options.riffLimit = settings_.riffLimit;
        if (const int e = file_.create(settings_.path, options, settings_.qscale)) {
            CaptureEvent event = makeEvent(CaptureEventKind::CreateFailed, e);
            event.holder = file_.holder();
            post(std::move(event));
            return false;
        }
        if (const int e = driver_.start(settings_.fps)) {
            file_.finish();
            post(makeEvent(CaptureEventKind::CameraFailed, e));
            return false;
        }
        const auto start = Clock::now();
        for (;;) {
            if (engine_.stop_) return fail(CaptureEventKind::Done);
            std::uint32_t damaged = 0;
            const int e = driver_.nextFrame(*frame_, kPollMs, &damaged);
            for (std::uint32_t i = 0; i < damaged; ++i) slots_.refuse();
            if (e == 0 && accept(*frame_) && file_.prepare(*frame_)) break;
            if (e == 0) {
                slots_.refuse();
            } else if (e != ETIMEDOUT && e != EAGAIN) {
                return fail(CaptureEventKind::CameraLost, e);
            }
            if (Clock::now() - start > kFirstFrameTimeout) {
                CaptureEvent event = makeEvent(CaptureEventKind::NoFirstFrame);
                event.waitedSeconds = SecondsSince(start);
                driver_.stop();
                file_.finish();
                post(std::move(event));
                return false;
            }
        }
        if (const int e = file_.commit()) return fail(CaptureEventKind::CreateFailed, e);
        post(makeEvent(CaptureEventKind::Started));
        lastFrameAt_ = Clock::now();
        const std::vector<Fill> fills = slots_.arrive(frame_->timestampUs, frame_->sequence);
        engine_.publish(frame_);  // before its report, which the preview shows it on
        const bool going = write(fills);
        if (!going) end();
        return going;
    }

    bool fail(CaptureEventKind kind, int error = 0) {
        driver_.stop();
        file_.finish();
        post(makeEvent(kind, error));
        return false;
    }

    // One frame from the camera, or a wait for it. False when the capture ends.
    bool turn() {
        if (maxFrames_ && slots_.written() >= maxFrames_) return false;
        if (!flush(false)) return false;
        int timeout = pending_.empty() ? kPollMs : kPendingPollMs;
        if (live_) {
            const std::int64_t due = slots_.overdueAtUs() - NowUs();
            timeout = int(std::clamp<std::int64_t>((due + 999) / 1000, 0, timeout));
        }
        std::uint32_t damaged = 0;
        const int e = driver_.nextFrame(*frame_, timeout, &damaged);
        if (e == ETIMEDOUT || e == EAGAIN) {
            // A live camera slower than the rate: its slots are filled as they fall due, so the
            // capture lasts as long as its frames say.
            if (live_ && !write(std::vector<Fill>(slots_.overdue(NowUs())))) return false;
            if (Clock::now() - lastFrameAt_ > kFrameTimeout)
                return end(CaptureEventKind::CameraSilent);
            return true;
        }
        if (e != 0) {
            qCWarning(lcEngine) << "capture: camera lost:" << std::strerror(e);
            return end(CaptureEventKind::CameraLost, e);
        }
        if (!accept(*frame_)) {
            slots_.refuse();
            return true;
        }
        lastFrameAt_ = Clock::now();
        std::vector<Fill> fills = slots_.arrive(frame_->timestampUs, frame_->sequence);
        // A raw frame is compressed only when it fills a slot; one that cannot be leaves its
        // slot to a repeat, counted as dropped.
        if (!fills.empty() && !file_.prepare(*frame_)) {
            fills.back() = Fill::Drop;
            slots_.unusable();
        }
        // The preview shows what the file gets: a camera faster than the capture rate brings
        // no picture between two slots worth converting and painting. The frame is published
        // before its report goes out, as the preview shows it when the report comes.
        if (std::find(fills.begin(), fills.end(), Fill::Camera) != fills.end())
            engine_.publish(frame_);
        return write(fills);
    }

    // Queues fills and writes what may be written now.
    bool write(const std::vector<Fill>& fills) {
        pending_.insert(pending_.end(), fills.begin(), fills.end());
        return flush(false);
    }

    // Writes queued fills in order, each after the event of the one before has been delivered:
    // as far as deliveries allow, and waiting for them when `wait` or when more than a second
    // of slots is queued. False when the capture ends.
    bool flush(bool wait) {
        while (!pending_.empty()) {
            if (maxFrames_ && slots_.written() >= maxFrames_) return false;
            if (!engine_.delivered() && !wait && pending_.size() <= kMaxPending) return true;
            if (!engine_.waitForDelivery()) return false;
            const Fill fill = pending_.front();
            pending_.pop_front();
            const int e = fill == Fill::Camera ? file_.writePrepared() : file_.writeRepeat();
            if (e != 0) {
                qCWarning(lcEngine) << "capture: write failed:" << std::strerror(e);
                return end(CaptureEventKind::WriteFailed, e);
            }
            slots_.filled(fill);
            engine_.posted();
            post(makeEvent(CaptureEventKind::Frame));
        }
        return true;
    }

    // Notes why the capture ends; the loop then stops. Always false.
    bool end(CaptureEventKind kind, int error = 0) {
        if (endKind_ == CaptureEventKind::Done) endKind_ = kind, endError_ = error;
        return false;
    }

    void end() {
        driver_.stop();
        const int e = file_.finish();
        if (e != 0 && endKind_ == CaptureEventKind::Done)
            endKind_ = CaptureEventKind::WriteFailed, endError_ = e;
        post(makeEvent(endKind_, endError_));
    }

    CaptureEngine& engine_;
    Driver& driver_;
    const CaptureSettings settings_;
    const std::uint64_t id_;
    VideoFormat format_;
    CaptureFile file_;
    FrameSlots slots_;
    std::shared_ptr<Frame> frame_ = std::make_shared<Frame>();
    std::deque<Fill> pending_;  // slots decided but not yet written
    const bool live_;
    const std::uint32_t maxFrames_;  // the time limit in frames; 0: none
    Clock::time_point lastFrameAt_;
    CaptureEventKind endKind_ = CaptureEventKind::Done;
    int endError_ = 0;
};

CaptureEngine::CaptureEngine(Driver* driver, Post post) : driver_(driver), post_(std::move(post)) {}

CaptureEngine::~CaptureEngine() {
    stop();
}

void CaptureEngine::startPreview(double fps) {
    stop();
    stop_ = false;
    worker_ = std::thread([this, fps] { runPreview(fps); });
}

std::uint64_t CaptureEngine::startCapture(const CaptureSettings& settings) {
    stop();
    stop_ = false;
    const std::uint64_t capture = ++captures_;
    worker_ = std::thread([this, settings, capture] { runCapture(settings, capture); });
    return capture;
}

void CaptureEngine::stop() {
    {
        std::lock_guard lock(ackMutex_);
        stop_ = true;
    }
    ackCv_.notify_all();
    if (worker_.joinable()) worker_.join();
}

std::shared_ptr<const Frame> CaptureEngine::latest(std::uint64_t* serial) const {
    std::lock_guard lock(latestMutex_);
    if (serial) *serial = latestSerial_;
    return latest_;
}

std::shared_ptr<const Frame> CaptureEngine::fresh(std::chrono::milliseconds maxAge,
                                                  std::chrono::milliseconds timeout) const {
    std::unique_lock lock(latestMutex_);
    if (latest_ && Clock::now() - latestAt_ <= maxAge) return latest_;
    const std::uint64_t after = latestSerial_;
    if (!latestCv_.wait_for(lock, timeout, [&] { return latest_ && latestSerial_ > after; }))
        return nullptr;
    return latest_;
}

std::shared_ptr<const Frame> CaptureEngine::grabOne(std::chrono::milliseconds timeout) {
    if (worker_.joinable() || driver_->start(15.0) != 0) return nullptr;
    auto frame = std::make_shared<Frame>();
    const auto deadline = Clock::now() + timeout;
    bool got = false;
    while (!got && Clock::now() < deadline) {
        const int e = driver_->nextFrame(*frame, kPollMs, nullptr);
        if (e == 0)
            got = accept(*frame);
        else if (e != ETIMEDOUT && e != EAGAIN)
            break;
    }
    driver_->stop();
    return got ? frame : nullptr;
}

void CaptureEngine::release(std::shared_ptr<const Frame>& frame) const {
    std::lock_guard lock(latestMutex_);
    frame.reset();
}

void CaptureEngine::acknowledge() {
    {
        std::lock_guard lock(ackMutex_);
        ++eventsDelivered_;
    }
    ackCv_.notify_all();
}

void CaptureEngine::posted() {
    std::lock_guard lock(ackMutex_);
    ++eventsPosted_;
}

bool CaptureEngine::accept(Frame& frame) {
    if (!IsJpeg(frame.pixelFormat)) return !frame.data.empty();
    // Bytes after the end marker (a camera's padding, a stale buffer's tail) are not picture.
    int width = 0, height = 0;
    const std::size_t length =
        media::JpegLength(frame.data.data(), frame.data.size(), &width, &height);
    if (length == 0) return false;
    // A picture larger than the size agreed with the camera (rounded up to whole 16 x 16
    // blocks) is not the camera's: damaged on the way, and its decode would take memory that
    // no frame of this camera needs.
    const auto blocks = [](int n) { return (n + 15) / 16 * 16; };
    if (width > blocks(frame.width) || height > blocks(frame.height)) return false;
    frame.data.resize(length);
    return true;
}

void CaptureEngine::publish(std::shared_ptr<Frame>& frame) {
    bool reuse;
    {
        std::lock_guard lock(latestMutex_);
        latest_.swap(frame);
        ++latestSerial_;
        latestAt_ = Clock::now();
        // Readers hand frames back under this lock (Release), so a count of one seen here
        // means every reader is done with it: no allocation per frame in the steady state.
        reuse = frame && frame.use_count() == 1;
    }
    latestCv_.notify_all();
    if (!reuse) frame = std::make_shared<Frame>();
}

bool CaptureEngine::delivered() {
    std::lock_guard lock(ackMutex_);
    return eventsDelivered_ >= eventsPosted_;
}

bool CaptureEngine::waitForDelivery() {
    std::unique_lock lock(ackMutex_);
    ackCv_.wait(lock, [this] { return stop_ || eventsDelivered_ >= eventsPosted_; });
    return !stop_;
}

void CaptureEngine::runPreview(double fps) {
    if (const int e = driver_->start(fps)) {
        qCWarning(lcEngine) << "preview: the camera did not start:" << std::strerror(e);
        post_(PreviewEvent(CaptureEventKind::CameraFailed, e));
        return;
    }
    auto frame = std::make_shared<Frame>();
    auto lastFrameAt = Clock::now();
    bool silent = false;
    while (!stop_) {
        const int e = driver_->nextFrame(*frame, kPollMs, nullptr);
        if (e == 0 && accept(*frame)) {
            publish(frame);
            lastFrameAt = Clock::now();
            if (silent) {
                silent = false;
                post_(PreviewEvent(CaptureEventKind::CameraBack));
            }
            continue;
        }
        if (e == 0 || e == ETIMEDOUT || e == EAGAIN) {
            if (!silent && Clock::now() - lastFrameAt > kPreviewSilence) {
                // A camera that opens but never streams: say so rather than show a black panel.
                silent = true;
                post_(PreviewEvent(CaptureEventKind::CameraSilent, 0, SecondsSince(lastFrameAt)));
            }
            continue;
        }
        qCWarning(lcEngine) << "preview: camera lost:" << std::strerror(e);
        post_(PreviewEvent(CaptureEventKind::CameraLost, e));
        break;
    }
    driver_->stop();
}

void CaptureEngine::runCapture(CaptureSettings settings, std::uint64_t capture) {
    Capture(*this, std::move(settings), capture).run();
}

}  // namespace vfw
