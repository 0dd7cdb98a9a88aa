#pragma once
// A file descriptor's owner, and the one read and write loops that retry when a signal
// interrupts them. The closing function can be swapped for a library's own (libv4l2 keeps
// state per descriptor).

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace media {

class UniqueFd {
public:
    using CloseFn = int (*)(int);

    UniqueFd() = default;
    explicit UniqueFd(int fd, CloseFn close = ::close) : fd_(fd), close_(close) {}
    UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)), close_(o.close_) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
            close_ = o.close_;
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    // Closes the descriptor now; the errno of a failed close, else 0. A close interrupted by a
    // signal is not retried: on Linux the descriptor is gone either way.
    int reset(int fd = -1) {
        int error = 0;
        if (fd_ >= 0 && close_(fd_) != 0 && errno != EINTR) error = errno;
        fd_ = fd;
        return error;
    }

private:
    int fd_ = -1;
    CloseFn close_ = ::close;
};

// pread(2) of all `size` bytes at `at`, retried on interruption and short reads; false when
// the file ends or fails first.
inline bool ReadAllAt(int fd, std::int64_t at, void* to, std::size_t size) {
    auto* p = static_cast<unsigned char*>(to);
    while (size > 0) {
        const ssize_t n = ::pread(fd, p, size, off_t(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= std::size_t(n);
        at += n;
    }
    return true;
}

// write(2) of all `size` bytes, retried on interruption and short writes; 0 or the errno.
inline int WriteAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        p += n;
        size -= std::size_t(n);
    }
    return 0;
}

}  // namespace media
