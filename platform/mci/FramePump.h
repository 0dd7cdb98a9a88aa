#pragma once
// The device's worker: one thread that owns the decoder and serves the latest seek or play.
// A seek decodes its exact frame there, so the GUI thread never waits for a GOP; a newer job
// cancels an older one between two packets (latest wins); a play decodes ahead into a small
// bounded queue that the GUI thread empties when frames are due.

#include <QImage>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/mci/FrameDecoder.h"

namespace mci {

struct PumpedFrame {
    std::uint64_t serial = 0;  // the seek or play that asked for it
    std::int64_t number = 0;
    QImage image;
    bool failed = false;  // the frame could not be decoded: a play ends here
};

class FramePump {
public:
    // `seekDone` runs on the worker when a seek's frame is ready; it may only post.
    FramePump(FrameDecoder* decoder, std::function<void()> seekDone, std::size_t capacity = 4);
    ~FramePump();
    FramePump(const FramePump&) = delete;
    FramePump& operator=(const FramePump&) = delete;

    // Each call replaces the job before it; `serial` grows with every call.
    void seek(std::uint64_t serial, std::int64_t n);
    void play(std::uint64_t serial, std::int64_t from, std::int64_t to);
    void halt(std::uint64_t serial);
    // Takes every queued frame of `serial` numbered up to `due` (frames of other serials
    // are dropped) and returns the newest in *out; false when none was due. A failure
    // marker ends the taking and is returned as such.
    bool takeDue(std::uint64_t serial, std::int64_t due, PumpedFrame* out);
    // Whether a frame (or a failure) of `serial` is queued.
    bool has(std::uint64_t serial);
    // The frame a play should show now: a play that has fallen behind decodes from there on,
    // skipping the pictures before it.
    void hurry(std::int64_t due) { due_.store(due); }

private:
    struct Job {
        enum class Kind { Seek, Play, Halt } kind = Kind::Halt;
        std::uint64_t serial = 0;
        std::int64_t from = 0;
        std::int64_t to = 0;
    };
    void post(const Job& job);
    void run();
    void runPlay(const Job& job);
    bool superseded(std::uint64_t serial) const { return latest_.load() != serial; }

    FrameDecoder* const decoder_;
    const std::function<void()> seekDone_;
    const std::size_t capacity_;
    std::atomic<std::uint64_t> latest_{0};  // serial of the newest job
    std::atomic<std::int64_t> due_{0};      // see hurry()
    std::mutex mutex_;                      // guards pending_, queue_ and stopping_
    std::condition_variable changed_;
    std::optional<Job> pending_;
    std::deque<PumpedFrame> queue_;
    bool stopping_ = false;
    std::thread worker_;  // last member: it starts once everything above exists
};

}  // namespace mci
