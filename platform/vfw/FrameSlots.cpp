#include "platform/vfw/FrameSlots.h"

#include <algorithm>
#include <cmath>

namespace vfw {

FrameSlots::FrameSlots(double fps) : periodUs_(1e6 / fps) {}

std::int64_t FrameSlots::slotOf(std::int64_t stampUs) const {
    return std::int64_t(std::floor(double(stampUs - firstUs_) / periodUs_ + 0.25));
}

bool FrameSlots::lostIn(std::int64_t slot) const {
    return std::find(lost_.begin(), lost_.end(), slot) != lost_.end();
}

const std::vector<FrameSlots::Fill>& FrameSlots::arrive(std::int64_t stampUs,
                                                        std::uint32_t sequence) {
    fills_.clear();
    lost_.clear();
    if (!started_) {
        started_ = true;
        firstUs_ = lastUs_ = stampUs;
        firstSequence_ = lastSequence_ = sequence;
        ++delivered_;
        next_ = 1;
        fills_.push_back(Fill::Camera);
        cameraFrames_.push_back({stampUs, sequence});
        return fills_;
    }
    if (sequence > lastSequence_ + 1) {
        // Frames the camera made but we never got lie evenly between their neighbours.
        const std::uint32_t lost = sequence - lastSequence_ - 1;
        const std::int64_t from = slotOf(lastUs_), to = slotOf(stampUs);
        if (lost >= std::uint64_t(to - from)) {
            for (std::int64_t slot = from + 1; slot < to; ++slot) lost_.push_back(slot);
        } else {
            for (std::uint32_t i = 1; i <= lost; ++i)
                lost_.push_back(
                    slotOf(lastUs_ + (stampUs - lastUs_) * std::int64_t(i) / (lost + 1)));
        }
        // Slots already given a repeat because the frame was late were drops after all.
        for (const std::int64_t slot : overdue_)
            if (lostIn(slot) && repeated_ > 0) --repeated_, ++dropped_;
    }
    overdue_.clear();
    lastSequence_ = sequence;
    lastUs_ = stampUs;
    ++delivered_;
    const std::int64_t slot = slotOf(stampUs);
    if (slot < next_) return fills_;
    for (; next_ < slot; ++next_) fills_.push_back(lostIn(next_) ? Fill::Drop : Fill::Repeat);
    fills_.push_back(Fill::Camera);
    cameraFrames_.push_back({stampUs, sequence});
    next_ = slot + 1;
    return fills_;
}

void FrameSlots::refuse() {
    if (!started_) ++early_;
}

std::int64_t FrameSlots::overdueAtUs() const {
    // A frame for slot k may be stamped up to three quarters of a period into it and arrive a
    // little later; half a period more is its grace.
    return started_ ? firstUs_ + std::int64_t((double(next_) + 1.25) * periodUs_) : 0;
}

const std::vector<FrameSlots::Fill>& FrameSlots::overdue(std::int64_t nowUs) {
    fills_.clear();
    if (!started_) return fills_;
    while (nowUs >= overdueAtUs()) {
        overdue_.push_back(next_++);
        fills_.push_back(Fill::Repeat);
    }
    return fills_;
}

void FrameSlots::unusable() {
    if (!cameraFrames_.empty()) cameraFrames_.pop_back();
}

void FrameSlots::filled(Fill fill) {
    ++written_;
    if (fill == Fill::Repeat) ++repeated_;
    if (fill == Fill::Drop) ++dropped_;
    repeat_ = fill != Fill::Camera || cameraFrames_.empty();
    if (!repeat_) {
        picture_ = cameraFrames_.front();
        lastWrittenUs_ = picture_.stampUs - firstUs_ + std::int64_t(periodUs_);
        cameraFrames_.pop_front();
    } else {
        lastWrittenUs_ = std::max(lastWrittenUs_, std::int64_t(double(written_) * periodUs_));
    }
    // Refused frames before the first slot count once, with the first fill.
    if (written_ == 1) dropped_ += early_, early_ = 0;
}

double FrameSlots::seconds() const {
    return written_ ? double(lastWrittenUs_) / 1e6 : 0.0;
}

double FrameSlots::cameraFps() const {
    const double span = double(lastUs_ - firstUs_) / 1e6;
    return delivered_ > 1 && span > 0 ? double(lastSequence_ - firstSequence_) / span : 0.0;
}

}  // namespace vfw
