#include "cli/services/FrameTimes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace cli {

namespace {

std::int64_t ClockUs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return std::int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Microseconds as seconds with six decimals, exactly (no rounding through a double).
std::string Seconds(std::int64_t us) {
    char text[32];
    const char* sign = us < 0 ? "-" : "";
    const std::uint64_t magnitude = us < 0 ? std::uint64_t(-(us + 1)) + 1 : std::uint64_t(us);
    std::snprintf(text, sizeof text, "%s%" PRIu64 ".%06" PRIu64, sign, magnitude / 1000000,
                  magnitude % 1000000);
    return text;
}

}  // namespace

const char* FrameTimes::header() {
    return "frame,slot_s,camera_monotonic_s,camera_realtime_s,sequence,repeat,dropped";
}

FrameTimes::~FrameTimes() {
    abandon();
}

bool FrameTimes::open(const std::string& path, std::FILE* out) {
    path_ = path;
    if (path == "-") {
        // A reader that goes away (`| head`) ends the capture with a message, not the process
        // (for the rest of the command, which ends with the capture).
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, nullptr);
        std::fflush(out);
        fd_ = ::fileno(out);
        struct stat st {};
        regular_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
        const off_t at = regular_ ? ::lseek(fd_, 0, SEEK_CUR) : -1;
        regular_ = at >= 0;
        whole_ = regular_ ? at : 0;
        return put(std::string(header()) + "\n");
    }
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (std::filesystem::is_directory(status)) {
        error_ = "cannot create " + path + " (" + std::strerror(EISDIR) + ")";
        return false;
    }
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        // A device or a pipe is written as it is: nothing may be renamed over it.
        owned_.reset(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
        if (!owned_) {
            error_ = "cannot open " + path + " (" + std::strerror(errno) + ")";
            return false;
        }
        fd_ = owned_.get();
        return put(std::string(header()) + "\n");
    }
    // Through a link to the file it names, which the finished file replaces.
    target_ = path;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)))
        target_ = std::filesystem::canonical(path, ec).string();
    // ".<name>.<pid>.part" beside the target: hidden, and never a name the program uses.
    const std::filesystem::path p(target_);
    const std::string name =
        "." + p.filename().string() + "." + std::to_string(::getpid()) + ".part";
    temporary_ = p.has_parent_path() ? (p.parent_path() / name).string() : name;
    owned_.reset(::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!owned_) {
        error_ = "cannot create " + path + " (" + std::strerror(errno) + ")";
        temporary_.clear();
        return false;
    }
    fd_ = owned_.get();
    regular_ = true;
    return put(std::string(header()) + "\n");
}

bool FrameTimes::commit() {
    if (temporary_.empty()) return true;
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        error_ = "cannot create " + path_ + " (" + std::strerror(errno) + ")";
        return false;
    }
    temporary_.clear();
    return true;
}

bool FrameTimes::add(const vfw::CaptureEvent& e) {
    const std::int64_t frame = std::int64_t(e.written) - 1;
    const std::int64_t slotUs = e.fps > 0 ? std::llround(double(frame) * 1e6 / e.fps) : 0;
    // The camera's stamp on the wall clock: the two clocks' difference now (a wall clock that
    // was set or slewed since the picture was taken shows in this column only).
    const std::int64_t realtimeUs =
        e.pictureUs + (ClockUs(CLOCK_REALTIME) - ClockUs(CLOCK_MONOTONIC));
    const std::uint32_t dropped = e.dropped >= dropped_ ? e.dropped - dropped_ : 0;
    dropped_ = e.dropped;
    char line[160];
    std::snprintf(line, sizeof line, "%" PRId64 ",%s,%s,%s,%" PRIu32 ",%d,%" PRIu32 "\n", frame,
                  Seconds(slotUs).c_str(), Seconds(e.pictureUs).c_str(),
                  Seconds(realtimeUs).c_str(), e.pictureSequence, e.repeat ? 1 : 0, dropped);
    return put(line);
}

bool FrameTimes::put(const std::string& line) {
    if (const int e = base::WriteAll(fd_, line.data(), line.size())) {
        // Only whole lines stay: a line cut short by a full disk is taken back.
        if (regular_ && ::ftruncate(fd_, off_t(whole_)) == 0) ::lseek(fd_, off_t(whole_), SEEK_SET);
        error_ = "cannot write " + (path_ == "-" ? std::string("standard output") : path_) + " (" +
                 std::strerror(e) + ")";
        return false;
    }
    whole_ += std::int64_t(line.size());
    return true;
}

void FrameTimes::abandon() {
    if (temporary_.empty()) return;
    owned_.reset();
    ::unlink(temporary_.c_str());
    temporary_.clear();
}

}  // namespace cli
