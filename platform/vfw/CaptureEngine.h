#pragma once
// The capture engine: one worker thread that takes frames from the connected driver, hands
// the newest one to the preview (latest frame wins; nothing queues up) and, while capturing,
// writes them into the capture file at the requested rate.
//
// Status reports and threading: the worker never calls program code. It hands each status
// report to `post`, which queues it for the GUI thread, where the capture window calls the
// program's status callback. So that an abort from the callback at a frame limit stops the
// file at exactly that limit, the worker does not write frame k+1 before the GUI thread has
// delivered the report of frame k (Acknowledge); a frame that comes while a report is still
// on its way is dropped and counted as dropped. No lock is held while the callback runs, and
// Stop only sets an atomic flag, wakes the worker and joins it, so a callback that aborts or
// closes the capture window cannot deadlock.

#include <atomic>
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

struct StatusReport {
    int id = 0;
    std::string text;
    bool frameReport = false;  // the report of a written frame: must be acknowledged
    bool final = false;        // the last report of a capture
    std::uint64_t capture = 0;  // which capture of this engine made it (StartCapture's answer)
};

class CaptureEngine {
public:
    // `post` is called on the worker thread; it must queue the report and return at once.
    using Post = std::function<void(StatusReport report)>;

    CaptureEngine(Driver* driver, Post post);
    ~CaptureEngine();
    CaptureEngine(const CaptureEngine&) = delete;
    CaptureEngine& operator=(const CaptureEngine&) = delete;

    // Starts the worker for preview only, or for a capture into settings.path.
    void StartPreview();
    // Answers the capture's number, which its reports carry.
    std::uint64_t StartCapture(const CaptureSettings& settings);
    // Ends the worker and waits for it: a capture's file is finished when this returns.
    void Stop();
    bool Capturing() const { return capturing_; }

    // The newest frame and its serial number (which grows with every frame); nullptr when
    // none has come yet. Hand it back with Release when done, so the worker can reuse it.
    std::shared_ptr<const Frame> Latest(std::uint64_t* serial) const;
    void Release(std::shared_ptr<const Frame>& frame) const;
    // GUI thread: the report of one written frame has been delivered.
    void Acknowledge();

private:
    void RunPreview();
    void RunCapture(CaptureSettings settings, std::uint64_t capture);
    void Publish(std::shared_ptr<Frame>& frame);
    // Waits until every frame report has been delivered or the engine is stopped; false when
    // a live camera's next frame is due first (`limit`).
    bool WaitForDelivery(std::chrono::microseconds limit);

    Driver* const driver_;  // used by the worker only while it runs
    const Post post_;
    std::thread worker_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> capturing_{false};
    std::uint64_t captures_ = 0;  // the caller's thread only

    mutable std::mutex latestMutex_;
    std::shared_ptr<Frame> latest_;   // guarded by latestMutex_
    std::uint64_t latestSerial_ = 0;  // guarded by latestMutex_

    std::mutex ackMutex_;
    std::condition_variable ackCv_;
    std::uint64_t reportsPosted_ = 0;     // guarded by ackMutex_
    std::uint64_t reportsDelivered_ = 0;  // guarded by ackMutex_
};

}  // namespace vfw
