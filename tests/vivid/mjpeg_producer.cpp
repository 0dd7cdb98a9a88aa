// The MJPEG camera's picture source in the guest: feeds JPEG files to a v4l2loopback device at
// a given rate, as a webcam sends them, cycling through the files in name order.
//
//   mjpeg_producer <device> <fps> <width> <height> <folder>
//
// The folder holds frame-NNN.jpg (the pictures) and damaged.jpg (a picture cut short).
// SIGUSR1: the next frame goes out as a full-size buffer, the JPEG followed by zeros (what the
// loopback device hands a consumer that joins a running stream); SIGUSR2: damaged.jpg goes out
// in the next frame's place; either is reported as "bogus N" or "damaged N", N the frame whose
// place it took. SIGTERM or SIGINT ends it. Prints "ready" once the first frame is written, so
// a consumer knows the device is a camera now.

#include <fcntl.h>
#include <linux/videodev2.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

volatile std::sig_atomic_t stopRequested = 0;
volatile std::sig_atomic_t bogusRequested = 0;
volatile std::sig_atomic_t damagedRequested = 0;

void OnSignal(int sig) {
    if (sig == SIGUSR1)
        bogusRequested = 1;
    else if (sig == SIGUSR2)
        damagedRequested = 1;
    else
        stopRequested = 1;
}

int Ioctl(int fd, unsigned long request, void* arg) {
    int r;
    do {
        r = ::ioctl(fd, request, arg);
    } while (r < 0 && errno == EINTR);
    return r < 0 ? errno : 0;
}

std::vector<char> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

int Fail(const char* what, int error) {
    std::fprintf(stderr, "mjpeg_producer: %s: %s\n", what, std::strerror(error));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: mjpeg_producer <device> <fps> <width> <height> <folder>\n");
        return 2;
    }
    const std::string device = argv[1];
    const double fps = std::atof(argv[2]);
    const int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
    const std::filesystem::path folder = argv[5];
    if (fps <= 0 || width <= 0 || height <= 0) return 2;

    std::vector<std::filesystem::path> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().rfind("frame-", 0) == 0) names.push_back(e.path());
    std::sort(names.begin(), names.end());
    std::vector<std::vector<char>> frames;
    for (const auto& n : names) frames.push_back(ReadFile(n));
    const std::vector<char> damaged = ReadFile(folder / "damaged.jpg");
    if (frames.empty() || damaged.empty()) {
        std::fprintf(stderr, "mjpeg_producer: no frames in %s\n", folder.c_str());
        return 1;
    }

    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGUSR1, SIGUSR2, SIGTERM, SIGINT}) sigaction(sig, &sa, nullptr);

    const int fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return Fail(device.c_str(), errno);
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    f.fmt.pix.width = std::uint32_t(width);
    f.fmt.pix.height = std::uint32_t(height);
    f.fmt.pix.pixelformat = V4L2_PIX_FMT_MJPEG;
    f.fmt.pix.field = V4L2_FIELD_NONE;
    f.fmt.pix.colorspace = V4L2_COLORSPACE_JPEG;
    if (const int e = Ioctl(fd, VIDIOC_S_FMT, &f)) return Fail("VIDIOC_S_FMT", e);
    if (f.fmt.pix.pixelformat != V4L2_PIX_FMT_MJPEG) return Fail("VIDIOC_S_FMT", EINVAL);
    const std::size_t sizeImage = f.fmt.pix.sizeimage;
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    parm.parm.output.timeperframe = {1000, std::uint32_t(std::lround(fps * 1000))};
    Ioctl(fd, VIDIOC_S_PARM, &parm);
    // The device takes this file as its writer only after STREAMON: a producer that just
    // writes leaves the device refusing every later producer's format.
    int type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    if (const int e = Ioctl(fd, VIDIOC_STREAMON, &type)) return Fail("VIDIOC_STREAMON", e);

    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    std::vector<char> bogus;
    for (std::uint64_t i = 0; !stopRequested; ++i) {
        const double at = double(i) / fps;
        timespec due = start;
        due.tv_sec += time_t(at);
        due.tv_nsec += long((at - std::floor(at)) * 1e9);
        if (due.tv_nsec >= 1000000000L) {
            due.tv_sec += 1;
            due.tv_nsec -= 1000000000L;
        }
        while (!stopRequested &&
               clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
        }
        if (stopRequested) break;
        const std::vector<char>* out = &frames[i % frames.size()];
        const char* fault = nullptr;
        if (bogusRequested) {
            bogusRequested = 0;
            bogus.assign(std::max(sizeImage, out->size()), 0);
            std::copy(out->begin(), out->end(), bogus.begin());
            out = &bogus;
            fault = "bogus";
        } else if (damagedRequested) {
            damagedRequested = 0;
            out = &damaged;
            fault = "damaged";
        }
        // One write is one frame.
        const ssize_t n = ::write(fd, out->data(), out->size());
        if (n < 0 && errno != EINTR) return Fail("write", errno);
        if (i == 0) std::printf("ready\n");
        if (fault) std::printf("%s %llu\n", fault, static_cast<unsigned long long>(i));
        std::fflush(stdout);
    }
    Ioctl(fd, VIDIOC_STREAMOFF, &type);
    ::close(fd);
    return 0;
}
