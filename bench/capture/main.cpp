// Captures 10 s from the real-time test-pattern camera (30 fps, decimated to 15) at 640x480
// and at 1920x1080 through the capture window, with preview on as the program runs it, and
// prints frames written against frames due, frames dropped, CPU time per captured frame and
// peak resident memory. The camera's own drawing time is measured apart and shown too, so the
// capture's cost can be read without it.
//
// bench_capture --driver N [--seconds S] [--out FILE] does the same with entry N of the real
// driver table (a V4L2 camera, say), without any display, and keeps the file.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <string>

#include "platform/vfw/Driver.h"
#include "platform/vfw/TestPattern.h"
#include "platform/vfw/Vfw.h"
#include "platform/win/Win.h"

namespace {

int seconds = 10;
std::string finalText;
bool ended = false;

LRESULT Status(HWND, int id, const char* text) {
    if (id == IDS_CAP_END || id == IDS_CAP_STOPPED_CAMERA || id == IDS_CAP_STOPPED_DISK || id == IDS_CAP_FAILED) {
        finalText = text ? text : "";
        ended = true;
    }
    return TRUE;
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long PeakRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// CPU seconds the test pattern needs to draw one frame at this size.
double CameraCostPerFrame(int w, int h) {
    vfw::TestPatternOptions o;
    o.realTime = false;
    o.width = w;
    o.height = h;
    auto cam = vfw::MakeTestPattern(o);
    cam->Start(30);
    vfw::Frame f;
    const double start = CpuSeconds();
    for (int i = 0; i < 60; ++i) cam->NextFrame(f, 100, nullptr);
    return (CpuSeconds() - start) / 60;
}

// Captures from driver `index` of the current table into `file`; w x h only labels the line
// (0 x 0: the driver's own size), and the camera's own cost is subtracted when `camera` > 0.
void RunOnce(WPARAM index, int w, int h, const std::string& file, double cameraCostPerFrame) {

    QWidget host;
    host.resize(320, 240);
    const HWND hostHandle = win::RegisterWindow(&host, [](UINT, WPARAM, LPARAM) { return LRESULT(0); });
    host.show();
    const HWND cap = capCreateCaptureWindowA("bench", WS_CHILD | WS_VISIBLE, 0, 0, 320, 240, hostHandle, 0);
    SendMessageA(cap, WM_CAP_SET_CALLBACK_STATUSA, 0, reinterpret_cast<LPARAM>(&Status));
    if (!SendMessageA(cap, WM_CAP_DRIVER_CONNECT, index, 0)) {
        std::printf("driver %u does not connect\n", unsigned(index));
        DestroyWindow(cap);
        return;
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
    SendMessageA(cap, WM_CAP_SET_PREVIEW, 1, 0);

    ended = false;
    const double cpu0 = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    SendMessageA(cap, WM_CAP_SEQUENCE, 0, 0);
    while (!ended && wall.elapsed() < (seconds + 20) * 1000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    const double cpu = CpuSeconds() - cpu0;
    SendMessageA(cap, WM_CAP_SET_PREVIEW, 0, 0);
    SendMessageA(cap, WM_CAP_DRIVER_DISCONNECT, 0, 0);
    DestroyWindow(cap);

    unsigned written = 0, dropped = 0;
    std::sscanf(finalText.c_str(), "Capture done: %u frames (%u dropped)", &written, &dropped);
    const unsigned due = seconds * 15;
    const double camera = cameraCostPerFrame * 30 * seconds;  // frames the camera drew
    if (w == 0) std::printf("driver %u\n", unsigned(index));
    std::printf("%4dx%-4d  written/due %3u/%u  dropped %u  cpu/frame %.2f ms (%.2f ms without the camera)  "
                "peak RSS %ld MiB\n",
                w, h, written, due, dropped, written ? cpu / written * 1e3 : 0.0,
                written ? (cpu - camera) / written * 1e3 : 0.0, PeakRssKb() / 1024);
    std::printf("           status: %s\n", finalText.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int driver = -1;
    std::string out = "bench-capture.avi";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--driver") driver = std::atoi(argv[i + 1]);
        else if (flag == "--seconds") seconds = std::max(1, std::atoi(argv[i + 1]));
        else if (flag == "--out") out = argv[i + 1];
    }
    if (driver >= 0) {
        RunOnce(WPARAM(driver), 0, 0, out, 0);
        return ended ? 0 : 1;
    }
    QTemporaryDir dir;
    for (const auto& [w, h] : {std::pair{640, 480}, std::pair{1920, 1080}}) {
        vfw::TestPatternOptions o;
        o.fps = 30;
        o.realTime = true;
        o.width = w;
        o.height = h;
        vfw::SetDriverTableForTesting([o] { return std::vector<vfw::DriverEntry>{vfw::TestPatternEntry(o)}; });
        const std::string file = dir.filePath(QString("bench-%1x%2.avi").arg(w).arg(h)).toStdString();
        RunOnce(0, w, h, file, CameraCostPerFrame(w, h));
    }
    return 0;
}
