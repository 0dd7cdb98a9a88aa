#pragma once
// The kernel calls only the V4L2 driver makes: the one ioctl call that retries when a signal
// interrupts it, and the owner of a mapped buffer. The ioctl and unmapping functions can be
// swapped for a library's own (libv4l2 keeps state per descriptor and per mapping).

#include <sys/ioctl.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstddef>
#include <utility>

namespace vfw {

using IoctlFn = int (*)(int, unsigned long, ...);

// ioctl, retried while a signal interrupts it; 0 on success, else the errno.
inline int Xioctl(int fd, unsigned long request, void* arg, IoctlFn ioctlFn = ::ioctl) {
    for (;;) {
        if (ioctlFn(fd, request, arg) != -1) return 0;
        if (errno != EINTR) return errno;
    }
}

// A mapping undone when its owner goes.
class MappedBuffer {
public:
    using UnmapFn = int (*)(void*, std::size_t);

    MappedBuffer() = default;
    // Takes over `start` (`length` bytes) as returned by a mmap call; MAP_FAILED and nullptr
    // are held as no mapping.
    MappedBuffer(void* start, std::size_t length, UnmapFn unmap = ::munmap)
        : start_(start == MAP_FAILED ? nullptr : start),
          length_(start_ ? length : 0),
          unmap_(unmap) {}
    MappedBuffer(MappedBuffer&& o) noexcept
        : start_(std::exchange(o.start_, nullptr)),
          length_(std::exchange(o.length_, 0)),
          unmap_(o.unmap_) {}
    MappedBuffer& operator=(MappedBuffer&& o) noexcept {
        if (this != &o) {
            reset();
            start_ = std::exchange(o.start_, nullptr);
            length_ = std::exchange(o.length_, 0);
            unmap_ = o.unmap_;
        }
        return *this;
    }
    MappedBuffer(const MappedBuffer&) = delete;
    MappedBuffer& operator=(const MappedBuffer&) = delete;
    ~MappedBuffer() { reset(); }

    void* data() const { return start_; }
    std::size_t size() const { return length_; }
    explicit operator bool() const { return start_ != nullptr; }
    void reset() {
        if (start_) unmap_(start_, length_);
        start_ = nullptr;
        length_ = 0;
    }

private:
    void* start_ = nullptr;
    std::size_t length_ = 0;
    UnmapFn unmap_ = ::munmap;
};

}  // namespace vfw
