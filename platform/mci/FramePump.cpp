/*
 * Runs decoding on one worker thread, which takes the pending job, renders its frames and queues
 * them for takeDue. The newest job's serial doubles as the cancel signal: a decode whose serial no
 * longer matches stops, and its result is dropped. One mutex guards the job and the queue, and one
 * condition variable reports new jobs, freed queue space and shutdown.
 */
#include "platform/mci/FramePump.h"

#include <algorithm>

namespace mci {

FramePump::FramePump(FrameDecoder* decoder, std::function<void()> seekDone, std::size_t capacity)
    : decoder_(decoder),
      seekDone_(std::move(seekDone)),
      capacity_(capacity),
      worker_(&FramePump::run, this) {}

FramePump::~FramePump() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // This works only while no job carries serial 0; such a job would not count as superseded, and
    // the join would wait for its decode.
    latest_.store(0);  // cancels a decode in progress
    changed_.notify_all();
    worker_.join();
}

void FramePump::post(const Job& job) {
    {
        std::lock_guard lock(mutex_);
        pending_ = job;
        // Changed under the same lock as the queue, so the worker cannot check its serial, lose
        // its place to a new job and then queue a stale frame.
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
    // Set before the job is posted: a value of 500 left by an earlier play would make a play from
    // 10 jump ahead.
    due_.store(from);
    post(Job{Job::Kind::Play, serial, from, to});
}

void FramePump::halt(std::uint64_t serial) {
    // The job itself does nothing; posting it cancels the running decode and empties the queue of
    // older frames.
    post(Job{Job::Kind::Halt, serial, 0, 0});
}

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
            frame.failed =
                !decoder_->render(job.from, &frame.image, [&] { return superseded(job.serial); });
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            // A cancelled render also returns false, so this check keeps it from being queued as a
            // failure.
            if (superseded(job.serial)) continue;
            queue_.push_back(std::move(frame));
        } else {
            continue;
        }
        // The lock ended with the branch above, so the callback runs without it. A failed seek is
        // announced too.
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
        // Skips forward only, and never past the end: at n = 12 with job.to = 20, a due frame of 9
        // keeps 12, 15 gives 15 and 30 gives 20. The loop then goes on from the new n.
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
            // With 5, 6, 7 and 8 queued and 7 due, 7 is returned and 8 stays. A failure is taken
            // whatever its number.
            if (!front.failed && front.number > due) break;
            *out = std::move(front);
            queue_.pop_front();
            got = true;
            if (out->failed) break;
        }
    }
    // Wakes a play that is waiting for room in the queue.
    if (got) changed_.notify_all();
    return got;
}

}  // namespace mci
