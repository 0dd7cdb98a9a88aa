#pragma once
// The capture engine: one worker thread that takes frames from the connected driver, hands
// the newest one to the preview (latest frame wins; nothing queues up) and, while capturing,
// fills every 1/rate slot of the capture file (FrameSlots) through CaptureFile.
//
// Events and threading: the worker never calls program code. It hands typed events to `post`,
// which queues them for the GUI thread, where the capture window turns them into status texts
// for the program's callback. So that an abort from the callback at a frame limit stops the
// file at exactly that limit, the worker does not write frame k+1 before the GUI thread has
// delivered the event of frame k (Acknowledge). Meanwhile the worker keeps taking the camera's
// frames and queues up to a second of slots to write, so a GUI thread that is busy for a moment
// costs no frame; beyond that the camera's own queue fills, and the frames it cannot keep show
// as a gap in its sequence numbers: their slots are counted as dropped. No lock is held while the
// callback runs, and Stop only sets an atomic flag, wakes the worker and joins it, so a callback
// that aborts or closes the capture window cannot deadlock.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/vfw/Driver.h"

namespace vfw {

struct CaptureSettings {
    std::string path;
    double fps = 15.0;
    double timeLimitSeconds = 0;  // 0: none
    int qscale = 4;
    std::uint64_t riffLimit = std::uint64_t(1) << 30;
};

enum class CaptureEventKind {
    Started,       // the first frame is in hand and the file in place
    Frame,         // one more frame is in the file; must be acknowledged
    Done,          // ended by Stop or the time limit; the file is finished
    CameraLost,    // the camera vanished (capture: the file is finished)
    CameraSilent,  // no picture for a while (capture: ended, file finished; preview: still waiting)
    CameraBack,    // preview: pictures came after CameraSilent
    WriteFailed,   // the file could not be written further (error: ENOSPC, EIO, ...); finished
    CreateFailed,  // the capture did not start: the folder refused the file, or another capture
                   // holds it (error)
    CameraFailed,  // the camera did not start streaming (error)
    NoFirstFrame,  // the capture did not start: no picture came in time
};

struct CaptureEvent {
    CaptureEventKind kind = CaptureEventKind::Done;
    std::uint64_t capture = 0;  // StartCapture's answer; 0 for preview events
    int error = 0;
    long holder = 0;  // CreateFailed: another capture holds the file: its process (-1: unknown)
    std::string path;
    int width = 0, height = 0;
    double fps = 0;            // Started: the capture rate
    double waitedSeconds = 0;  // CameraSilent, NoFirstFrame: how long nothing came
    std::uint32_t written = 0, dropped = 0, repeated = 0;
    double seconds = 0;    // the stretch of the camera's clock the file covers
    double cameraFps = 0;  // the camera's own rate (0: unknown)
    // Frame: the camera frame the written frame holds, for a record of each frame's time (a
    // few fields copied; no clock is read for them).
    std::int64_t pictureUs = 0;         // its stamp on the camera's clock (monotonic)
    std::uint32_t pictureSequence = 0;  // its sequence number
    bool repeat = false;                // the frame repeats an earlier camera frame

    // The last event of a capture.
    bool final() const {
        return capture != 0 && kind != CaptureEventKind::Started && kind != CaptureEventKind::Frame;
    }
};

class CaptureEngine {
public:
    // Called on the worker thread; it must queue the event and return at once.
    using Post = std::function<void(CaptureEvent event)>;

    CaptureEngine(Driver* driver, Post post);
    ~CaptureEngine();
    CaptureEngine(const CaptureEngine&) = delete;
    CaptureEngine& operator=(const CaptureEngine&) = delete;

    // Starts the worker for preview only (asking the camera for `fps`), or for a capture into
    // settings.path.
    void startPreview(double fps);
    // Answers the capture's number, which its events carry.
    std::uint64_t startCapture(const CaptureSettings& settings);
    // Ends the worker and waits for it: a capture's file is finished when this returns.
    void stop();
    bool running() const { return worker_.joinable(); }

    // The newest frame and its serial number (which grows with every frame); nullptr when
    // none has come yet. Hand it back with Release when done, so the worker can reuse it.
    std::shared_ptr<const Frame> latest(std::uint64_t* serial) const;
    void release(std::shared_ptr<const Frame>& frame) const;
    // The newest frame if it came within `maxAge`; otherwise waits up to `timeout` for the next
    // one. nullptr when none came.
    std::shared_ptr<const Frame> fresh(std::chrono::milliseconds maxAge,
                                       std::chrono::milliseconds timeout) const;
    // With the worker idle: starts the camera, takes its first whole frame and stops it again,
    // on the calling thread. nullptr when none came within `timeout`.
    std::shared_ptr<const Frame> grabOne(std::chrono::milliseconds timeout);
    // GUI thread: the event of one written frame has been delivered.
    void acknowledge();
    // Takes a frame the camera gave: trims a JPEG to its end marker; false for a damaged one.
    // Every frame passes here before it is shown, stored or written (public for fuzz_frame).
    static bool accept(Frame& frame);

private:
    class Capture;
    void runPreview(double fps);
    void runCapture(CaptureSettings settings, std::uint64_t capture);
    void publish(std::shared_ptr<Frame>& frame);
    // Whether every frame event has been delivered; WaitForDelivery waits for it (false when
    // the engine is stopped).
    bool delivered();
    bool waitForDelivery();
    void posted();

    Driver* const driver_;  // used by the worker only while it runs
    const Post post_;
    std::thread worker_;
    std::atomic<bool> stop_{false};
    std::uint64_t captures_ = 0;  // the caller's thread only

    mutable std::mutex latestMutex_;
    mutable std::condition_variable latestCv_;
    std::shared_ptr<Frame> latest_;                   // guarded by latestMutex_
    std::uint64_t latestSerial_ = 0;                  // guarded by latestMutex_
    std::chrono::steady_clock::time_point latestAt_;  // guarded by latestMutex_

    std::mutex ackMutex_;
    std::condition_variable ackCv_;
    std::uint64_t eventsPosted_ = 0;     // guarded by ackMutex_
    std::uint64_t eventsDelivered_ = 0;  // guarded by ackMutex_
};

}  // namespace vfw
