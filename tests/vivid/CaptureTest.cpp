/*
 * Drives a capture window the way an application does, by window messages and a status callback,
 * and turns what comes back into results a test can check. OnStatus appends each report to a
 * shared list while events are processed; Capture clears that list, starts a sequence, pumps
 * events until an ending report appears and then copies the list out. SetUp gives each test its
 * own folder and window, and a camera has to be connected through Open or Connect before Capture.
 */
#include "tests/vivid/CaptureTest.h"

#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <regex>

namespace guest {
namespace {

namespace fs = std::filesystem;

// Status callback state: written and read on the GUI thread only.
std::vector<Report> reports;
std::uint32_t frameLimit = 0xffffffffu;

double NowMs() {
    static QElapsedTimer clock;
    if (!clock.isValid()) clock.start();
    return double(clock.nsecsElapsed()) / 1e6;
}

// The program's callback: every report is kept; the frame report at the limit aborts.
LRESULT OnStatus(HWND hwnd, int id, const char* text) {
    reports.push_back({id, text ? text : "", NowMs()});
    if (id == IDS_CAP_STAT_VIDEOCURRENT) {
        const long n = LeadingCount(reports.back().text);
        if (CaptureTest::onFrame) CaptureTest::onFrame(int(n));
        // The sign test must come first: a report without a count gives -1, which as uint32_t is
        // 0xffffffff and would reach even the "no limit" value and abort the capture.
        if (n >= 0 && std::uint32_t(n) >= frameLimit) SendMessageA(hwnd, WM_CAP_ABORT, 0, 0);
    }
    return TRUE;
}

}  // namespace

// The number has to fill the text up to the first blank: "120 frames" gives 120, while "12a
// frames", a lone "120" and a text that starts with a blank give -1.
long LeadingCount(const std::string& text) {
    const auto blank = text.find(' ');
    if (blank == std::string::npos || blank == 0) return -1;
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    return end == text.c_str() + blank ? n : -1;
}

bool EndsCapture(int id) {
    return id == IDS_CAP_END || id == IDS_CAP_STOPPED_CAMERA || id == IDS_CAP_STOPPED_DISK ||
           id == IDS_CAP_FAILED;
}

Counts ParseCounts(const std::string& text) {
    Counts c;
    std::smatch m;
    if (std::regex_search(text, m, std::regex(R"((\d+) frames)"))) c.frames = std::stol(m[1]);
    if (std::regex_search(text, m, std::regex(R"((\d+) dropped)"))) c.dropped = std::stol(m[1]);
    if (std::regex_search(text, m, std::regex(R"((\d+) repeated)"))) c.repeated = std::stol(m[1]);
    if (std::regex_search(text, m, std::regex(R"(([0-9]+\.[0-9]+) s\b)")))
        c.seconds = std::stod(m[1]);
    if (std::regex_search(text, m, std::regex(R"(([0-9]+(\.[0-9]+)?) fps)")))
        c.cameraFps = std::stod(m[1]);
    return c;
}

const fs::path& CaptureTest::Top() {
    // Fixed by the first call, which must therefore come before the current folder changes; SetUp
    // makes it before entering the test's folder.
    static const fs::path top = fs::current_path();
    return top;
}

void CaptureTest::ExpectFramesOutside(const std::string& file, long frames) {
    std::ofstream out(Top() / "expected-frames.txt", std::ios::app);
    out << fs::relative(fs::current_path() / file, Top()).string() << ' ' << frames << '\n';
}

void CaptureTest::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    // A parameterized test has slashes in its name; replacing them keeps the scratch folder a
    // single level below Top().
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    dir = Top() / name;
    fs::create_directories(dir);
    fs::current_path(dir);
    panel.resize(320, 240);
    panel.show();
    parent = win::RegisterWindow(&panel, [](UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    window = capCreateCaptureWindowA("PlixaSoft", WS_CHILD | WS_VISIBLE, 0, 0, 320, 240, parent, 0);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(
        SendMessageA(window, WM_CAP_SET_CALLBACK_STATUSA, 0, reinterpret_cast<LPARAM>(&OnStatus)));
    reports.clear();
    onFrame = nullptr;
    frameLimit = 0xffffffffu;
}

void CaptureTest::TearDown() {
    if (window) {
        // The callback goes first, so that reports caused by disconnecting or destroying the
        // window do not reach OnStatus. The window is 0 when SetUp failed early, since GoogleTest
        // runs TearDown even then.
        SendMessageA(window, WM_CAP_SET_CALLBACK_STATUSA, 0, 0);
        SendMessageA(window, WM_CAP_DRIVER_DISCONNECT, 0, 0);
        DestroyWindow(window);
        window = 0;
    }
    // onFrame is static and may hold references to locals of the finished test, so it must not
    // outlive it.
    onFrame = nullptr;
    fs::current_path(Top());
}

bool CaptureTest::Connect(int index) {
    if (!SendMessageA(window, WM_CAP_DRIVER_CONNECT, WPARAM(index), 0)) return false;
    CAPTUREPARMS p{};
    if (!SendMessageA(window, WM_CAP_GET_SEQUENCE_SETUP, sizeof p, reinterpret_cast<LPARAM>(&p)))
        return true;
    // 66667 microseconds a frame is about 15 frames a second. The structure was read from the
    // window first, so fields not set here keep their values.
    p.dwRequestMicroSecPerFrame = 66667;
    p.fYield = TRUE;
    p.fCaptureAudio = FALSE;
    p.vKeyAbort = VK_ESCAPE;
    p.fAbortLeftMouse = FALSE;
    p.fAbortRightMouse = FALSE;
    p.fLimitEnabled = FALSE;
    p.fMCIControl = FALSE;
    return SendMessageA(window, WM_CAP_SET_SEQUENCE_SETUP, sizeof p,
                        reinterpret_cast<LPARAM>(&p)) != 0;
}

QImage CaptureTest::PreviewShot() {
    auto* view = panel.findChild<QWidget*>("CaptureWindow");
    return view ? view->grab().toImage() : QImage();
}

void CaptureTest::Open(int index) {
    ASSERT_TRUE(Connect(index));
    ASSERT_TRUE(SendMessageA(window, WM_CAP_FILE_SET_CAPTURE_FILEA, 0,
                             reinterpret_cast<LPARAM>("Video.avi")));
    SendMessageA(window, WM_CAP_SET_SCALE, 1, 0);
    SendMessageA(window, WM_CAP_SET_PREVIEWRATE, 40, 0);
    SendMessageA(window, WM_CAP_SET_OVERLAY, 0, 0);
    SendMessageA(window, WM_CAP_SET_PREVIEW, 1, 0);
    // The preview shows the camera's picture before anything else touches the device.
    ASSERT_NE(panel.findChild<QWidget*>("CaptureWindow"), nullptr);
    QElapsedTimer clock;
    clock.start();
    bool picture = false;
    while (!picture && clock.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const QImage shot = PreviewShot();
        // Samples each eighth pixel of the middle row; one brighter than 64 is enough. A null shot
        // has width 0 and simply leads to another round.
        for (int x = 0; x < shot.width() && !picture; x += 8)
            picture = qGray(shot.pixel(x, shot.height() / 2)) > 64;
    }
    ASSERT_TRUE(picture) << "no preview picture within 20 s";
}

CaptureResult CaptureTest::Capture(std::uint32_t limit, double limitSeconds,
                                   const peer::Device* camera) {
    CaptureResult r;
    // Reports still queued from before (an earlier preview's end) are not this capture's.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    reports.clear();
    frameLimit = limit;
    QElapsedTimer clock;
    clock.start();
    SendMessageA(window, WM_CAP_SEQUENCE, 0, 0);
    while (clock.elapsed() < limitSeconds * 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        bool ended = false, framed = false;
        for (const auto& rep : reports) {
            ended = ended || EndsCapture(rep.id);
            framed = framed || rep.id == IDS_CAP_STAT_VIDEOCURRENT;
        }
        // Asked only once a frame has been reported, so that the camera is streaming. A rate of 0
        // counts as not yet read and is tried again in the next round.
        if (framed && r.deviceRate == 0 && camera && camera->ok()) r.deviceRate = camera->Rate();
        if (ended) break;
        ::usleep(2000);
    }
    r.wallSeconds = clock.elapsed() / 1000.0;
    // Reports queued behind the last one still arrive.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    r.reports = reports;
    for (const auto& rep : reports) {
        // The first ending report is kept even if another follows, whereas lastFrame is
        // overwritten until the newest frame report remains.
        if (EndsCapture(rep.id) && r.end.id == 0) r.end = rep;
        if (rep.id == IDS_CAP_STAT_VIDEOCURRENT) r.lastFrame = rep;
    }
    frameLimit = 0xffffffffu;
    return r;
}

// SendMessageA does not return while the modal dialog is open, so the work is done from a timer
// that ticks inside the dialog's own event loop. A dialog with another object name is left alone
// and the timer goes on waiting.
bool CaptureTest::WithDialog(UINT msg, const QString& name,
                             const std::function<void(QDialog*)>& act) {
    bool seen = false;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != name) return;
        // Stopped before act runs, because act may process events itself and a further tick would
        // then call it a second time.
        timer.stop();
        seen = true;
        act(dialog);
        if (dialog->isVisible()) dialog->reject();
    });
    timer.start();
    SendMessageA(window, msg, 0, 0);
    timer.stop();
    return seen;
}

}  // namespace guest
