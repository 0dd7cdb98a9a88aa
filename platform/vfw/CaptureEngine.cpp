#include "platform/vfw/CaptureEngine.h"

#include <QLoggingCategory>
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
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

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
        : engine_(engine), driver_(*engine.driver_), settings_(std::move(settings)), id_(id),
          slots_(settings_.fps), live_(driver_.Live()),
          maxFrames_(settings_.timeLimitSeconds > 0 ? std::uint32_t(std::lround(settings_.timeLimitSeconds * settings_.fps)) : 0) {}

    void Run() {
        if (!Begin()) return;
        while (!engine_.stop_ && Turn()) {
        }
        // Frames taken before the camera went away still belong in the file; after an abort
        // or the time limit they do not.
        if (endKind_ == CaptureEventKind::CameraLost || endKind_ == CaptureEventKind::CameraSilent) Flush(true);
        End();
    }

private:
    CaptureEvent Event(CaptureEventKind kind, int error = 0) const {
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
        return e;
    }
    void Post(CaptureEvent e) { engine_.post_(std::move(e)); }

    // The file, the camera and its first usable frame; the file replaces the target only then.
    // False (with the final event posted) when the capture cannot start.
    bool Begin() {
        format_ = driver_.Format();
        media::AviWriterOptions options;
        options.width = format_.width;
        options.height = format_.height;
        if (std::abs(settings_.fps - 15.0) > 0.01) {  // keep other rates exact to a thousandth
            options.rate = std::uint32_t(std::lround(settings_.fps * 1000));
            options.scale = 1000;
        }
        options.riffLimit = settings_.riffLimit;
        if (const int e = file_.Create(settings_.path, options, settings_.qscale)) {
            Post(Event(CaptureEventKind::CreateFailed, e));
            return false;
        }
        if (const int e = driver_.Start(settings_.fps)) {
            file_.Finish();
            Post(Event(CaptureEventKind::CameraFailed, e));
            return false;
        }
        const auto start = Clock::now();
        for (;;) {
            if (engine_.stop_) return Fail(CaptureEventKind::Done);
            std::uint32_t damaged = 0;
            const int e = driver_.NextFrame(*frame_, kPollMs, &damaged);
            for (std::uint32_t i = 0; i < damaged; ++i) slots_.Refuse();
            if (e == 0 && Accept(*frame_) && file_.Prepare(*frame_)) break;
            if (e == 0) {
                slots_.Refuse();
            } else if (e != ETIMEDOUT && e != EAGAIN) {
                return Fail(CaptureEventKind::CameraLost, e);
            }
            if (Clock::now() - start > kFirstFrameTimeout) {
                CaptureEvent event = Event(CaptureEventKind::NoFirstFrame);
                event.waitedSeconds = SecondsSince(start);
                driver_.Stop();
                file_.Finish();
                Post(std::move(event));
                return false;
            }
        }
        if (const int e = file_.Commit()) return Fail(CaptureEventKind::CreateFailed, e);
        Post(Event(CaptureEventKind::Started));
        lastFrameAt_ = Clock::now();
        const std::vector<Fill> fills = slots_.Arrive(frame_->timestampUs, frame_->sequence);
        const bool going = Write(fills);
        engine_.Publish(frame_);
        if (!going) End();
        return going;
    }

    bool Fail(CaptureEventKind kind, int error = 0) {
        driver_.Stop();
        file_.Finish();
        Post(Event(kind, error));
        return false;
    }

    // One frame from the camera, or a wait for it. False when the capture ends.
    bool Turn() {
        if (maxFrames_ && slots_.written() >= maxFrames_) return false;
        if (!Flush(false)) return false;
        int timeout = pending_.empty() ? kPollMs : kPendingPollMs;
        if (live_) {
            const std::int64_t due = slots_.OverdueAtUs() - NowUs();
            timeout = int(std::clamp<std::int64_t>((due + 999) / 1000, 0, timeout));
        }
        std::uint32_t damaged = 0;
        const int e = driver_.NextFrame(*frame_, timeout, &damaged);
        if (e == ETIMEDOUT || e == EAGAIN) {
            // A live camera slower than the rate: its slots are filled as they fall due, so the
            // capture lasts as long as its frames say.
            if (live_ && !Write(std::vector<Fill>(slots_.Overdue(NowUs())))) return false;
            if (Clock::now() - lastFrameAt_ > kFrameTimeout) return End(CaptureEventKind::CameraSilent);
            return true;
        }
        if (e != 0) {
            qCWarning(lcEngine) << "capture: camera lost:" << std::strerror(e);
            return End(CaptureEventKind::CameraLost, e);
        }
        if (!Accept(*frame_)) {
            slots_.Refuse();
            return true;
        }
        lastFrameAt_ = Clock::now();
        std::vector<Fill> fills = slots_.Arrive(frame_->timestampUs, frame_->sequence);
        // A raw frame is compressed only when it fills a slot; one that cannot be leaves its
        // slot to a repeat, counted as dropped.
        if (!fills.empty() && !file_.Prepare(*frame_)) {
            fills.back() = Fill::Drop;
            slots_.Unusable();
        }
        const bool going = Write(fills);
        engine_.Publish(frame_);
        return going;
    }

    // Queues fills and writes what may be written now.
    bool Write(const std::vector<Fill>& fills) {
        pending_.insert(pending_.end(), fills.begin(), fills.end());
        return Flush(false);
    }

    // Writes queued fills in order, each after the event of the one before has been delivered:
    // as far as deliveries allow, and waiting for them when `wait` or when more than a second
    // of slots is queued. False when the capture ends.
    bool Flush(bool wait) {
        while (!pending_.empty()) {
            if (maxFrames_ && slots_.written() >= maxFrames_) return false;
            if (!engine_.Delivered() && !wait && pending_.size() <= kMaxPending) return true;
            if (!engine_.WaitForDelivery()) return false;
            const Fill fill = pending_.front();
            pending_.pop_front();
            const int e = fill == Fill::Camera ? file_.WritePrepared() : file_.WriteRepeat();
            if (e != 0) {
                qCWarning(lcEngine) << "capture: write failed:" << std::strerror(e);
                return End(CaptureEventKind::WriteFailed, e);
            }
            slots_.Filled(fill);
            engine_.Posted();
            Post(Event(CaptureEventKind::Frame));
        }
        return true;
    }

    // Notes why the capture ends; the loop then stops. Always false.
    bool End(CaptureEventKind kind, int error = 0) {
        if (endKind_ == CaptureEventKind::Done) endKind_ = kind, endError_ = error;
        return false;
    }

    void End() {
        driver_.Stop();
        const int e = file_.Finish();
        if (e != 0 && endKind_ == CaptureEventKind::Done) endKind_ = CaptureEventKind::WriteFailed, endError_ = e;
        Post(Event(endKind_, endError_));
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

CaptureEngine::~CaptureEngine() { Stop(); }

void CaptureEngine::StartPreview(double fps) {
    Stop();
    stop_ = false;
    worker_ = std::thread([this, fps] { RunPreview(fps); });
}

std::uint64_t CaptureEngine::StartCapture(const CaptureSettings& settings) {
    Stop();
    stop_ = false;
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
}

std::shared_ptr<const Frame> CaptureEngine::Latest(std::uint64_t* serial) const {
    std::lock_guard lock(latestMutex_);
    if (serial) *serial = latestSerial_;
    return latest_;
}

std::shared_ptr<const Frame> CaptureEngine::Fresh(std::chrono::milliseconds maxAge,
                                                  std::chrono::milliseconds timeout) const {
    std::unique_lock lock(latestMutex_);
    if (latest_ && Clock::now() - latestAt_ <= maxAge) return latest_;
    const std::uint64_t after = latestSerial_;
    if (!latestCv_.wait_for(lock, timeout, [&] { return latest_ && latestSerial_ > after; })) return nullptr;
    return latest_;
}

std::shared_ptr<const Frame> CaptureEngine::GrabOne(std::chrono::milliseconds timeout) {
    if (worker_.joinable() || driver_->Start(15.0) != 0) return nullptr;
    auto frame = std::make_shared<Frame>();
    const auto deadline = Clock::now() + timeout;
    bool got = false;
    while (!got && Clock::now() < deadline) {
        const int e = driver_->NextFrame(*frame, kPollMs, nullptr);
        if (e == 0) got = Accept(*frame);
        else if (e != ETIMEDOUT && e != EAGAIN) break;
    }
    driver_->Stop();
    return got ? frame : nullptr;
}

void CaptureEngine::Release(std::shared_ptr<const Frame>& frame) const {
    std::lock_guard lock(latestMutex_);
    frame.reset();
}

void CaptureEngine::Acknowledge() {
    {
        std::lock_guard lock(ackMutex_);
        ++eventsDelivered_;
    }
    ackCv_.notify_all();
}

void CaptureEngine::Posted() {
    std::lock_guard lock(ackMutex_);
    ++eventsPosted_;
}

bool CaptureEngine::Accept(Frame& frame) {
    if (!IsJpeg(frame.pixelFormat)) return !frame.data.empty();
    // Bytes after the end marker (a camera's padding, a stale buffer's tail) are not picture.
    int width = 0, height = 0;
    const std::size_t length = media::JpegLength(frame.data.data(), frame.data.size(), &width, &height);
    if (length == 0) return false;
    // A picture larger than the size agreed with the camera (rounded up to whole 16 x 16
    // blocks) is not the camera's: damaged on the way, and its decode would take memory that
    // no frame of this camera needs.
    const auto blocks = [](int n) { return (n + 15) / 16 * 16; };
    if (width > blocks(frame.width) || height > blocks(frame.height)) return false;
    frame.data.resize(length);
    return true;
}

void CaptureEngine::Publish(std::shared_ptr<Frame>& frame) {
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

bool CaptureEngine::Delivered() {
    std::lock_guard lock(ackMutex_);
    return eventsDelivered_ >= eventsPosted_;
}

bool CaptureEngine::WaitForDelivery() {
    std::unique_lock lock(ackMutex_);
    ackCv_.wait(lock, [this] { return stop_ || eventsDelivered_ >= eventsPosted_; });
    return !stop_;
}

void CaptureEngine::RunPreview(double fps) {
    if (const int e = driver_->Start(fps)) {
        qCWarning(lcEngine) << "preview: the camera did not start:" << std::strerror(e);
        post_(PreviewEvent(CaptureEventKind::CameraFailed, e));
        return;
    }
    auto frame = std::make_shared<Frame>();
    auto lastFrameAt = Clock::now();
    bool silent = false;
    while (!stop_) {
        const int e = driver_->NextFrame(*frame, kPollMs, nullptr);
        if (e == 0 && Accept(*frame)) {
            Publish(frame);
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
    driver_->Stop();
}

void CaptureEngine::RunCapture(CaptureSettings settings, std::uint64_t capture) {
    Capture(*this, std::move(settings), capture).Run();
}

}  // namespace vfw
