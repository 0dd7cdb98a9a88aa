// The capture window driven by its messages, as the capture controller drives it, with the
// test-pattern camera (faster than real time where the test is about content, in real time
// where it is about timing) and with cameras that vanish.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QListWidget>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "VfwTestSupport.h"
#include "platform/base/Path.h"
#include "platform/media/avi/VideoReader.h"
#include "platform/vfw/Barcode.h"
#include "platform/vfw/CaptureFileLock.h"
#include "platform/vfw/Driver.h"
#include "platform/vfw/TestPattern.h"
#include "platform/vfw/Vfw.h"
#include "platform/win/Win.h"

namespace {

using namespace vfwtest;

// One call of the status callback as StatusCallback saw it. The text is copied into a std::string,
// so a test can read it long after the callback has returned.
struct Report {
    int id;
    std::string text;
};

// What the controller's callback does: show the text, abort at the frame limit. Plain
// function pointers carry no state, so the callback's state is global.
struct CallbackState {
    // SetUp fills this in. A hook that captures nothing reaches the window through it, but a test
    // that assigns a fresh CallbackState sets it back to 0.
    HWND window = 0;
    // Any value from 0 up is a live limit, because StatusCallback tests for >= 0; -1 has to stay
    // the "none" value.
    long limit = -1;  // -1: none
    std::vector<Report> reports;
    // Runs at the end of StatusCallback, after the report is stored and after an abort at the
    // limit has been sent. Its argument refers to an element of g.reports, so a hook must not use
    // it after doing something that adds another report, since the vector may then have moved.
    std::function<void(const Report&)> extra;
    // The usual condition to wait for. It looks through the whole list and not just at the last
    // entry, so a report that follows the end does not hide it. A normal end, a lost camera, a
    // full disk and a failed start count as an end; IDS_CAP_NO_PICTURE does not.
    bool finished() const {
        for (const auto& r : reports)
            if (r.id == IDS_CAP_END || r.id == IDS_CAP_STOPPED_CAMERA ||
                r.id == IDS_CAP_STOPPED_DISK || r.id == IDS_CAP_FAILED)
                return true;
        return false;
    }
    // Needs at least one report, since back() of an empty vector is undefined. Tests call it once
    // finished() holds or after looking at empty().
    const Report& last() const { return reports.back(); }
    // The running frame numbers, read from the digits before the first space: "12 frames captured
    // (0 dropped, 0 repeated)" gives 12. std::stol throws if the text does not begin with a
    // number.
    std::vector<long> counts() const {
        std::vector<long> v;
        for (const auto& r : reports)
            if (r.id == IDS_CAP_STAT_VIDEOCURRENT)
                v.push_back(std::stol(r.text.substr(0, r.text.find(' '))));
        return v;
    }
};
// Shared by the callback, the hooks and the test bodies without a lock, which holds because
// StatusCallback checks that it runs on the GUI thread.
CallbackState g;

// Stores the report first, then aborts at the limit, then runs the hook. The abort is sent from
// inside the callback, so the window has handled it before it goes on to another frame: with a
// limit of 45, the report for frame 45 ends the capture and the file holds exactly 45 frames.
LRESULT StatusCallback(HWND hwnd, int id, const char* text) {
    EXPECT_EQ(QThread::currentThread(), qApp->thread()) << "callback off the GUI thread";
    g.reports.push_back({id, text ? text : ""});
    if (id == IDS_CAP_STAT_VIDEOCURRENT && g.limit >= 0) {
        const std::string t = text;
        if (std::stol(t.substr(0, t.find(' '))) >= g.limit) SendMessageA(hwnd, WM_CAP_ABORT, 0, 0);
    }
    if (g.extra) g.extra(g.reports.back());
    return TRUE;
}

// A camera that stops existing after `frames` frames, as an unplugged USB camera does.
class VanishingCamera final : public vfw::Driver {
public:
    // Wraps a working driver and forwards to it until the count is used up. start() does not
    // refill left_, so the count covers the life of the object and not one run of the stream.
    VanishingCamera(std::unique_ptr<vfw::Driver> inner, std::uint32_t frames)
        : inner_(std::move(inner)), left_(frames) {}
    std::vector<vfw::VideoFormat> formats() override { return inner_->formats(); }
    vfw::VideoFormat format() override { return inner_->format(); }
    int setFormat(const vfw::VideoFormat& f) override { return inner_->setFormat(f); }
    // An empty list of controls goes with the EINVAL below: the camera offers nothing to set and
    // refuses whatever is set anyway.
    std::vector<vfw::Control> controls() override { return {}; }
    int setControl(std::uint32_t, std::int32_t) override { return EINVAL; }
    int start(double fps) override { return inner_->start(fps); }
    void stop() override { inner_->stop(); }
    double rate() override { return inner_->rate(); }
    bool live() const override { return inner_->live(); }
    int nextFrame(vfw::Frame& f, int timeoutMs, std::uint32_t* dropped) override {
        // Answers at once instead of waiting out timeoutMs, and left_ stays 0, so later calls get
        // ENODEV as well. With 12 frames, calls 1 to 12 go through and the 13th fails.
        if (left_ == 0) return ENODEV;
        // Counts calls, not pictures: a call on which the inner driver fails uses one up too.
        --left_;
        return inner_->nextFrame(f, timeoutMs, dropped);
    }

private:
    std::unique_ptr<vfw::Driver> inner_;
    std::uint32_t left_;
};

// A driver table entry for the test pattern under a name of the test's choice, which the status
// texts and the driver description then show. The default size equals that of the capture window,
// so a picture of the window keeps the frame's own scale.
vfw::DriverEntry Pattern(double fps, bool realTime, const char* name = "Vistrel test pattern",
                         int width = 320, int height = 240) {
    vfw::TestPatternOptions o;
    o.fps = fps;
    o.realTime = realTime;
    o.width = width;
    o.height = height;
    auto e = vfw::TestPatternEntry(o);
    e.name = name;
    return e;
}

// Builds a host widget, a capture window as its child and the status callback, and takes them down
// in the reverse order. Most tests then call Open, start a capture, wait for g to show its end and
// compare the bar codes in the file with the frames expected in each slot.
class CaptureWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first because reports left from an earlier test would make finished() true before
        // this one has captured anything.
        g = CallbackState{};
        ASSERT_TRUE(dir_.isValid());
        UseDrivers({Pattern(15, false)});
        host_ = new QWidget;
        host_->resize(320, 240);
        // The host needs a window handle of its own to serve as the parent in
        // capCreateCaptureWindowA. Its handler answers 0 to whatever message it gets.
        hostHandle_ = win::RegisterWindow(host_, [](UINT, WPARAM, LPARAM) { return LRESULT(0); });
        host_->show();
        window_ = capCreateCaptureWindowA("PlixaSoft", WS_CHILD | WS_VISIBLE, 0, 0, 320, 240,
                                          hostHandle_, 0);
        ASSERT_NE(window_, 0u);
        g.window = window_;
        ASSERT_TRUE(
            Send(WM_CAP_SET_CALLBACK_STATUSA, 0, reinterpret_cast<LPARAM>(&StatusCallback)));
    }
    void TearDown() override {
        // A test may have destroyed the window itself, as the one that closes it from the callback
        // does. Then there is nothing left to send messages to.
        if (IsWindow(window_)) {
            // The callback goes first. By now the test body has returned, so a hook in g.extra may
            // hold references to locals that no longer exist, and a report caused by the
            // disconnect would run it.
            Send(WM_CAP_SET_CALLBACK_STATUSA, 0, 0);
            Send(WM_CAP_DRIVER_DISCONNECT, 0, 0);
            DestroyWindow(window_);
        }
        delete host_;
        // A null function brings the real driver table back, so the entries of one test do not
        // reach the next.
        vfw::SetDriverTableForTesting(nullptr);
    }

    // The lambda keeps its own copy of the entries and hands out the same list each time it is
    // asked. The position in the list is the index that WM_CAP_DRIVER_CONNECT takes.
    static void UseDrivers(std::vector<vfw::DriverEntry> entries) {
        vfw::SetDriverTableForTesting([entries] { return entries; });
    }
    LRESULT Send(UINT msg, WPARAM w, LPARAM l) { return SendMessageA(window_, msg, w, l); }
    // Returns a temporary, so File("x").c_str() is valid just to the end of the full expression. A
    // name needed over several statements has to be kept in a variable.
    std::string File(const char* name) { return dir_.filePath(name).toStdString(); }

    // Connects driver 0 with the program's setup and names the capture file.
    void Open(const std::string& file) {
        // A failed ASSERT in a helper leaves the helper but not the test that called it, so the
        // test goes on and reports its own failures after this one.
        ASSERT_TRUE(Send(WM_CAP_DRIVER_CONNECT, 0, 0));
        CAPTUREPARMS p{};
        // Reads the setup before changing it, so that fields not named below keep the values the
        // window already had.
        ASSERT_TRUE(Send(WM_CAP_GET_SEQUENCE_SETUP, sizeof p, reinterpret_cast<LPARAM>(&p)));
        // 1,000,000 / 66,667 is 15 frames a second to within rounding, which CheckFile later
        // expects to find in the file as exactly 15/1.
        p.dwRequestMicroSecPerFrame = 66667;
        // With fYield set, WM_CAP_SEQUENCE returns while the capture is still running and the test
        // waits for the end report. Without it the message comes back when the capture is over.
        p.fYield = TRUE;
        p.fCaptureAudio = FALSE;
        p.vKeyAbort = VK_ESCAPE;
        p.fAbortLeftMouse = FALSE;
        p.fAbortRightMouse = FALSE;
        // No time limit, so a capture ends by what the test does: the callback's frame limit, a
        // key, a click, a message or a failing device.
        p.fLimitEnabled = FALSE;
        p.fMCIControl = FALSE;
        ASSERT_TRUE(Send(WM_CAP_SET_SEQUENCE_SETUP, sizeof p, reinterpret_cast<LPARAM>(&p)));
        ASSERT_TRUE(Send(WM_CAP_FILE_SET_CAPTURE_FILEA, 0, reinterpret_cast<LPARAM>(file.c_str())));
    }
    void CaptureUntilEnd() {
        // TRUE means that the sequence was accepted, not that it worked: a camera that refuses to
        // start gets TRUE here as well. The outcome is in the last report.
        ASSERT_TRUE(Send(WM_CAP_SEQUENCE, 0, 0));
        ASSERT_TRUE(WaitUntil([] { return g.finished(); }));
    }
    // The bar codes of every frame in the file, after checking that ffmpeg decodes it cleanly
    // and that ffprobe and our reader see `frames` frames at 15 fps.
    std::vector<int> CheckFile(const std::string& path, long frames) {
        const auto probe = Probe(path);
        // The count in the header and the packets really present are checked apart, so a header
        // that was not brought up to date at the end shows even when the frames are there.
        EXPECT_EQ(probe.headerFrames, frames);
        EXPECT_EQ(probe.packets, frames);
        EXPECT_EQ(probe.rate, "15/1");
        auto reader = media::VideoReader::open(path, 0);
        EXPECT_TRUE(reader);
        // This function returns a value, so the ASSERT macros cannot be used in it. The null
        // reader is recorded as a failure above and merely skipped here.
        if (reader) {
            EXPECT_EQ(reader->frameCount(), frames);
        }
        // The counter gives each call its own output path, png1, png2 and so on. Tests that check
        // several files would otherwise find pictures from an earlier check among the new ones.
        std::string errors;
        const auto images =
            DecodeAll(path, dir_.filePath("png%1").arg(++scratch_).toStdString(), &errors);
        EXPECT_EQ(errors, "");
        return Barcodes(images);
    }
    // Range(0, 20, 2) is 0, 2, 4 up to 38: count numbers beginning with from, not the numbers up
    // to count.
    static std::vector<int> Range(int from, int count, int step = 1) {
        std::vector<int> v;
        for (int i = 0; i < count; ++i) v.push_back(from + i * step);
        return v;
    }

    QTemporaryDir dir_;
    QWidget* host_ = nullptr;
    HWND hostHandle_ = 0;
    HWND window_ = 0;
    int scratch_ = 0;
};

TEST_F(CaptureWindowTest, WindowIsAVisibleChildOfTheHostAtItsPlace) {
    QWidget* w = win::WidgetOf(window_);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->parentWidget(), host_);
    EXPECT_EQ(w->geometry(), QRect(0, 0, 320, 240));
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(capCreateCaptureWindowA("x", WS_CHILD, 0, 0, 10, 10, 0, 0), 0u);
    EXPECT_EQ(capCreateCaptureWindowA("x", WS_CHILD, 0, 0, 10, 10, 0x7fffffff, 0), 0u);
    // Without WS_VISIBLE the child must stay hidden although its host is shown, and it takes the
    // position and size given.
    const HWND hidden = capCreateCaptureWindowA("x", WS_CHILD, 5, 6, 30, 20, hostHandle_, 0);
    ASSERT_NE(hidden, 0u);
    EXPECT_FALSE(win::WidgetOf(hidden)->isVisible());
    EXPECT_EQ(win::WidgetOf(hidden)->geometry(), QRect(5, 6, 30, 20));
    // A QPointer turns null when its widget is deleted. Checking it straight after DestroyWindow
    // shows that the widget is gone on return and not at some later turn of the event loop.
    QPointer<QWidget> gone = win::WidgetOf(hidden);
    EXPECT_TRUE(DestroyWindow(hidden));
    EXPECT_TRUE(gone.isNull());
}

TEST_F(CaptureWindowTest, FrameLimitFromTheCallbackStopsTheFileAtExactlyTheLimit) {
    const std::string file = File("Video.avi");
    Open(file);
    // The 45th count triggers the abort, and frames are numbered from 0 in the bar code but from 1
    // in the reports. Hence codes 0 to 44 in the file and counts 1 to 45 in g.
    g.limit = 45;
    CaptureUntilEnd();
    EXPECT_EQ(CheckFile(file, 45), Range(0, 45));
    // Reports in order: the start, one per frame counting up from 1, the end.
    ASSERT_GE(g.reports.size(), 47u);
    EXPECT_EQ(g.reports.front().id, IDS_CAP_BEGIN);
    // Range gives int and counts() gives long, so the numbers go through iterators into a vector
    // of the right type.
    const auto one45 = Range(1, 45);
    EXPECT_EQ(g.counts(), std::vector<long>(one45.begin(), one45.end()));
    // rfind(text, 0) can match nowhere but at position 0, so comparing it with 0 means "begins
    // with". The tests use this form throughout, because the reports may go on after the part that
    // matters.
    EXPECT_EQ(g.reports[1].text.rfind("1 frames captured (0 dropped, 0 repeated)", 0), 0u)
        << g.reports[1].text;
    EXPECT_EQ(g.last().id, IDS_CAP_END);
    // 45 frames at 15 fps are 3.00 s of film, whatever time the capture itself took with a camera
    // that does not run in real time.
    EXPECT_EQ(g.last().text.rfind("Capture done: 45 frames (0 dropped, 0 repeated) in 3.00 s", 0),
              0u)
        << g.last().text;
}

TEST_F(CaptureWindowTest, FasterCameraIsDecimatedToFifteenFps) {
    // Each slot of 1/15 s spans two frames of this camera, so 20 slots use up frames 0 to 38 and
    // the odd ones are left out without being counted as dropped.
    UseDrivers({Pattern(30, false)});
    const std::string file = File("Video.avi");
    Open(file);
    g.limit = 20;
    CaptureUntilEnd();
    EXPECT_EQ(CheckFile(file, 20), Range(0, 20, 2));  // every other frame of a 30 fps camera
    // The rate in the end report is the one the camera delivered, not the 15 fps of the file.
    EXPECT_NE(g.last().text.find("camera delivered 30.0 fps"), std::string::npos) << g.last().text;
}

TEST_F(CaptureWindowTest, SlowGuiMakesTheLiveCameraDropFramesAndSaysHowMany) {
    UseDrivers({Pattern(30, true)});
    const std::string file = File("Video.avi");
    Open(file);
    g.limit = 45;
    // A GUI thread busy for a moment costs nothing: the engine queues a second of slots.
    // Busy for longer, the camera's queue overflows too (the camera does not wait): its lost
    // frames' slots hold the frame before them, counted as dropped.
    g.extra = [](const Report& r) {
        // At 15 slots a second, 500 ms is about 7 slots and fits in the second that is queued. The
        // 2000 ms below are 30 slots and do not.
        if (r.id == IDS_CAP_STAT_VIDEOCURRENT && r.text.rfind("3 ", 0) == 0) QThread::msleep(500);
        if (r.id == IDS_CAP_STAT_VIDEOCURRENT && r.text.rfind("10 ", 0) == 0) QThread::msleep(2000);
    };
    CaptureUntilEnd();
    const auto codes = CheckFile(file, 45);
    // Has to stop the test on a wrong size, because the loop further down reads codes[16] without
    // looking at the size again.
    ASSERT_EQ(codes.size(), 45u);
    long repeats = 0;
    // Dividing by 2 accepts either frame of the pair: slot 7 may hold 14 or 15. It also checks
    // timing, since the first new frame after a run of repeats must belong to its own slot; a file
    // that just closed the gap would show numbers too high for their slots.
    for (std::size_t i = 0; i < codes.size(); ++i) {
        // Slot i holds camera frame 2i or 2i + 1 (the 30 fps camera decimated), or a repeat.
        if (i > 0 && codes[i] == codes[i - 1])
            ++repeats;
        else
            EXPECT_EQ(codes[i] / 2, int(i)) << "slot " << i;
    }
    // The long wait exceeds the queued second by about 15 slots. The bound is kept well under
    // that, as the camera's own queue saves some of them.
    EXPECT_GE(repeats, 5);
    // The long wait starts at report 10 and the queue covers about 15 slots from there, so slots 1
    // to 16 must each hold a new frame. They include the slots that fell into the short wait.
    for (std::size_t i = 1; i < 17; ++i)
        EXPECT_NE(codes[i], codes[i - 1]) << "a frame lost to the short wait, slot " << i;
    const std::string& end = g.last().text;
    // The number reported as dropped must equal the repeats counted in the decoded file, so the
    // report is checked against the picture content.
    EXPECT_NE(end.find("45 frames (" + std::to_string(repeats) + " dropped, 0 repeated)"),
              std::string::npos)
        << end;
}

// Every way of ending a capture by hand leaves a playable file with the frames reported.
TEST_F(CaptureWindowTest, EscapeMouseAndAbortEndACaptureWithAPlayableFile) {
    // Counts Escape presses on their way to the host. Returning false lets the event go on to its
    // receiver, so the spy does not change what it watches.
    struct KeySpy : QObject {
        int escapes = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::KeyPress &&
                static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape)
                ++escapes;
            return false;
        }
    };
    enum class Way { Escape, LeftMouse, AbortMessage };
    for (const Way way : {Way::Escape, Way::LeftMouse, Way::AbortMessage}) {
        // Without this, finished() would still be true from the round before, and the wait below
        // would end at once. The rest of g stays as it is.
        g.reports.clear();
        const std::string file = File("Video.avi");
        // Reconnects the driver and names the same file again, so each round replaces the clip of
        // the last. It also writes fAbortLeftMouse back to FALSE, so the mouse round's setting
        // does not carry over to the abort round.
        Open(file);
        if (way == Way::LeftMouse) {
            CAPTUREPARMS p{};
            Send(WM_CAP_GET_SEQUENCE_SETUP, sizeof p, reinterpret_cast<LPARAM>(&p));
            p.fAbortLeftMouse = TRUE;
            Send(WM_CAP_SET_SEQUENCE_SETUP, sizeof p, reinterpret_cast<LPARAM>(&p));
        }
        ASSERT_TRUE(Send(WM_CAP_SEQUENCE, 0, 0));
        // Lets five frames through first, so that the key, click or message arrives in the middle
        // of a running capture.
        ASSERT_TRUE(WaitUntil([] { return g.counts().size() >= 5; }));
        KeySpy spy;
        host_->installEventFilter(&spy);
        if (way == Way::Escape) QTest::keyClick(host_, Qt::Key_Escape);
        // The click goes to the host, not to the capture window, so the abort has to work for
        // input outside the window itself.
        if (way == Way::LeftMouse) QTest::mouseClick(host_, Qt::LeftButton);
        if (way == Way::AbortMessage) {
            EXPECT_TRUE(Send(WM_CAP_ABORT, 0, 0));
        }
        host_->removeEventFilter(&spy);
        if (way == Way::Escape) {
            EXPECT_EQ(spy.escapes, 1) << "the key still reaches its receiver";
        }
        ASSERT_TRUE(WaitUntil([] { return g.finished(); }));
        EXPECT_EQ(g.last().id, IDS_CAP_END);
        // How many frames get in depends on timing, so the number is read from the report,
        // "Capture done: 7 frames" giving 7, and the file is then held to it.
        const long reported = std::stol(g.last().text.substr(std::strlen("Capture done: ")));
        EXPECT_GE(reported, 5);
        EXPECT_EQ(CheckFile(file, reported), Range(0, int(reported)));
        EXPECT_FALSE(Send(WM_CAP_ABORT, 0, 0)) << "nothing left to abort";
    }
}

TEST_F(CaptureWindowTest, VanishingCameraEndsTheCaptureWithAPlayableFileAndSaysSo) {
    vfw::DriverEntry e = Pattern(15, false);
    // Only the way to open the camera is replaced; the entry keeps the name that the report must
    // mention. Each open builds a new wrapper with its full 12 frames.
    e.open = [](int*) {
        vfw::TestPatternOptions o;
        o.fps = 15;
        o.realTime = false;
        return std::unique_ptr<vfw::Driver>(new VanishingCamera(vfw::MakeTestPattern(o), 12));
    };
    UseDrivers({e});
    const std::string file = File("Video.avi");
    Open(file);
    CaptureUntilEnd();
    EXPECT_EQ(g.last().id, IDS_CAP_STOPPED_CAMERA);
    EXPECT_EQ(
        g.last().text.rfind("Capture stopped: Vistrel test pattern is gone after 12 frames", 0), 0u)
        << g.last().text;
    EXPECT_EQ(CheckFile(file, 12), Range(0, 12));
}

TEST_F(CaptureWindowTest, FullDiskEndsTheCaptureWithAPlayableFileAndSaysSo) {
    const std::string file = File("Video.avi");
    Open(file);
    // A file-size limit stands in for a full disk; restored before ffprobe runs.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error that the capture can report.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard limit keeps its value, so that an ordinary user may
    // raise the soft one again afterwards.
    rlimit small{200000, old.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Send(WM_CAP_SEQUENCE, 0, 0);
    // The result is kept and asserted after the limit and the handler are back. An ASSERT here
    // would leave the test with the small limit still in force for the whole process.
    const bool ended = WaitUntil([] { return g.finished(); });
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(ended);
    EXPECT_EQ(g.last().id, IDS_CAP_STOPPED_DISK);
    EXPECT_EQ(g.last().text.rfind("Capture stopped: disk full after ", 0), 0u) << g.last().text;
    const long written =
        std::stol(g.last().text.substr(std::strlen("Capture stopped: disk full after ")));
    EXPECT_GT(written, 0);
    // The last running count and the final report must agree, so no frame is reported that did not
    // make it into the file.
    EXPECT_EQ(written, g.counts().back());
    EXPECT_EQ(CheckFile(file, written), Range(0, int(written)));
}

TEST_F(CaptureWindowTest, ClosingTheWindowFromInsideTheCallbackDoesNotHang) {
    const std::string file = File("Video.avi");
    Open(file);
    // Takes the callback off, disconnects and destroys the window, all while the window is still
    // inside its own callback at frame 3. The disconnect has to finish the file by itself, as no
    // abort is sent.
    g.extra = [](const Report& r) {
        if (r.id == IDS_CAP_STAT_VIDEOCURRENT && r.text.rfind("3 ", 0) == 0) {
            SendMessageA(g.window, WM_CAP_SET_CALLBACK_STATUSA, 0, 0);
            SendMessageA(g.window, WM_CAP_DRIVER_DISCONNECT, 0, 0);
            DestroyWindow(g.window);
        }
    };
    ASSERT_TRUE(Send(WM_CAP_SEQUENCE, 0, 0));
    // With the callback removed no end report reaches g, so the test waits for the window to
    // disappear instead of for finished().
    ASSERT_TRUE(WaitUntil([this] { return !IsWindow(window_); }));
    // The condition is never true, so this simply runs events for 200 ms. A late report that still
    // got through would show as a count after 3.
    WaitUntil([] { return false; }, 200);  // reports still queued find no window
    EXPECT_EQ(g.counts().back(), 3);
    EXPECT_EQ(CheckFile(file, 3), Range(0, 3));
}

TEST_F(CaptureWindowTest, WithoutYieldTheSequenceReturnsWhenTheCaptureIsDone) {
    const std::string file = File("Video.avi");
    Open(file);
    CAPTUREPARMS p{};
    Send(WM_CAP_GET_SEQUENCE_SETUP, sizeof p, reinterpret_cast<LPARAM>(&p));
    p.fYield = FALSE;
    Send(WM_CAP_SET_SEQUENCE_SETUP, sizeof p, reinterpret_cast<LPARAM>(&p));
    g.limit = 8;
    ASSERT_TRUE(Send(WM_CAP_SEQUENCE, 0, 0));
    // There is deliberately no wait before this line: the 8 counts must be there as soon as the
    // message returns. The limit still works, as the callback runs within the blocking call.
    EXPECT_EQ(g.counts().size(), 8u) << "returned before the capture ended";
    EXPECT_EQ(CheckFile(file, 8), Range(0, 8));
}

TEST_F(CaptureWindowTest, GrabbedFrameIsSavedAsABmpThatCarriesItsBarCode) {
    const std::string bmp = File("Image1.bmp");
    EXPECT_FALSE(Send(WM_CAP_GRAB_FRAME, 0, 0)) << "no driver";
    ASSERT_TRUE(Send(WM_CAP_DRIVER_CONNECT, 0, 0));
    EXPECT_FALSE(Send(WM_CAP_FILE_SAVEDIBA, 0, reinterpret_cast<LPARAM>(bmp.c_str())))
        << "nothing grabbed yet";
    ASSERT_TRUE(Send(WM_CAP_GRAB_FRAME, 0, 0));
    ASSERT_TRUE(Send(WM_CAP_FILE_SAVEDIBA, 0, reinterpret_cast<LPARAM>(bmp.c_str())));
    const auto id = vfwtest::Run("identify " + Quote(bmp));
    EXPECT_EQ(id.status, 0) << id.out;
    EXPECT_NE(id.out.find("BMP3 320x240 320x240+0+0 8-bit sRGB"), std::string::npos) << id.out;
    QImage image(QString::fromStdString(bmp));
    ASSERT_FALSE(image.isNull());
    // With no preview running, the grab gives the first frame of the test pattern, number 0.
    EXPECT_EQ(ReadFrameBarcode(image), 0);
}

TEST_F(CaptureWindowTest, PreviewShowsTheNewestFrameStretchedToTheWindow) {
    // The frame is twice the window's width and height, so the stored picture and the picture on
    // screen can be told apart by size.
    UseDrivers({Pattern(30, true, "VGA", 640, 480)});
    ASSERT_TRUE(Send(WM_CAP_DRIVER_CONNECT, 0, 0));
    Send(WM_CAP_SET_SCALE, 1, 0);
    Send(WM_CAP_SET_PREVIEWRATE, 20, 0);
    Send(WM_CAP_SET_PREVIEW, 1, 0);
    const std::string bmp = File("preview.bmp");
    // Saves the frame buffer without grabbing and reads its number. A refused save gives -1, which
    // the waits below take as "not yet", since frame numbers start at 0.
    auto stored = [&] {
        if (!Send(WM_CAP_FILE_SAVEDIBA, 0, reinterpret_cast<LPARAM>(bmp.c_str()))) return -1;
        return ReadFrameBarcode(QImage(QString::fromStdString(bmp)));
    };
    // Grabs first and then stores, so each call reflects the stream at that moment, while stored()
    // alone shows what the last grab left.
    auto shown = [&] { return Send(WM_CAP_GRAB_FRAME, 0, 0) ? stored() : -1; };
    int first = -1;
    ASSERT_TRUE(WaitUntil([&] { return (first = shown()) >= 0; }, 5000));
    int later = -1;
    // Six frames further on shows a stream that keeps moving, and not one picture stored again and
    // again.
    ASSERT_TRUE(WaitUntil([&] { return (later = shown()) >= first + 6; }, 5000))
        << first << " " << later;
    EXPECT_EQ(QImage(QString::fromStdString(bmp)).size(), QSize(640, 480))
        << "the frame buffer is the whole frame";
    // The picture on screen is that frame, stretched to the window.
    const QImage screen = win::WidgetOf(window_)->grab().toImage();
    EXPECT_EQ(screen.size(), QSize(320, 240));
    // The screen is refreshed at the preview's own pace, so it is held to being no older than the
    // first frame seen, not to matching the last grab.
    EXPECT_GE(ReadFrameBarcode(screen), first);
    Send(WM_CAP_SET_PREVIEW, 0, 0);
    const int kept = stored();
    WaitUntil([] { return false; }, 200);
    EXPECT_EQ(stored(), kept) << "the frame buffer holds the grabbed frame until the next grab";
}

// While capturing, the preview shows each frame as its report comes, so the callback sees on
// screen the frame it is told about: every frame of the file, in order.
TEST_F(CaptureWindowTest, PreviewDuringACaptureShowsEveryWrittenFrameAsItsReportComes) {
    UseDrivers({Pattern(15, true)});
    const std::string file = File("Video.avi");
    Open(file);
    Send(WM_CAP_SET_SCALE, 1, 0);
    Send(WM_CAP_SET_PREVIEWRATE, 40, 0);
    Send(WM_CAP_SET_PREVIEW, 1, 0);
    g.limit = 20;
    std::vector<int> shown;
    // The widget is drawn into an image inside the callback, before the next report can change it.
    // The list built this way must equal the codes in the file one for one.
    g.extra = [&](const Report& r) {
        if (r.id == IDS_CAP_STAT_VIDEOCURRENT)
            shown.push_back(ReadFrameBarcode(win::WidgetOf(window_)->grab().toImage()));
    };
    CaptureUntilEnd();
    // The hook refers to the local list, so it is taken out as soon as the capture is over.
    g.extra = nullptr;
    EXPECT_EQ(shown, CheckFile(file, 20));
}

// Naming only names: a folder that is missing or refuses new files still takes the name (the
// capture says why when it starts); a folder itself, an empty or too long name do not.
TEST_F(CaptureWindowTest, NamingTheCaptureFileCreatesNothingAndKeepsAnExistingFile) {
    const std::string existing = File("old.avi");
    {
        QFile f(QString::fromStdString(existing));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    const std::string tooLong(256, 'a');
    // 300 bytes without a terminating zero. The window must stop reading at its own length limit
    // and refuse the name; the failure message below is bounded by strnlen for the same reason.
    char unterminated[300];
    std::memset(unterminated, 'b', sizeof unterminated);
    struct Case {
        const char* name;
        BOOL expected;
    };
    const std::string fresh = File("new.avi");
    const std::string inMissingFolder = File("missing/Video.avi");
    const std::string folder = dir_.path().toStdString();
    const Case cases[] = {
        {fresh.c_str(), TRUE},     {existing.c_str(), TRUE}, {inMissingFolder.c_str(), TRUE},
        {"/proc/Video.avi", TRUE}, {folder.c_str(), FALSE},  {"", FALSE},
        {tooLong.c_str(), FALSE},  {unterminated, FALSE},    {nullptr, FALSE}};
    for (const auto& c : cases)
        EXPECT_EQ(Send(WM_CAP_FILE_SET_CAPTURE_FILEA, 0, reinterpret_cast<LPARAM>(c.name)),
                  c.expected)
            << (c.name ? std::string(c.name, strnlen(c.name, 40)) : "null");
    QFile f(QString::fromStdString(existing));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("keep me"));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(fresh)))
        << "naming a file does not leave an empty one";
}

TEST_F(CaptureWindowTest, SetupIsTakenWholeAndOnlyAtItsSize) {
    CAPTUREPARMS p{};
    ASSERT_TRUE(Send(WM_CAP_GET_SEQUENCE_SETUP, sizeof p, reinterpret_cast<LPARAM>(&p)));
    // Checked before any setup is sent, so these are the window's own starting values.
    EXPECT_EQ(p.dwRequestMicroSecPerFrame, 66667u);
    EXPECT_EQ(p.vKeyAbort, VK_ESCAPE);
    CAPTUREPARMS q;
    auto* bytes = reinterpret_cast<unsigned char*>(&q);
    // The bytes run 1, 8, 15 and so on. Since 7 is odd, no value comes twice within 256 bytes, so
    // a field lost, moved or altered on the way shows in the memcmp. The setup must come back as
    // given, even with values that make no sense as settings.
    for (std::size_t i = 0; i < sizeof q; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 1);
    ASSERT_TRUE(Send(WM_CAP_SET_SEQUENCE_SETUP, sizeof q, reinterpret_cast<LPARAM>(&q)));
    CAPTUREPARMS back{};
    ASSERT_TRUE(Send(WM_CAP_GET_SEQUENCE_SETUP, sizeof back, reinterpret_cast<LPARAM>(&back)));
    EXPECT_EQ(std::memcmp(&back, &q, sizeof q), 0);
    // 95 and 97 are one byte to either side of the structure's 96, so a test for "large enough"
    // would not pass here: the size must match exactly.
    for (const WPARAM size : {WPARAM(0), WPARAM(95), WPARAM(97), WPARAM(44)}) {
        EXPECT_FALSE(Send(WM_CAP_SET_SEQUENCE_SETUP, size, reinterpret_cast<LPARAM>(&p))) << size;
        EXPECT_FALSE(Send(WM_CAP_GET_SEQUENCE_SETUP, size, reinterpret_cast<LPARAM>(&back)))
            << size;
    }
    EXPECT_FALSE(Send(WM_CAP_SET_SEQUENCE_SETUP, sizeof p, 0));
    ASSERT_TRUE(Send(WM_CAP_GET_SEQUENCE_SETUP, sizeof back, reinterpret_cast<LPARAM>(&back)));
    EXPECT_EQ(std::memcmp(&back, &q, sizeof q), 0) << "a refused setup changes nothing";
}

TEST_F(CaptureWindowTest, DriversConnectByIndexAndDescribeThemselves) {
    UseDrivers({Pattern(15, false, "First camera"), Pattern(15, false, "Second camera")});
    CAPDRIVERCAPS caps;
    // Filled with a pattern so that the fields checked further down cannot be right by chance: a
    // zero index or a false flag must have been written.
    std::memset(&caps, 0xAB, sizeof caps);
    EXPECT_FALSE(Send(WM_CAP_DRIVER_GET_CAPS, sizeof caps, reinterpret_cast<LPARAM>(&caps)))
        << "no driver";
    EXPECT_FALSE(Send(WM_CAP_DRIVER_DISCONNECT, 0, 0));
    // With two drivers the valid indexes are 0 and 1, so 2 is the first one past the end.
    EXPECT_FALSE(Send(WM_CAP_DRIVER_CONNECT, 2, 0));
    EXPECT_FALSE(Send(WM_CAP_DRIVER_CONNECT, 10, 0));
    ASSERT_TRUE(Send(WM_CAP_DRIVER_CONNECT, 1, 0));
    ASSERT_TRUE(Send(WM_CAP_DRIVER_CONNECT, 0, 0)) << "a reconnect replaces the driver";
    ASSERT_TRUE(Send(WM_CAP_DRIVER_GET_CAPS, sizeof caps, reinterpret_cast<LPARAM>(&caps)));
    EXPECT_EQ(caps.wDeviceIndex, 0u);
    EXPECT_TRUE(caps.fHasDlgVideoSource);
    EXPECT_TRUE(caps.fHasDlgVideoFormat);
    EXPECT_FALSE(caps.fHasDlgVideoDisplay);
    EXPECT_FALSE(Send(WM_CAP_DRIVER_GET_CAPS, 43, reinterpret_cast<LPARAM>(&caps)));
    EXPECT_FALSE(Send(WM_CAP_DLG_VIDEODISPLAY, 0, 0));
    EXPECT_TRUE(Send(WM_CAP_DRIVER_DISCONNECT, 0, 0));

    char name[81], version[101];
    ASSERT_TRUE(capGetDriverDescriptionA(1, name, 80, version, 100));
    EXPECT_STREQ(name, "Second camera");
    EXPECT_STRNE(version, "");
    // Truncated to the sizes given, always terminated, nothing written past them.
    std::memset(name, 'x', sizeof name);
    std::memset(version, 'y', sizeof version);
    // Size 6 is exactly "First" and its zero, so name[6] must stay 'x'. Size 1 has room for the
    // zero alone, so version becomes an empty string and version[1] stays 'y'.
    ASSERT_TRUE(capGetDriverDescriptionA(0, name, 6, version, 1));
    EXPECT_STREQ(name, "First");
    EXPECT_EQ(name[6], 'x');
    EXPECT_EQ(version[0], '\0');
    EXPECT_EQ(version[1], 'y');
    EXPECT_FALSE(capGetDriverDescriptionA(2, name, 80, version, 100));
    EXPECT_FALSE(capGetDriverDescriptionA(10, name, 80, version, 100));
}

TEST_F(CaptureWindowTest, RealTableEndsWithTheTestPattern) {
    vfw::SetDriverTableForTesting(nullptr);
    const auto table = vfw::DriverTable();
    // back() and size() - 1 below need at least one entry.
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(table.back().name, "Vistrel test pattern");
    char name[81], version[101];
    // The index is taken from the table, because the number of real cameras before the test
    // pattern depends on the machine.
    ASSERT_TRUE(capGetDriverDescriptionA(WORD(table.size() - 1), name, 80, version, 100));
    EXPECT_STREQ(name, "Vistrel test pattern");
    EXPECT_FALSE(capGetDriverDescriptionA(WORD(table.size()), name, 80, version, 100));
}

TEST_F(CaptureWindowTest, SourceDialogChangesTheCameraLiveAndFormatDialogItsSize) {
    ASSERT_TRUE(Send(WM_CAP_DRIVER_CONNECT, 0, 0));
    // Source dialog: move the brightness slider, then close; the next frame is brighter.
    ASSERT_TRUE(Send(WM_CAP_GRAB_FRAME, 0, 0));
    const std::string before = File("before.bmp"), after = File("after.bmp");
    Send(WM_CAP_FILE_SAVEDIBA, 0, reinterpret_cast<LPARAM>(before.c_str()));
    // Set up before the message is sent, because the dialog is modal and Send does not return
    // until it closes. The timer fires in the dialog's own event loop and works it from there.
    QTimer::singleShot(0, [] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_TRUE(dialog);
        auto* slider = dialog->findChild<QSlider*>("Brightness");
        ASSERT_TRUE(slider);
        slider->setValue(60);
        dialog->close();
    });
    EXPECT_TRUE(Send(WM_CAP_DLG_VIDEOSOURCE, 0, 0));
    ASSERT_TRUE(Send(WM_CAP_GRAB_FRAME, 0, 0));
    Send(WM_CAP_FILE_SAVEDIBA, 0, reinterpret_cast<LPARAM>(after.c_str()));
    const QImage a(QString::fromStdString(before)), b(QString::fromStdString(after));
    // Averages the grey of one row of pixels. The two pictures show the same frame number, so the
    // difference comes from the brightness and not from a moving pattern.
    auto meanGrey = [](const QImage& image) {
        long sum = 0;
        for (int x = 0; x < image.width(); ++x) sum += qGray(image.pixel(x, 10));
        return sum / image.width();
    };
    EXPECT_GT(meanGrey(b), meanGrey(a) + 30);
    // The brighter picture must still have a bar code that can be read.
    EXPECT_EQ(ReadFrameBarcode(b), 0);

    // Format dialog: pick 640 x 480; the next capture has that size.
    QTimer::singleShot(0, [] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_TRUE(dialog);
        auto* list = dialog->findChild<QListWidget*>("formats");
        ASSERT_TRUE(list);
        const auto items = list->findItems("640 x 480", Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1);
        list->setCurrentItem(items.front());
        // The choice takes effect through accept(), whereas the source dialog above has applied
        // its slider already and is just closed.
        static_cast<QDialog*>(dialog)->accept();
    });
    EXPECT_TRUE(Send(WM_CAP_DLG_VIDEOFORMAT, 0, 0));
    ASSERT_TRUE(Send(WM_CAP_GRAB_FRAME, 0, 0));
    Send(WM_CAP_FILE_SAVEDIBA, 0, reinterpret_cast<LPARAM>(after.c_str()));
    EXPECT_EQ(QImage(QString::fromStdString(after)).size(), QSize(640, 480));
}

// A camera that follows a script: it refuses to start, or gives some test-pattern frames and
// then falls silent or vanishes. It counts how often it is started.
class ScriptedCamera final : public vfw::Driver {
public:
    // Filled by position in the tests, so the order of the fields matters: {EBUSY} refuses to
    // start, {0, 0, ENODEV} starts, gives no frame and is gone, and {0, -1, ETIMEDOUT, 30, true}
    // is a live 30 fps camera without an end.
    struct Script {
        int startError = 0;
        long frames = -1;           // frames it gives (-1: no end)
        int thenError = ETIMEDOUT;  // what it answers after them
        double fps = 15;
        bool live = false;
    };
    // Shared between the test and the camera, so the test can still read it when the window owns
    // the camera or has closed it. The fields are atomic, so the reading does not depend on which
    // thread calls the camera.
    struct Record {
        std::atomic<int> starts{0};
        std::atomic<long> lastSequence{-1};
    };
    ScriptedCamera(Script script, std::shared_ptr<Record> record)
        : script_(script), record_(std::move(record)) {
        vfw::TestPatternOptions o;
        o.fps = script.fps;
        o.realTime = script.live;
        inner_ = vfw::MakeTestPattern(o);
    }
    std::vector<vfw::VideoFormat> formats() override { return inner_->formats(); }
    vfw::VideoFormat format() override { return inner_->format(); }
    int setFormat(const vfw::VideoFormat& f) override { return inner_->setFormat(f); }
    std::vector<vfw::Control> controls() override { return {}; }
    int setControl(std::uint32_t, std::int32_t) override { return EINVAL; }
    int start(double fps) override {
        // Counted before the refusal, so attempts that fail are included.
        ++record_->starts;
        if (script_.startError) return script_.startError;
        // A restart plays the script from the beginning, with the full number of frames.
        given_ = 0;
        return inner_->start(fps);
    }
    void stop() override { inner_->stop(); }
    double rate() override { return script_.fps; }
    bool live() const override { return script_.live; }
    int nextFrame(vfw::Frame& f, int timeoutMs, std::uint32_t* dropped) override {
        // A negative count skips this test, so the camera never runs out. A silent camera sleeps
        // for the time it was given, as a real wait would; other errors are answered at once.
        if (script_.frames >= 0 && given_ >= script_.frames) {
            if (script_.thenError == ETIMEDOUT)
                std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
            return script_.thenError;
        }
        const int e = inner_->nextFrame(f, timeoutMs, dropped);
        // Frames are counted when the inner driver delivers one, so a timeout inside it does not
        // use up the script.
        if (e == 0) ++given_, record_->lastSequence = long(f.sequence);
        return e;
    }

private:
    const Script script_;
    std::shared_ptr<Record> record_;
    std::unique_ptr<vfw::Driver> inner_;
    long given_ = 0;
};

vfw::DriverEntry Scripted(
    const char* name, ScriptedCamera::Script script,
    std::shared_ptr<ScriptedCamera::Record> record = std::make_shared<ScriptedCamera::Record>()) {
    vfw::DriverEntry e;
    e.name = name;
    e.version = "scripted";
    // Each open makes a new camera with its own frame count, but they share one record, so starts
    // adds up over reconnects.
    e.open = [script, record](int*) {
        return std::unique_ptr<vfw::Driver>(new ScriptedCamera(script, record));
    };
    return e;
}

std::string ReadAll(const std::string& path) {
    QFile f(QString::fromStdString(path));
    // The marker tells a missing file from an empty one in a comparison.
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
}

QStringList Entries(const QTemporaryDir& dir, const QString& sub = {}) {
    // Hidden files are listed because the capture's lock file begins with a dot; without them a
    // lock left behind would go unnoticed.
    return QDir(dir.filePath(sub)).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// A camera slower than the rate: every 1/15 s slot holds a frame (the camera's latest, repeated),
// so 3 s hold 45 frames, and a live camera's capture lasts those 3 s of real time.
TEST_F(CaptureWindowTest, SlowCameraFillsEverySlotWithItsLatestFrameAndLastsItsTime) {
    for (const bool live : {false, true}) {
        SCOPED_TRACE(live ? "live camera" : "camera made faster than real time");
        // Clears the first round's end report, which would stop the wait at once, and its hook,
        // which refers to that round's variables.
        g = CallbackState{};
        UseDrivers({Pattern(7.5, live)});
        const std::string file = File(live ? "live.avi" : "fast.avi");
        Open(file);
        g.limit = 45;
        QElapsedTimer wall;
        std::int64_t startedAt = -1;
        g.extra = [&](const Report& r) {
            // The clock is read at the start report, so the time spent connecting and opening the
            // file is not counted as capture time.
            if (r.id == IDS_CAP_BEGIN) startedAt = wall.elapsed();
        };
        wall.start();
        CaptureUntilEnd();
        const std::int64_t took = wall.elapsed() - startedAt;
        std::vector<int> expected;
        // Two slots for each frame: 0, 0, 1, 1 and so on up to 22 in slot 44. That is 23 different
        // frames in 45 slots, hence the 22 repeats in the report, none of which is a drop.
        for (int i = 0; i < 45; ++i) expected.push_back(i / 2);
        EXPECT_EQ(CheckFile(file, 45), expected);
        ASSERT_EQ(g.counts().size(), 45u);
        EXPECT_EQ(g.last().text.rfind("Capture done: 45 frames (0 dropped, 22 repeated) in 3.00 s; "
                                      "camera delivered 7.5 fps",
                                      0),
                  0u)
            << g.last().text;
        if (live) {
            EXPECT_GE(took, 2800) << "the camera's last frame comes 2.93 s after its first";
            EXPECT_LE(took, 4500);
        }
    }
}

// A capture that cannot start keeps the previous clip byte for byte, says why, and leaves no
// other file behind.
TEST_F(CaptureWindowTest, FailedStartKeepsThePreviousClipByteForByte) {
    struct Case {
        const char* name;
        ScriptedCamera::Script script;
        bool fullDisk;
        int id;
        const char* says;
    };
    // The expected texts name the camera "Cam", the name each scripted entry is given in the loop.
    // The silent camera is the slow case, as the capture waits 5 s for a first picture.
    const Case cases[] = {
        {"busy camera",
         {EBUSY},
         false,
         IDS_CAP_FAILED,
         "Capture failed: Cam did not start (Device or resource busy)"},
        {"vanished camera", {0, 0, ENODEV}, false, IDS_CAP_FAILED, "Capture failed: Cam is gone"},
        {"silent camera",
         {0, 0, ETIMEDOUT},
         false,
         IDS_CAP_FAILED,
         "Capture failed: no picture from Cam in 5 s"},
        {"full disk", {}, true, IDS_CAP_FAILED, "Capture failed: cannot create"},
    };
    const std::string file = File("Video.avi");
    const std::string previous = "the previous clip, which must survive";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g = CallbackState{};
        {
            QFile f(QString::fromStdString(file));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(previous.data(), qint64(previous.size()));
        }
        UseDrivers({Scripted("Cam", c.script)});
        Open(file);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        auto oldHandler = signal(SIGXFSZ, SIG_IGN);
        if (c.fullDisk) {
            rlimit tiny{1000, old.rlim_max};  // smaller than the headers of a new file
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
        }
        ASSERT_TRUE(Send(WM_CAP_SEQUENCE, 0, 0));
        // Kept until the limit and the handler are restored, so that a failure does not leave
        // either of them changed for the tests that follow.
        const bool ended = WaitUntil([] { return g.finished(); });
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, oldHandler);
        ASSERT_TRUE(ended);
        EXPECT_EQ(g.last().id, c.id);
        EXPECT_EQ(g.last().text.rfind(c.says, 0), 0u) << g.last().text;
        // No frame may be reported for a capture that never got one into a file.
        EXPECT_TRUE(g.counts().empty());
        EXPECT_EQ(ReadAll(file), previous);
        // Hidden names are listed too, so this covers a leftover lock as well as a half-made new
        // file.
        EXPECT_EQ(Entries(dir_), QStringList{"Video.avi"});
        Send(WM_CAP_DRIVER_DISCONNECT, 0, 0);
    }
    // Another capture holds the file (one of this process here: the lock belongs to an open
    // file, so it keeps out a second capture of the same process as well as of another).
    {
        g = CallbackState{};
        {
            QFile f(QString::fromStdString(file));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(previous.data(), qint64(previous.size()));
        }
        vfw::CaptureFileLock other;
        ASSERT_EQ(other.acquire(File("VIDEO.avi")), 0);  // names ignore case
        UseDrivers({Pattern(15, false)});
        Open(file);
        CaptureUntilEnd();
        EXPECT_EQ(g.last().id, IDS_CAP_FAILED);
        EXPECT_EQ(g.last().text, "Capture failed: " + file + " is being captured by process " +
                                     std::to_string(getpid()) + "; it is left to that capture");
        EXPECT_TRUE(g.counts().empty());
        EXPECT_EQ(ReadAll(file), previous);
        // The lock still belongs to the other holder, so the refused capture must leave it in
        // place. It goes when its holder releases it, as checked below.
        EXPECT_EQ(Entries(dir_), (QStringList{".video.avi.lock", "Video.avi"}));
        other.release();
        EXPECT_EQ(Entries(dir_), QStringList{"Video.avi"});
        Send(WM_CAP_DRIVER_DISCONNECT, 0, 0);
    }
    // A folder that refuses new files (only the superuser writes anyway).
    if (geteuid() != 0) {
        g = CallbackState{};
        ASSERT_TRUE(QDir(dir_.path()).mkdir("locked"));
        const std::string locked = File("locked/Video.avi");
        {
            QFile f(QString::fromStdString(locked));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(previous.data(), qint64(previous.size()));
        }
        UseDrivers({Pattern(15, false)});
        Open(locked);
        // The folder is locked after the clip is written and named, so that the start of the
        // capture is the step that fails. The mode is put back straight afterwards, as the
        // temporary folder could not be emptied otherwise.
        ASSERT_EQ(chmod(File("locked").c_str(), 0555), 0);
        CaptureUntilEnd();
        chmod(File("locked").c_str(), 0755);
        EXPECT_EQ(g.last().id, IDS_CAP_FAILED);
        EXPECT_NE(g.last().text.find("cannot create"), std::string::npos) << g.last().text;
        EXPECT_EQ(ReadAll(locked), previous);
        EXPECT_EQ(Entries(dir_, "locked"), QStringList{"Video.avi"});
    }
}

// The file being written is the target from the first frame on; a capture that starts replaces
// a file whose name differs only in case, and only one file remains, holding the new clip.
TEST_F(CaptureWindowTest, CaptureReplacesAFileOfTheSameNameInOtherCase) {
    const std::string upper = File("VIDEO.AVI");
    {
        QFile f(QString::fromStdString(upper));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("an older clip");
    }
    // The name differs in case from the file on disk. The new clip takes over the spelling already
    // there, which is why the checks below look for VIDEO.AVI.
    Open(File("Video.avi"));
    g.limit = 15;
    g.extra = [&](const Report& r) {
        if (r.id == IDS_CAP_STAT_VIDEOCURRENT && r.text.rfind("1 ", 0) == 0) {
            // Beside it only the capture's lock, named in lower case as names ignore case.
            EXPECT_EQ(Entries(dir_), (QStringList{".video.avi.lock", "VIDEO.AVI"}))
                << "the new file is in place from its first frame";
        }
    };
    CaptureUntilEnd();
    EXPECT_EQ(Entries(dir_), QStringList{"VIDEO.AVI"});
    EXPECT_EQ(CheckFile(upper, 15), Range(0, 15));
    // What playback opens by the other spelling is the new clip.
    auto reader = media::VideoReader::open(base::ResolveIgnoringCase(File("video.avi")), 0);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->frameCount(), 15);
}

// "Store single image" while previewing: the newest frame the stream has, with the stream left
// running; with no picture to store, no file and a word in the status line.
TEST_F(CaptureWindowTest, GrabWhilePreviewingStoresTheNewestFrameWithoutRestartingTheStream) {
    auto record = std::make_shared<ScriptedCamera::Record>();
    UseDrivers({Scripted("Live cam", {0, -1, ETIMEDOUT, 30, true}, record),
                Scripted("Silent cam", {0, 0})});
    ASSERT_TRUE(Send(WM_CAP_DRIVER_CONNECT, 0, 0));
    Send(WM_CAP_SET_SCALE, 1, 0);
    Send(WM_CAP_SET_PREVIEWRATE, 40, 0);
    Send(WM_CAP_SET_PREVIEW, 1, 0);
    // Waits until the preview's stream is well under way, so that a restart caused by a grab would
    // show as a fall in the frame number.
    ASSERT_TRUE(WaitUntil([&] { return record->lastSequence >= 10; }, 5000));
    const std::string bmp = File("Image1.bmp");
    for (int grab = 0; grab < 3; ++grab) {
        // The grabbed frame must lie between the newest number before the grab and the newest
        // after it. One less is allowed at the lower end, for a frame the camera has delivered but
        // the window has not yet taken.
        const long before = record->lastSequence;
        ASSERT_TRUE(Send(WM_CAP_GRAB_FRAME, 0, 0));
        const long after = record->lastSequence;
        ASSERT_TRUE(Send(WM_CAP_FILE_SAVEDIBA, 0, reinterpret_cast<LPARAM>(bmp.c_str())));
        const int code = ReadFrameBarcode(QImage(QString::fromStdString(bmp)));
        EXPECT_GE(code, before - 1) << "an older frame than the stream's newest";
        EXPECT_LE(code, after);
        WaitUntil([] { return false; }, 100);
    }
    EXPECT_EQ(record->starts, 1) << "the stream was restarted";
    Send(WM_CAP_SET_PREVIEW, 0, 0);

    // The other camera opens but sends nothing: the earlier picture is not stored in its place.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(bmp)));
    ASSERT_TRUE(Send(WM_CAP_DRIVER_CONNECT, 1, 0));
    Send(WM_CAP_SET_PREVIEW, 1, 0);
    EXPECT_FALSE(Send(WM_CAP_GRAB_FRAME, 0, 0));
    EXPECT_FALSE(Send(WM_CAP_FILE_SAVEDIBA, 0, reinterpret_cast<LPARAM>(bmp.c_str())));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(bmp)));
    ASSERT_TRUE(
        WaitUntil([] { return !g.reports.empty() && g.last().id == IDS_CAP_NO_PICTURE; }, 1000));
    EXPECT_EQ(g.last().text, bmp + " not written: no picture from Silent cam");
    // And the preview says in words that the camera sends nothing.
    ASSERT_TRUE(
        WaitUntil([] { return g.last().text.rfind("No picture from Silent cam", 0) == 0; }, 8000))
        << g.last().text;
    EXPECT_EQ(g.last().id, IDS_CAP_NO_PICTURE);
}

// JPEG frames as a webcam sends them: some without Huffman tables, some damaged. The damaged
// ones are refused and counted, their slots repeat the frame before; the others are written
// byte for byte as they came, and every reader decodes the file.
class JpegCamera final : public vfw::Driver {
public:
    // Plays a fixed list of JPEGs, one for each call, at nominal 15 fps and without waiting. After
    // the last one it falls silent like a camera that has stopped sending.
    explicit JpegCamera(std::vector<std::vector<std::uint8_t>> frames)
        : frames_(std::move(frames)) {}
    std::vector<vfw::VideoFormat> formats() override { return {format()}; }
    vfw::VideoFormat format() override {
        return {base::FourCC('M', 'J', 'P', 'G'), 320, 240, "MJPG"};
    }
    int setFormat(const vfw::VideoFormat&) override { return EINVAL; }
    std::vector<vfw::Control> controls() override { return {}; }
    int setControl(std::uint32_t, std::int32_t) override { return EINVAL; }
    // The comma first rewinds to frame 0 and then returns 0 for success.
    int start(double) override { return next_ = 0, 0; }
    void stop() override {}
    double rate() override { return 15; }
    bool live() const override { return false; }
    int nextFrame(vfw::Frame& f, int timeoutMs, std::uint32_t*) override {
        if (next_ >= frames_.size()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
            return ETIMEDOUT;
        }
        f.pixelFormat = format().pixelFormat;
        f.width = 320;
        f.height = 240;
        f.data = frames_[next_];
        // Widened to 64 bits and multiplied before dividing: frame 3 gives 3,000,000 / 15 =
        // 200,000 microseconds.
        f.timestampUs = std::int64_t(next_) * 1000000 / 15;
        // The increment comes last, as the data and the timestamp above still need the current
        // index.
        f.sequence = std::uint32_t(next_++);
        return 0;
    }

private:
    const std::vector<std::vector<std::uint8_t>> frames_;
    std::size_t next_ = 0;
};

std::vector<std::uint8_t> Bytes(const std::string& path) {
    // For a missing file these are the bytes of ReadAll's marker, so a comparison with a real
    // picture fails instead of matching an empty vector.
    const std::string s = ReadAll(path);
    return {s.begin(), s.end()};
}

// The JPEG without its DHT segments, as many webcams send it.
std::vector<std::uint8_t> WithoutHuffmanTables(const std::vector<std::uint8_t>& j) {
    // The first two bytes are the start-of-image marker, which has no length field, so they are
    // copied before the walk over the segments begins.
    std::vector<std::uint8_t> out(j.begin(), j.begin() + 2);
    std::size_t pos = 2;
    // Stops at 0xDA, the start of scan: the compressed data behind it is not divided into segments
    // with lengths, so it must not be walked.
    while (pos + 4 <= j.size() && j[pos] == 0xFF && j[pos + 1] != 0xDA) {
        // The length is big-endian and counts its own two bytes but not the marker's two. Bytes
        // 0x00 0x43 mean 67, so the whole segment is 69 bytes long and the next one starts there.
        const std::size_t length = std::size_t(j[pos + 2]) << 8 | j[pos + 3];
        if (j[pos + 1] != 0xC4)
            out.insert(out.end(), j.begin() + long(pos), j.begin() + long(pos + 2 + length));
        pos += 2 + length;
    }
    out.insert(out.end(), j.begin() + long(pos), j.end());
    return out;
}

TEST_F(CaptureWindowTest, DamagedJpegFramesAreRefusedAndTablelessOnesPassThrough) {
    // Camera-like JPEGs: standard Huffman tables, so that they decode without them too.
    const auto made = vfwtest::Run(
        "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=320x240:rate=15 -frames:v 8 "
        "-c:v mjpeg -huffman default -q:v 5 " +
        Quote(File("src%d.jpg")));
    ASSERT_EQ(made.status, 0) << made.out;
    std::vector<std::vector<std::uint8_t>> src;
    for (int i = 1; i <= 8; ++i)
        src.push_back(Bytes(File(("src" + std::to_string(i) + ".jpg").c_str())));
    // If the picture had no tables, leaving them out would change nothing and the test would pass
    // without testing it.
    ASSERT_LT(WithoutHuffmanTables(src[1]).size(), src[1].size())
        << "the fixture has Huffman tables to leave out";
    // Takes its argument by value, so the source picture stays whole; the comma shortens the copy
    // and then returns it.
    auto cut = [](std::vector<std::uint8_t> j, std::size_t n) { return j.resize(n), j; };
    auto padded = src[3];
    padded.insert(padded.end(), 4000, 0);  // a camera's padding after the picture: trimmed
    std::vector<std::uint8_t> noise(3000);
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = std::uint8_t(i * 131 + 7);
    // Frames 2, 4 and 5 are to be refused: cut in half, without the two bytes of the end marker,
    // and noise. Slot 2 then repeats frame 1, and slots 4 and 5 repeat frame 3, which is stored
    // without its padding.
    const std::vector<std::vector<std::uint8_t>> frames = {src[0],
                                                           WithoutHuffmanTables(src[1]),
                                                           cut(src[2], src[2].size() / 2),
                                                           padded,
                                                           cut(src[4], src[4].size() - 2),
                                                           noise,
                                                           WithoutHuffmanTables(src[6]),
                                                           src[7]};
    // What each slot must hold: refused frames leave their slot to the frame before.
    const std::vector<std::vector<std::uint8_t>> want = {
        frames[0], frames[1], frames[1], src[3], src[3], src[3], frames[6], frames[7]};
    vfw::DriverEntry e;
    e.name = "MJPEG cam";
    e.open = [frames](int*) { return std::unique_ptr<vfw::Driver>(new JpegCamera(frames)); };
    UseDrivers({e});
    const std::string file = File("Video.avi");
    Open(file);
    // One slot for each of the 8 frames, the refused ones included, so the capture ends before the
    // camera falls silent.
    g.limit = 8;
    CaptureUntilEnd();
    EXPECT_EQ(g.last().text.rfind("Capture done: 8 frames (3 dropped, 0 repeated)", 0), 0u)
        << g.last().text;
    const auto probe = Probe(file);
    EXPECT_EQ(probe.packets, 8);
    std::string errors;
    EXPECT_EQ(DecodeAll(file, File("decoded").c_str(), &errors).size(), 8u);
    EXPECT_EQ(errors, "");
    auto reader = media::VideoReader::open(file, 0);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->frameCount(), 8);
    // Index 1 is the first frame sent without tables, so our own reader has to supply the standard
    // ones.
    EXPECT_TRUE(reader->frame(1)) << "a frame without Huffman tables decodes";
    // Pass-through: the chunks as ffmpeg copies them out are the camera's bytes.
    ASSERT_TRUE(QDir(dir_.path()).mkdir("chunks"));
    const auto copied = vfwtest::Run("ffmpeg -nostdin -v error -i " + Quote(file) +
                                     " -c copy -f image2 " + Quote(File("chunks/c%d.jpg")));
    ASSERT_EQ(copied.status, 0) << copied.out;
    // ffmpeg numbers the pictures from 1, so slot i is in file c(i + 1). The comparison is of
    // bytes, so a table added to a frame that came without one would fail it.
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(Bytes(File(("chunks/c" + std::to_string(i + 1) + ".jpg").c_str())), want[i])
            << "slot " << i;
}

}  // namespace
