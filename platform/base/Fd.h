#pragma once
// A file descriptor's owner, and the one read and write loops, which retry when a signal
// interrupts them. The closing function can be swapped for a library's own (libv4l2 keeps
// state per descriptor).

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace base {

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

// The one write loop: every byte of `parts` (`count` entries, used up as they go) with
// writev(2), or with pwritev(2) from `at` when `at` is 0 or more; retried on interruption and
// short writes. 0 or the errno.
inline int WriteParts(int fd, std::int64_t at, iovec* parts, int count) {
    while (count > 0) {
        if (parts->iov_len == 0) {
            ++parts, --count;
            continue;
        }
        const ssize_t n =
            at >= 0 ? ::pwritev(fd, parts, count, off_t(at)) : ::writev(fd, parts, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        if (at >= 0) at += n;
        std::size_t left = std::size_t(n);
        while (count > 0 && left >= parts->iov_len) left -= parts->iov_len, ++parts, --count;
        if (count > 0) {
            parts->iov_base = static_cast<unsigned char*>(parts->iov_base) + left;
            parts->iov_len -= left;
        }
    }
    return 0;
}

// All `size` bytes at the descriptor's position; 0 or the errno.
inline int WriteAll(int fd, const void* data, std::size_t size) {
    iovec part{const_cast<void*>(data), size};
    return WriteParts(fd, -1, &part, 1);
}

// All `size` bytes at offset `at`; 0 or the errno.
inline int WriteAllAt(int fd, std::int64_t at, const void* data, std::size_t size) {
    iovec part{const_cast<void*>(data), size};
    return WriteParts(fd, at, &part, 1);
}

}  // namespace base
