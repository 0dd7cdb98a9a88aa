#pragma once
// One writer per capture file: a capture holds an advisory lock (flock) on a small hidden file
// beside its output, ".<name>.lock" with the name in lower case, since names ignore case here
// (a capture into VIDEO.AVI replaces Video.avi). The holder writes its process number into it,
// so a capture that is refused can say who holds the file. Being advisory, it binds only
// captures (the window's and the command line's both go through CaptureFile).
//
// The lock file is removed when the lock is given back, while it is still held: one who opened
// it a moment before then finds the name gone or another file under it once it gets the lock,
// and starts again. The kernel drops the lock of a process that dies, even by SIGKILL; its
// lock file stays behind then, empty of any lock, and the next capture of that name takes it
// over and removes it at its end.

#include <string>

#include "platform/base/Fd.h"

namespace vfw {

class CaptureFileLock {
public:
    CaptureFileLock() = default;
    ~CaptureFileLock() { release(); }
    CaptureFileLock(const CaptureFileLock&) = delete;
    CaptureFileLock& operator=(const CaptureFileLock&) = delete;

    // Takes the lock for `target`: 0 when held; EBUSY when another capture holds it (holder()
    // then names its process); otherwise the errno of the call that failed (the folder refuses
    // the lock file). On a file system without locks it answers 0 and holds nothing.
    int acquire(const std::string& target);
    // Removes the lock file and gives the lock back; nothing when none is held.
    void release();
    // After a refusal, the process that holds the lock, -1 when its number cannot be read;
    // otherwise 0.
    long holder() const { return holder_; }

    // The lock file's name for `target`.
    static std::string PathFor(const std::string& target);

private:
    base::UniqueFd fd_;
    std::string path_;
    long holder_ = 0;
};

}  // namespace vfw
