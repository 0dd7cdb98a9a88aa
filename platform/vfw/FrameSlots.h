#pragma once
// Which 1/rate slots of a capture file each camera frame fills, and the counts the status
// texts give. The file holds one frame in every slot from the first camera frame on, so its
// length is its duration on the camera's clock:
// - a slot the camera made a frame for gets that frame (Camera);
// - a slot the camera made no frame for (a camera slower than the rate) gets the frame before
//   it again (Repeat);
// - a slot whose camera frame was lost (a gap in the camera's sequence numbers, a damaged
//   frame, a GUI that kept the writer waiting) gets the same repeat but counts as dropped.
// A faster camera's extra frames fall into slots already filled and are left out (decimation,
// not counted). A slot belongs to the frames stamped from a quarter period before its start to
// three quarters after, so a little jitter never moves a frame into the next slot.

#include <cstdint>
#include <deque>
#include <vector>

namespace vfw {

class FrameSlots {
public:
    enum class Fill { Camera, Repeat, Drop };
    // A camera frame as a slot holds it: its stamp on the camera's clock and its sequence number.
    struct Picture {
        std::int64_t stampUs = 0;
        std::uint32_t sequence = 0;
    };

    explicit FrameSlots(double fps);

    // A camera frame came: the fills of the slots up to and including its own, in order; empty
    // when its slot is filled already.
    const std::vector<Fill>& arrive(std::int64_t stampUs, std::uint32_t sequence);
    // A camera frame that cannot be used (damaged). Before the first frame it counts as dropped
    // at once; later its slot shows as a gap in the sequence numbers.
    void refuse();
    // A live camera that has given nothing more: the slots whose frame is overdue at `nowUs`
    // (on the camera's clock), each filled with a repeat. Empty before the first frame.
    const std::vector<Fill>& overdue(std::int64_t nowUs);
    // When the next slot becomes overdue; 0 before the first frame.
    std::int64_t overdueAtUs() const;
    // The frame that Arrive gave the last Camera fill to cannot be written after all: that
    // fill becomes a Drop.
    void unusable();
    // The fill is in the file now (fills are written in the order they were given); what the
    // counts below count.
    void filled(Fill fill);

    // The camera frame the last filled slot holds (a repeat's is the one it repeats), and
    // whether that slot repeats an earlier one.
    const Picture& picture() const { return picture_; }
    bool repeat() const { return repeat_; }

    std::uint32_t written() const { return written_; }
    std::uint32_t dropped() const { return dropped_; }
    std::uint32_t repeated() const { return repeated_; }
    std::uint32_t delivered() const { return delivered_; }  // camera frames taken (not refused)
    // The stretch of the camera's clock the file covers.
    double seconds() const;
    // The camera's own rate from its sequence numbers; 0 until two frames came.
    double cameraFps() const;

private:
    std::int64_t slotOf(std::int64_t stampUs) const;
    bool lostIn(std::int64_t slot) const;

    const double periodUs_;
    bool started_ = false;
    std::int64_t firstUs_ = 0, lastUs_ = 0;
    std::uint32_t firstSequence_ = 0, lastSequence_ = 0;
    std::int64_t next_ = 0;  // the first slot not yet given a fill
    std::vector<Fill> fills_;
    // Slots of frames lost between the last two camera frames, and slots filled by Overdue since
    // the last camera frame (a later gap in the sequence numbers makes those drops).
    std::vector<std::int64_t> lost_, overdue_;
    std::uint32_t written_ = 0, dropped_ = 0, repeated_ = 0, delivered_ = 0, early_ = 0;
    std::int64_t lastWrittenUs_ = 0;    // end of the last fill on the camera's clock
    std::deque<Picture> cameraFrames_;  // of Camera fills given but not yet written
    Picture picture_;
    bool repeat_ = false;
};

}  // namespace vfw
