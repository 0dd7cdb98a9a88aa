// Capture costs, measured through the capture window as the program drives it, each run 10 s
// of a real-time camera at 30 fps decimated to 15 (printing what was written against what was
// due, CPU per captured frame and peak resident memory):
// - pass-through: a camera that hands ready 1280x720 JPEG frames (as most webcams do), with
//   preview off and on. The figure is CPU per captured frame beyond taking the camera's frames:
//   waking up for each and copying it out of the camera's buffer (measured apart on a thread of
//   its own, and taken off); goal <= 0.2 ms with preview off.
// - raw 640x480 and 1920x1080 YUV from the test pattern, compressed to MJPEG, with preview off
//   and on; the camera's own part (waking up for each frame and drawing it) is measured apart,
//   as for pass-through, and taken off. Goals: the capture
//   costs at most 1.3 times the encoder alone at VGA and 1.1 times at 1080p; preview on costs at
//   most 1.1 times preview off.
// Run it under `taskset -c A,B` for the two-core figures.
// The bench's own thread sleeps in the event loop while a capture runs, so it adds nothing.
//
// bench_capture --driver N [--seconds S] [--out FILE] captures from entry N of the real driver
// table (a V4L2 camera, say), without any display, and keeps the file. --only vga|1080p|raw|
// pass-through runs one part; --preview on|off runs only that capture of the raw parts (to
// profile one of them).
#include <sys/resource.h>

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "platform/media/picture/Mjpeg.h"

extern "C" {
#include <libavutil/cpu.h>
}
#include "platform/vfw/Driver.h"
#include "platform/vfw/FrameConvert.h"
#include "platform/vfw/TestPattern.h"
#include "platform/vfw/Vfw.h"
#include "platform/win/Win.h"

namespace {

using Clock = std::chrono::steady_clock;

int seconds = 10;
int previewOnly = -1;  // --preview on|off: that run alone (for a profiler); -1: both
std::string finalText;
bool ended = false;
QEventLoop* loop = nullptr;

LRESULT Status(HWND, int id, const char* text) {
    if (id == IDS_CAP_END || id == IDS_CAP_STOPPED_CAMERA || id == IDS_CAP_STOPPED_DISK ||
        id == IDS_CAP_FAILED) {
        finalText = text ? text : "";
        ended = true;
        if (loop) loop->quit();
    }
    return TRUE;
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The cores this process may run on (taskset's limit included).
int Cores() {
    return av_cpu_count();
}

long PeakRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// A camera that hands out ready JPEG frames in real time, copying each into the frame as a
// V4L2 camera copies it out of its mapped buffer.
class JpegCamera final : public vfw::Driver {
public:
    JpegCamera(const std::vector<std::vector<std::uint8_t>>* frames, int w, int h, double fps)
        : frames_(frames), w_(w), h_(h), fps_(fps) {}
    std::vector<vfw::VideoFormat> formats() override { return {format()}; }
    vfw::VideoFormat format() override {
        return {base::FourCC('M', 'J', 'P', 'G'), w_, h_, "MJPG"};
    }
    int setFormat(const vfw::VideoFormat&) override { return EINVAL; }
    std::vector<vfw::Control> controls() override { return {}; }
    int setControl(std::uint32_t, std::int32_t) override { return EINVAL; }
    int start(double) override {
        start_ = Clock::now();
        next_ = 0;
        return 0;
    }
    void stop() override {}
    double rate() override { return fps_; }
    int nextFrame(vfw::Frame& f, int timeoutMs, std::uint32_t*) override {
        const auto due = start_ + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(next_ / fps_));
        if (due - Clock::now() > std::chrono::milliseconds(timeoutMs)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
            return ETIMEDOUT;
        }
        std::this_thread::sleep_until(due);
        const auto& jpeg = (*frames_)[next_ % frames_->size()];
        f.pixelFormat = format().pixelFormat;
        f.width = w_;
        f.height = h_;
        f.data.assign(jpeg.begin(), jpeg.end());
        f.timestampUs =
            std::chrono::duration_cast<std::chrono::microseconds>(due.time_since_epoch()).count();
        f.sequence = next_++;
        return 0;
    }

private:
    const std::vector<std::vector<std::uint8_t>>* frames_;
    const int w_, h_;
    const double fps_;
    Clock::time_point start_;
    std::uint32_t next_ = 0;
};

// Test-pattern pictures compressed once, as a camera's JPEG frames.
std::vector<std::vector<std::uint8_t>> MakeJpegs(int w, int h, int count) {
    vfw::TestPatternOptions o;
    o.realTime = false;
    o.width = w;
    o.height = h;
    auto cam = vfw::MakeTestPattern(o);
    cam->start(30);
    auto encoder = media::MjpegEncoder::create(w, h, 4);
    vfw::CameraConverter converter;
    std::vector<std::vector<std::uint8_t>> out;
    vfw::Frame f;
    for (int i = 0; i < count; ++i) {
        cam->nextFrame(f, 100, nullptr);
        media::PictureRef picture;
        if (!encoder || !converter.toPicture(f, &picture)) break;
        out.push_back(encoder->encode(picture));
    }
    return out;
}

double ThreadCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds per frame that taking frames from a real-time camera costs by itself: waking up
// for each frame and copying it out of the camera's buffer. Measured on a thread of its own
// that does nothing else, for 3 s.
double CameraCostPerFrame(vfw::Driver& camera) {
    double cost = 0;
    std::thread([&] {
        camera.start(30);
        vfw::Frame f;
        int frames = 0;
        const auto end = Clock::now() + std::chrono::seconds(3);
        const double start = ThreadCpuSeconds();
        while (Clock::now() < end)
            if (camera.nextFrame(f, 100, nullptr) == 0) ++frames;
        cost = frames ? (ThreadCpuSeconds() - start) / frames : 0;
        camera.stop();
    }).join();
    return cost;
}

struct Result {
    unsigned written = 0, dropped = 0, repeated = 0;
    double cpuPerFrameMs = 0;  // beyond the camera's own cost
    double guiPerFrameMs = 0;  // the GUI thread's part (what the preview adds lands there)
};

// Captures `seconds` from driver `index` of the current table into `file`, with preview on or
// off; `cameraCost` CPU seconds per camera frame (at `cameraFps`) are taken off.
Result RunOnce(WPARAM index, const std::string& label, const std::string& file, bool preview,
               double cameraCost, double cameraFps) {
    QWidget host;
    host.resize(320, 240);
    const HWND hostHandle =
        win::RegisterWindow(&host, [](UINT, WPARAM, LPARAM) { return LRESULT(0); });
    host.show();
    const HWND cap =
        capCreateCaptureWindowA("bench", WS_CHILD | WS_VISIBLE, 0, 0, 320, 240, hostHandle, 0);
    SendMessageA(cap, WM_CAP_SET_CALLBACK_STATUSA, 0, reinterpret_cast<LPARAM>(&Status));
    Result r;
    if (!SendMessageA(cap, WM_CAP_DRIVER_CONNECT, index, 0)) {
        std::printf("driver %u does not connect\n", unsigned(index));
        DestroyWindow(cap);
        return r;
    }
    CAPTUREPARMS p{};
    SendMessageA(cap, WM_CAP_GET_SEQUENCE_SETUP, sizeof p, reinterpret_cast<LPARAM>(&p));
    p.dwRequestMicroSecPerFrame = 66667;
    p.fYield = TRUE;
    p.fAbortLeftMouse = p.fAbortRightMouse = FALSE;
    p.fLimitEnabled = TRUE;
    p.wTimeLimit = seconds;
    SendMessageA(cap, WM_CAP_SET_SEQUENCE_SETUP, sizeof p, reinterpret_cast<LPARAM>(&p));
    SendMessageA(cap, WM_CAP_FILE_SET_CAPTURE_FILEA, 0, reinterpret_cast<LPARAM>(file.c_str()));
    SendMessageA(cap, WM_CAP_SET_SCALE, 1, 0);
    SendMessageA(cap, WM_CAP_SET_PREVIEWRATE, 40, 0);
    SendMessageA(cap, WM_CAP_SET_PREVIEW, preview ? 1 : 0, 0);

    ended = false;
    QEventLoop events;
    loop = &events;
    QTimer::singleShot((seconds + 20) * 1000, &events,
                       &QEventLoop::quit);  // a capture that never ends
    const double cpu0 = CpuSeconds(), gui0 = ThreadCpuSeconds();
    SendMessageA(cap, WM_CAP_SEQUENCE, 0, 0);
    if (!ended) events.exec();
    loop = nullptr;
    const double cpu = CpuSeconds() - cpu0, gui = ThreadCpuSeconds() - gui0;
    SendMessageA(cap, WM_CAP_SET_PREVIEW, 0, 0);
    SendMessageA(cap, WM_CAP_DRIVER_DISCONNECT, 0, 0);
    DestroyWindow(cap);

    std::sscanf(finalText.c_str(), "Capture done: %u frames (%u dropped, %u repeated)", &r.written,
                &r.dropped, &r.repeated);
    const double camera = cameraCost * cameraFps * seconds;
    r.cpuPerFrameMs = r.written ? (cpu - camera) / r.written * 1e3 : 0.0;
    r.guiPerFrameMs = r.written ? gui / r.written * 1e3 : 0.0;
    std::printf(
        "%-30s preview %-3s  written/due %3u/%u  dropped %u  repeated %u  cpu/frame %.3f ms "
        "(camera's own %.3f ms taken off; the GUI thread's part %.3f ms)  peak RSS %ld MiB\n",
        label.c_str(), preview ? "on" : "off", r.written, seconds * 15, r.dropped, r.repeated,
        r.cpuPerFrameMs, r.written ? camera / r.written * 1e3 : 0.0,
        r.written ? gui / r.written * 1e3 : 0.0, PeakRssKb() / 1024);
    std::printf("%-30s status: %s\n", "", finalText.c_str());
    std::fflush(stdout);
    return r;
}

void PassThrough(const std::string& file) {
    const auto jpegs = MakeJpegs(1280, 720, 30);
    std::size_t bytes = 0;
    for (const auto& j : jpegs) bytes += j.size();
    JpegCamera alone(&jpegs, 1280, 720, 30);
    const double copy = CameraCostPerFrame(alone);
    std::printf(
        "pass-through: 1280x720 JPEG frames of %zu KiB on average; waking up for one and copying "
        "it "
        "out costs %.3f ms\n",
        jpegs.empty() ? 0 : bytes / jpegs.size() / 1024, copy * 1e3);
    {
        vfw::Frame f;
        f.pixelFormat = base::FourCC('M', 'J', 'P', 'G');
        f.width = 1280;
        f.height = 720;
        f.data = jpegs.front();
        vfw::CameraConverter converter;
        const double start = CpuSeconds();
        for (int i = 0; i < 100; ++i) converter.toImage(f, QSize(320, 240));
        std::printf(
            "one 1280x720 JPEG frame decoded and converted for a 320x240 preview: %.3f ms\n",
            (CpuSeconds() - start) * 10);
    }
    vfw::DriverEntry jpegEntry;
    jpegEntry.name = "JPEG camera";
    jpegEntry.open = [&jpegs](int*) {
        return std::unique_ptr<vfw::Driver>(new JpegCamera(&jpegs, 1280, 720, 30));
    };
    vfw::SetDriverTableForTesting([jpegEntry] { return std::vector<vfw::DriverEntry>{jpegEntry}; });
    const Result passOff = RunOnce(0, "pass-through 1280x720 MJPEG", file, false, copy, 30);
    RunOnce(0, "pass-through 1280x720 MJPEG", file, true, copy, 30);
    std::printf(
        "=> pass-through, %d cores: CPU per frame beyond the copy: %.3f ms (goal <= 0.2 ms)\n\n",
        Cores(), passOff.cpuPerFrameMs);
}

// CPU seconds per frame of the encoder alone: a test-pattern picture described for FFmpeg and
// compressed to MJPEG, as the capture file does with each raw frame, and nothing else.
double EncoderCostPerFrame(int w, int h) {
    vfw::TestPatternOptions o;
    o.realTime = false;
    o.width = w;
    o.height = h;
    auto cam = vfw::MakeTestPattern(o);
    cam->start(30);
    std::vector<vfw::Frame> frames(8);
    for (auto& f : frames) cam->nextFrame(f, 100, nullptr);
    auto encoder = media::MjpegEncoder::create(w, h, 4);
    vfw::CameraConverter converter;
    if (!encoder) return 0;
    const double start = CpuSeconds();
    for (int i = 0; i < 120; ++i) {
        media::PictureRef picture;
        if (!converter.toPicture(frames[std::size_t(i) % frames.size()], &picture)) return 0;
        encoder->encode(picture);
    }
    return (CpuSeconds() - start) / 120;
}

// Raw YUV from the test pattern at w x h, compressed to MJPEG, preview off and on.
void Raw(const std::string& file, int w, int h) {
    vfw::TestPatternOptions o;
    o.fps = 30;
    o.width = w;
    o.height = h;
    vfw::SetDriverTableForTesting(
        [o] { return std::vector<vfw::DriverEntry>{vfw::TestPatternEntry(o)}; });
    // The camera's own part, as for pass-through: the test pattern in real time on a thread
    // of its own, waking up for each frame and drawing it.
    double draw = 0;
    {
        auto cam = vfw::MakeTestPattern(o);
        draw = CameraCostPerFrame(*cam);
        std::printf(
            "the %dx%d test pattern at 30 fps: waking up for a frame and drawing it costs "
            "%.3f ms\n",
            w, h, draw * 1e3);
    }
    const double encoder = EncoderCostPerFrame(w, h);
    {
        vfw::TestPatternOptions still = o;
        still.realTime = false;
        auto cam = vfw::MakeTestPattern(still);
        cam->start(30);
        vfw::Frame f;
        cam->nextFrame(f, 100, nullptr);
        vfw::CameraConverter converter;
        const double start = CpuSeconds();
        for (int i = 0; i < 100; ++i) converter.toImage(f, QSize(320, 240));
        std::printf(
            "one %dx%d frame converted for a 320x240 preview: %.3f ms; compressed to MJPEG alone: "
            "%.3f ms\n",
            w, h, (CpuSeconds() - start) * 10, encoder * 1e3);
    }
    const std::string label =
        "raw " + std::to_string(w) + "x" + std::to_string(h) + " YUV to MJPEG";
    if (previewOnly >= 0) {
        RunOnce(0, label, file, previewOnly == 1, draw, 30);
        return;
    }
    const Result off = RunOnce(0, label, file, false, draw, 30);
    const Result on = RunOnce(0, label, file, true, draw, 30);
    const double goal = w * h >= 1280 * 720 ? 1.1 : 1.3;
    std::printf(
        "=> %dx%d, %d cores: capture CPU per frame %.3f ms against the encoder alone %.3f ms: %.2f "
        "(goal <= %.1f);"
        " preview on / off %.3f / %.3f ms: %.2f (goal <= 1.10); the GUI thread's part on / off "
        "%.3f / %.3f ms\n\n",
        w, h, Cores(), off.cpuPerFrameMs, encoder * 1e3,
        encoder > 0 ? off.cpuPerFrameMs / (encoder * 1e3) : 0.0, goal, on.cpuPerFrameMs,
        off.cpuPerFrameMs, off.cpuPerFrameMs > 0 ? on.cpuPerFrameMs / off.cpuPerFrameMs : 0.0,
        on.guiPerFrameMs, off.guiPerFrameMs);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int driver = -1;
    std::string out = "bench-capture.avi";
    std::string only;  // "pass-through", "raw", "vga" or "1080p": that part alone
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--driver")
            driver = std::atoi(argv[i + 1]);
        else if (flag == "--seconds")
            seconds = std::max(1, std::atoi(argv[i + 1]));
        else if (flag == "--out")
            out = argv[i + 1];
        else if (flag == "--only")
            only = argv[i + 1];
        else if (flag == "--preview")
            previewOnly = std::string(argv[i + 1]) == "on" ? 1 : 0;
    }
    if (driver >= 0) {
        RunOnce(WPARAM(driver), "driver " + std::to_string(driver), out, false, 0, 0);
        return ended ? 0 : 1;
    }
    QTemporaryDir dir;
    const std::string file = dir.filePath("bench.avi").toStdString();

    if (only.empty() || only == "pass-through") PassThrough(file);
    if (only.empty() || only == "raw" || only == "vga") Raw(file, 640, 480);
    if (only.empty() || only == "raw" || only == "1080p") Raw(file, 1920, 1080);
    return 0;
}
