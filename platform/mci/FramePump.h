#pragma once
// Decode-ahead for a play: a worker thread decodes the frames of the play in order into a
// small bounded queue; the GUI thread takes them when they are due.

#include <QImage>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/media/Convert.h"
#include "platform/media/VideoReader.h"

namespace mci {

// The device's decoder. The GUI thread uses it for seeks while no play runs; the pump's
// worker uses it during a play.
class Decoder {
public:
    explicit Decoder(std::unique_ptr<media::VideoReader> reader);
    std::int64_t frameCount() const { return count_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // Frame n (exact) or the key frame at or before it, as a 32-bit image; *shown receives
    // the number of the frame in the image. False when it cannot be decoded.
    bool render(std::int64_t n, bool exact, QImage* image, std::int64_t* shown);

private:
    const std::int64_t count_;
    const int width_;
    const int height_;
    std::mutex mutex_;                            // guards reader_ and converter_
    std::unique_ptr<media::VideoReader> reader_;
    media::FrameConverter converter_;
};

struct PumpedFrame {
    std::uint64_t serial = 0;  // the play that asked for it
    std::int64_t number = 0;
    QImage image;
    bool failed = false;  // the frame could not be decoded: the play ends here
};

class FramePump {
public:
    explicit FramePump(Decoder* decoder, std::size_t capacity = 4);
    ~FramePump();
    FramePump(const FramePump&) = delete;
    FramePump& operator=(const FramePump&) = delete;

    // Starts decoding frames from..to for the play numbered `serial` (stops any earlier one).
    void start(std::uint64_t serial, std::int64_t from, std::int64_t to);
    // Stops the worker and waits for it; the queue is emptied.
    void stop();
    // Takes every queued frame of `serial` numbered up to `due` (frames of other serials
    // are dropped) and returns the newest in *out; false when none was due. A failure
    // marker ends the taking and is returned as such.
    bool takeDue(std::uint64_t serial, std::int64_t due, PumpedFrame* out);

private:
    void run(std::uint64_t serial, std::int64_t from, std::int64_t to);

    Decoder* const decoder_;
    const std::size_t capacity_;
    std::mutex mutex_;                // guards queue_ and stopping_
    std::condition_variable changed_;
    std::deque<PumpedFrame> queue_;
    bool stopping_ = false;
    std::thread worker_;              // started and joined on the GUI thread only
};

}  // namespace mci
