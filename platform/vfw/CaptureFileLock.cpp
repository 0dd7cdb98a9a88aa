#include "platform/vfw/CaptureFileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/base/Log.h"

VISTREL_LOGGING_CATEGORY(lcCaptureLock, "vistrel.vfw.lock")

namespace vfw {
namespace {

// The process number the holder wrote; -1 when none can be read. The holder writes it just
// after taking the lock, so an empty file is given a moment.
long ReadHolder(int fd) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        char text[32] = {};
        const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
        if (n > 0) {
            const long pid = std::strtol(text, nullptr, 10);
            return pid > 0 ? pid : -1;
        }
        if (n < 0) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// Whether `fd` is still the file the name gives (its last holder may have removed it).
bool StillNamed(int fd, const std::string& path) {
    struct stat opened {
    }, named{};
    return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace

std::string CaptureFileLock::PathFor(const std::string& target) {
    const std::filesystem::path p(target);
    std::string name = p.filename().string();
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    name = "." + name + ".lock";
    return p.has_parent_path() ? (p.parent_path() / name).string() : name;
}

int CaptureFileLock::acquire(const std::string& target) {
    release();
    holder_ = 0;
    const std::string path = PathFor(target);
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Never through a link planted under the name.
        base::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
        if (!fd) return errno;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            const int e = errno;
            if (e == EWOULDBLOCK) {
                holder_ = ReadHolder(fd.get());
                qCInfo(lcCaptureLock) << target.c_str() << "is held by process" << holder_;
                return EBUSY;
            }
            if (e == EINTR) continue;
            // A file system without locks: the capture goes on unguarded, as before locks.
            qCWarning(lcCaptureLock) << "no lock for" << target.c_str() << ":" << std::strerror(e);
            ::unlink(path.c_str());
            return 0;
        }
        if (!StillNamed(fd.get(), path)) continue;
        const std::string pid = std::to_string(::getpid()) + "\n";
        if (::ftruncate(fd.get(), 0) != 0 ||
            base::WriteAllAt(fd.get(), 0, pid.data(), pid.size()) != 0)
            qCInfo(lcCaptureLock) << "cannot write the holder into" << path.c_str();
        fd_ = std::move(fd);
        path_ = path;
        return 0;
    }
    // The name kept changing under us: others are taking and giving it back all the time.
    holder_ = -1;
    return EBUSY;
}

void CaptureFileLock::release() {
    if (!fd_) return;
    // Removed while still held, so that nobody takes a lock on a file about to lose its name.
    ::unlink(path_.c_str());
    fd_.reset();
    path_.clear();
}

}  // namespace vfw
