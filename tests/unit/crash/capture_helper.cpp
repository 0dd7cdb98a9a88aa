// Runs one capture with the test-pattern camera in the current folder, as the program drives
// the capture window, and prints what the status callback hears, one line each, flushed:
//   status <id> <text>     every status report
//   frames <n>             the frames captured so far (from the report of written frames)
//   end <id> <text>        the last report of the capture
//   second <result> <n>    with --second: a capture of 10 frames after the first one ended
// Options:
//   --fsize-limit <bytes>  the process may write files up to this size (a full disk); lifted
//                          again before the second capture
//   --stall-after <n>      the camera stops giving pictures after n frames (until the second
//                          capture)
//   --second               once the first capture has ended, capture again into Second.avi
//   --file <name>          the capture file (default Video.avi)
//   --remove-folder <dir>  removes the (empty) folder of the capture file after naming it, so
//                          that the capture cannot create the file
// The camera runs at 15 fps on the wall clock and is never hurried by the engine (it waits
// for each report), so the file's frame k carries bar code k. Exit code 0 when the capture
// window answered as expected.

#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QWidget>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/vfw/Driver.h"
#include "platform/vfw/TestPattern.h"
#include "platform/vfw/Vfw.h"
#include "platform/win/Win.h"

namespace {

std::atomic<long> g_stallAfter{-1};  // frames before the camera stalls; -1: never
HWND g_cap = 0;
int g_endId = 0;
bool g_ended = false;
QEventLoop* g_loop = nullptr;
unsigned g_frames = 0;
unsigned g_abortAt = 0;  // aborts the capture at this many frames (the second capture)

// The test pattern, waited for rather than dropped when the engine is busy, and able to stall.
class PacedPattern final : public vfw::Driver {
public:
    PacedPattern() {
        vfw::TestPatternOptions o;
        o.fps = 15;
        inner_ = vfw::MakeTestPattern(o);
    }
    std::vector<vfw::VideoFormat> formats() override { return inner_->formats(); }
    vfw::VideoFormat format() override { return inner_->format(); }
    int setFormat(const vfw::VideoFormat& f) override { return inner_->setFormat(f); }
    std::vector<vfw::Control> controls() override { return inner_->controls(); }
    int setControl(std::uint32_t id, std::int32_t v) override { return inner_->setControl(id, v); }
    int start(double fps) override {
        given_ = 0;
        return inner_->start(fps);
    }
    void stop() override { inner_->stop(); }
    double rate() override { return inner_->rate(); }
    bool live() const override { return false; }
    int nextFrame(vfw::Frame& frame, int timeoutMs, std::uint32_t* dropped) override {
        const long stall = g_stallAfter.load();
        if (stall >= 0 && given_ >= stall) {
            std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
            return ETIMEDOUT;
        }
        const int e = inner_->nextFrame(frame, timeoutMs, dropped);
        if (e == 0) ++given_;
        return e;
    }

private:
    std::unique_ptr<vfw::Driver> inner_;
    long given_ = 0;  // engine thread while streaming
};

LRESULT OnStatus(HWND, int id, const char* text) {
    std::printf("status %d %s\n", id, text ? text : "");
    if (id == IDS_CAP_STAT_VIDEOCURRENT && text) {
        g_frames = unsigned(std::strtoul(text, nullptr, 10));
        std::printf("frames %u\n", g_frames);
        if (g_abortAt && g_frames >= g_abortAt) SendMessageA(g_cap, WM_CAP_ABORT, 0, 0);
    }
    if (id == IDS_CAP_END || id == IDS_CAP_STOPPED_CAMERA || id == IDS_CAP_STOPPED_DISK ||
        id == IDS_CAP_FAILED) {
        std::printf("end %d %s\n", id, text ? text : "");
        g_endId = id;
        g_ended = true;
        if (g_loop) g_loop->quit();
    }
    std::fflush(stdout);
    return TRUE;
}

// Starts a capture and runs events until its last report.
bool Capture() {
    g_ended = false;
    g_frames = 0;
    if (!SendMessageA(g_cap, WM_CAP_SEQUENCE, 0, 0)) return false;
    QEventLoop loop;
    g_loop = &loop;
    if (!g_ended) loop.exec();
    g_loop = nullptr;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::string file = "Video.avi", removeFolder;
    long fsizeLimit = -1;
    bool second = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (a == "--fsize-limit")
            fsizeLimit = std::stol(next());
        else if (a == "--stall-after")
            g_stallAfter = std::stol(next());
        else if (a == "--second")
            second = true;
        else if (a == "--file")
            file = next();
        else if (a == "--remove-folder")
            removeFolder = next();
        else
            return std::fprintf(stderr, "unknown option %s\n", a.c_str()), 2;
    }
    if (fsizeLimit >= 0) {
        std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
        rlimit r{rlim_t(fsizeLimit), RLIM_INFINITY};
        if (setrlimit(RLIMIT_FSIZE, &r) != 0) return std::perror("setrlimit"), 2;
    }
    vfw::SetDriverTableForTesting([] {
        vfw::DriverEntry e = vfw::TestPatternEntry();
        e.open = [](int*) { return std::unique_ptr<vfw::Driver>(new PacedPattern); };
        return std::vector<vfw::DriverEntry>{e};
    });

    QWidget panel;
    panel.resize(330, 250);
    const HWND host = win::RegisterWindow(&panel, [](UINT, WPARAM, LPARAM) { return LRESULT(0); });
    g_cap = capCreateCaptureWindowA("PlixaSoft", WS_CHILD | WS_VISIBLE, 0, 0, 320, 240, host, 0);
    if (!g_cap) return std::fprintf(stderr, "no capture window\n"), 3;
    SendMessageA(g_cap, WM_CAP_SET_CALLBACK_STATUSA, 0, reinterpret_cast<LPARAM>(&OnStatus));
    if (!SendMessageA(g_cap, WM_CAP_DRIVER_CONNECT, 0, 0))
        return std::fprintf(stderr, "no driver\n"), 3;
    if (!SendMessageA(g_cap, WM_CAP_FILE_SET_CAPTURE_FILEA, 0,
                      reinterpret_cast<LPARAM>(file.c_str()))) {
        std::printf("setfile 0\n");
        return 0;
    }
    std::printf("setfile 1\n");
    if (!removeFolder.empty() && ::rmdir(removeFolder.c_str()) != 0) return std::perror("rmdir"), 2;
    CAPTUREPARMS p{};
    SendMessageA(g_cap, WM_CAP_GET_SEQUENCE_SETUP, sizeof p, reinterpret_cast<LPARAM>(&p));
    p.dwRequestMicroSecPerFrame = 66667;
    p.fYield = TRUE;
    p.fAbortLeftMouse = p.fAbortRightMouse = FALSE;
    p.fLimitEnabled = FALSE;
    p.fCaptureAudio = FALSE;
    SendMessageA(g_cap, WM_CAP_SET_SEQUENCE_SETUP, sizeof p, reinterpret_cast<LPARAM>(&p));
    std::fflush(stdout);
    if (!Capture()) return std::fprintf(stderr, "the capture did not start\n"), 3;

    if (second) {
        if (fsizeLimit >= 0) {
            rlimit r{RLIM_INFINITY, RLIM_INFINITY};
            setrlimit(RLIMIT_FSIZE, &r);
        }
        g_stallAfter = -1;
        g_abortAt = 10;
        const char* name = "Second.avi";
        const LRESULT named =
            SendMessageA(g_cap, WM_CAP_FILE_SET_CAPTURE_FILEA, 0, reinterpret_cast<LPARAM>(name));
        const bool ok = named && Capture();
        std::printf("second %d %u\n", ok ? g_endId : 0, g_frames);
    }
    std::fflush(stdout);
    DestroyWindow(g_cap);
    return 0;
}
