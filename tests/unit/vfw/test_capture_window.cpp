// The capture window driven by its messages, as the capture controller drives it, with the
// test-pattern camera (faster than real time where the test is about content, in real time
// where it is about timing) and with cameras that vanish.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QSlider>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "VfwTestSupport.h"
#include "platform/media/VideoReader.h"
#include "platform/vfw/Barcode.h"
#include "platform/vfw/Driver.h"
#include "platform/vfw/TestPattern.h"
#include "platform/vfw/Vfw.h"
#include "platform/win/Win.h"

namespace {

using namespace vfwtest;

struct Report {
    int id;
    std::string text;
};

// What the controller's callback does: show the text, abort at the frame limit. Plain
// function pointers carry no state, so the callback's state is global.
struct CallbackState {
    HWND window = 0;
    long limit = -1;  // -1: none
    std::vector<Report> reports;
    std::function<void(const Report&)> extra;
    bool finished() const {
        for (const auto& r : reports)
            if (r.id == IDS_CAP_END || r.id == IDS_CAP_STOPPED_CAMERA || r.id == IDS_CAP_STOPPED_DISK ||
                r.id == IDS_CAP_FAILED)
                return true;
        return false;
    }
    const Report& last() const { return reports.back(); }
    std::vector<long> counts() const {
        std::vector<long> v;
        for (const auto& r : reports)
            if (r.id == IDS_CAP_STAT_VIDEOCURRENT) v.push_back(std::stol(r.text.substr(0, r.text.find(' '))));
        return v;
    }
};
CallbackState g;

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
    VanishingCamera(std::unique_ptr<vfw::Driver> inner, std::uint32_t frames) : inner_(std::move(inner)), left_(frames) {}
    std::vector<vfw::VideoFormat> Formats() override { return inner_->Formats(); }
    vfw::VideoFormat Format() override { return inner_->Format(); }
    int SetFormat(const vfw::VideoFormat& f) override { return inner_->SetFormat(f); }
    std::vector<vfw::Control> Controls() override { return {}; }
    int SetControl(std::uint32_t, std::int32_t) override { return EINVAL; }
    int Start(double fps) override { return inner_->Start(fps); }
    void Stop() override { inner_->Stop(); }
    double Rate() override { return inner_->Rate(); }
    bool Live() const override { return inner_->Live(); }
    int NextFrame(vfw::Frame& f, int timeoutMs, std::uint32_t* dropped) override {
        if (left_ == 0) return ENODEV;
        --left_;
        return inner_->NextFrame(f, timeoutMs, dropped);
    }

private:
    std::unique_ptr<vfw::Driver> inner_;
    std::uint32_t left_;
};

vfw::DriverEntry Pattern(double fps, bool realTime, const char* name = "Vistrel test pattern", int width = 320,
                         int height = 240) {
    vfw::TestPatternOptions o;
    o.fps = fps;
    o.realTime = realTime;
    o.width = width;
    o.height = height;
    auto e = vfw::TestPatternEntry(o);
    e.name = name;
    return e;
}

class CaptureWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        g = CallbackState{};
        ASSERT_TRUE(dir_.isValid());
        UseDrivers({Pattern(15, false)});
        host_ = new QWidget;
        host_->resize(320, 240);
        hostHandle_ = win::RegisterWindow(host_, [](UINT, WPARAM, LPARAM) { return LRESULT(0); });
        host_->show();
        window_ = capCreateCaptureWindowA("PlixaSoft", WS_CHILD | WS_VISIBLE, 0, 0, 320, 240, hostHandle_, 0);
        ASSERT_NE(window_, 0u);
        g.window = window_;
        ASSERT_TRUE(Send(WM_CAP_SET_CALLBACK_STATUSA, 0, reinterpret_cast<LPARAM>(&StatusCallback)));
    }
    void TearDown() override {
        if (IsWindow(window_)) {
            Send(WM_CAP_SET_CALLBACK_STATUSA, 0, 0);
            Send(WM_CAP_DRIVER_DISCONNECT, 0, 0);
            DestroyWindow(window_);
        }
        delete host_;
        vfw::SetDriverTableForTesting(nullptr);
    }

    static void UseDrivers(std::vector<vfw::DriverEntry> entries) {
        vfw::SetDriverTableForTesting([entries] { return entries; });
    }
    LRESULT Send(UINT msg, WPARAM w, LPARAM l) { return SendMessageA(window_, msg, w, l); }
    std::string File(const char* name) { return dir_.filePath(name).toStdString(); }

    // Connects driver 0 with the program's setup and names the capture file.
    void Open(const std::string& file) {
        ASSERT_TRUE(Send(WM_CAP_DRIVER_CONNECT, 0, 0));
        CAPTUREPARMS p{};
        ASSERT_TRUE(Send(WM_CAP_GET_SEQUENCE_SETUP, sizeof p, reinterpret_cast<LPARAM>(&p)));
        p.dwRequestMicroSecPerFrame = 66667;
        p.fYield = TRUE;
        p.fCaptureAudio = FALSE;
        p.vKeyAbort = VK_ESCAPE;
        p.fAbortLeftMouse = FALSE;
        p.fAbortRightMouse = FALSE;
        p.fLimitEnabled = FALSE;
        p.fMCIControl = FALSE;
        ASSERT_TRUE(Send(WM_CAP_SET_SEQUENCE_SETUP, sizeof p, reinterpret_cast<LPARAM>(&p)));
        ASSERT_TRUE(Send(WM_CAP_FILE_SET_CAPTURE_FILEA, 0, reinterpret_cast<LPARAM>(file.c_str())));
    }
    void CaptureUntilEnd() {
        ASSERT_TRUE(Send(WM_CAP_SEQUENCE, 0, 0));
        ASSERT_TRUE(WaitUntil([] { return g.finished(); }));
    }
    // The bar codes of every frame in the file, after checking that ffmpeg decodes it cleanly
    // and that ffprobe and our reader see `frames` frames at 15 fps.
    std::vector<int> CheckFile(const std::string& path, long frames) {
        const auto probe = Probe(path);
        EXPECT_EQ(probe.headerFrames, frames);
        EXPECT_EQ(probe.packets, frames);
        EXPECT_EQ(probe.rate, "15/1");
        auto reader = media::VideoReader::Open(path, 0);
        EXPECT_TRUE(reader);
        if (reader) {
            EXPECT_EQ(reader->frameCount(), frames);
        }
        std::string errors;
        const auto images = DecodeAll(path, dir_.filePath("png%1").arg(++scratch_).toStdString(), &errors);
        EXPECT_EQ(errors, "");
        return Barcodes(images);
    }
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
    const HWND hidden = capCreateCaptureWindowA("x", WS_CHILD, 5, 6, 30, 20, hostHandle_, 0);
    ASSERT_NE(hidden, 0u);
    EXPECT_FALSE(win::WidgetOf(hidden)->isVisible());
    EXPECT_EQ(win::WidgetOf(hidden)->geometry(), QRect(5, 6, 30, 20));
    QPointer<QWidget> gone = win::WidgetOf(hidden);
    EXPECT_TRUE(DestroyWindow(hidden));
    EXPECT_TRUE(gone.isNull());
}

TEST_F(CaptureWindowTest, FrameLimitFromTheCallbackStopsTheFileAtExactlyTheLimit) {
    const std::string file = File("Video.avi");
    Open(file);
    g.limit = 45;
    CaptureUntilEnd();
    EXPECT_EQ(CheckFile(file, 45), Range(0, 45));
    // Reports in order: the start, one per frame counting up from 1, the end.
    ASSERT_GE(g.reports.size(), 47u);
    EXPECT_EQ(g.reports.front().id, IDS_CAP_BEGIN);
    const auto one45 = Range(1, 45);
    EXPECT_EQ(g.counts(), std::vector<long>(one45.begin(), one45.end()));
    EXPECT_EQ(g.reports[1].text.rfind("1 frames captured (0 dropped)", 0), 0u) << g.reports[1].text;
    EXPECT_EQ(g.last().id, IDS_CAP_END);
    EXPECT_EQ(g.last().text.rfind("Capture done: 45 frames (0 dropped)", 0), 0u) << g.last().text;
}

TEST_F(CaptureWindowTest, FasterCameraIsDecimatedToFifteenFps) {
    UseDrivers({Pattern(30, false)});
    const std::string file = File("Video.avi");
    Open(file);
    g.limit = 20;
    CaptureUntilEnd();
    EXPECT_EQ(CheckFile(file, 20), Range(0, 20, 2));  // every other frame of a 30 fps camera
    EXPECT_NE(g.last().text.find("camera delivered 30.0 fps"), std::string::npos) << g.last().text;
}

TEST_F(CaptureWindowTest, SlowGuiMakesTheLiveCameraDropFramesAndSaysHowMany) {
    UseDrivers({Pattern(30, true)});
    const std::string file = File("Video.avi");
    Open(file);
    g.limit = 12;
    // The GUI thread is busy for longer than the engine waits on the third report: the camera
    // does not wait.
    g.extra = [](const Report& r) {
        if (r.id == IDS_CAP_STAT_VIDEOCURRENT && r.text.rfind("3 ", 0) == 0) QThread::msleep(1500);
    };
    CaptureUntilEnd();
    const auto codes = CheckFile(file, 12);
    ASSERT_EQ(codes.size(), 12u);
    long gaps = 0;
    for (std::size_t i = 1; i < codes.size(); ++i) {
        ASSERT_GT(codes[i], codes[i - 1]);
        gaps += (codes[i] - codes[i - 1]) / 2 - 1;  // 15 fps slots skipped
    }
    EXPECT_GE(gaps, 1);
    const std::string& end = g.last().text;
    EXPECT_NE(end.find("12 frames (" + std::to_string(gaps) + " dropped)"), std::string::npos) << end;
}

// Every way of ending a capture by hand leaves a playable file with the frames reported.
TEST_F(CaptureWindowTest, EscapeMouseAndAbortEndACaptureWithAPlayableFile) {
    struct KeySpy : QObject {
        int escapes = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) ++escapes;
            return false;
        }
    };
    enum class Way { Escape, LeftMouse, AbortMessage };
    for (const Way way : {Way::Escape, Way::LeftMouse, Way::AbortMessage}) {
        g.reports.clear();
        const std::string file = File("Video.avi");
        Open(file);
        if (way == Way::LeftMouse) {
            CAPTUREPARMS p{};
            Send(WM_CAP_GET_SEQUENCE_SETUP, sizeof p, reinterpret_cast<LPARAM>(&p));
            p.fAbortLeftMouse = TRUE;
            Send(WM_CAP_SET_SEQUENCE_SETUP, sizeof p, reinterpret_cast<LPARAM>(&p));
        }
        ASSERT_TRUE(Send(WM_CAP_SEQUENCE, 0, 0));
        ASSERT_TRUE(WaitUntil([] { return g.counts().size() >= 5; }));
        KeySpy spy;
        host_->installEventFilter(&spy);
        if (way == Way::Escape) QTest::keyClick(host_, Qt::Key_Escape);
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
        const long reported = std::stol(g.last().text.substr(std::strlen("Capture done: ")));
        EXPECT_GE(reported, 5);
        EXPECT_EQ(CheckFile(file, reported), Range(0, int(reported)));
        EXPECT_FALSE(Send(WM_CAP_ABORT, 0, 0)) << "nothing left to abort";
    }
}

TEST_F(CaptureWindowTest, VanishingCameraEndsTheCaptureWithAPlayableFileAndSaysSo) {
    vfw::DriverEntry e = Pattern(15, false);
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
    EXPECT_EQ(g.last().text.rfind("Capture stopped: camera lost after 12 frames", 0), 0u) << g.last().text;
    EXPECT_EQ(CheckFile(file, 12), Range(0, 12));
}

TEST_F(CaptureWindowTest, FullDiskEndsTheCaptureWithAPlayableFileAndSaysSo) {
    const std::string file = File("Video.avi");
    Open(file);
    // A file-size limit stands in for a full disk; restored before ffprobe runs.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small{200000, old.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Send(WM_CAP_SEQUENCE, 0, 0);
    const bool ended = WaitUntil([] { return g.finished(); });
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(ended);
    EXPECT_EQ(g.last().id, IDS_CAP_STOPPED_DISK);
    EXPECT_EQ(g.last().text.rfind("Capture stopped: disk full after ", 0), 0u) << g.last().text;
    const long written = std::stol(g.last().text.substr(std::strlen("Capture stopped: disk full after ")));
    EXPECT_GT(written, 0);
    EXPECT_EQ(written, g.counts().back());
    EXPECT_EQ(CheckFile(file, written), Range(0, int(written)));
}

TEST_F(CaptureWindowTest, ClosingTheWindowFromInsideTheCallbackDoesNotHang) {
    const std::string file = File("Video.avi");
    Open(file);
    g.extra = [](const Report& r) {
        if (r.id == IDS_CAP_STAT_VIDEOCURRENT && r.text.rfind("3 ", 0) == 0) {
            SendMessageA(g.window, WM_CAP_SET_CALLBACK_STATUSA, 0, 0);
            SendMessageA(g.window, WM_CAP_DRIVER_DISCONNECT, 0, 0);
            DestroyWindow(g.window);
        }
    };
    ASSERT_TRUE(Send(WM_CAP_SEQUENCE, 0, 0));
    ASSERT_TRUE(WaitUntil([this] { return !IsWindow(window_); }));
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
    EXPECT_EQ(g.counts().size(), 8u) << "returned before the capture ended";
    EXPECT_EQ(CheckFile(file, 8), Range(0, 8));
}

TEST_F(CaptureWindowTest, GrabbedFrameIsSavedAsABmpThatCarriesItsBarCode) {
    const std::string bmp = File("Image1.bmp");
    EXPECT_FALSE(Send(WM_CAP_GRAB_FRAME, 0, 0)) << "no driver";
    ASSERT_TRUE(Send(WM_CAP_DRIVER_CONNECT, 0, 0));
    EXPECT_FALSE(Send(WM_CAP_FILE_SAVEDIBA, 0, reinterpret_cast<LPARAM>(bmp.c_str()))) << "nothing grabbed yet";
    ASSERT_TRUE(Send(WM_CAP_GRAB_FRAME, 0, 0));
    ASSERT_TRUE(Send(WM_CAP_FILE_SAVEDIBA, 0, reinterpret_cast<LPARAM>(bmp.c_str())));
    const auto id = vfwtest::Run("identify " + Quote(bmp));
    EXPECT_EQ(id.status, 0) << id.out;
    EXPECT_NE(id.out.find("BMP3 320x240 320x240+0+0 8-bit sRGB"), std::string::npos) << id.out;
    QImage image(QString::fromStdString(bmp));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(ReadFrameBarcode(image), 0);
}

TEST_F(CaptureWindowTest, PreviewShowsTheNewestFrameStretchedToTheWindow) {
    UseDrivers({Pattern(30, true, "VGA", 640, 480)});
    ASSERT_TRUE(Send(WM_CAP_DRIVER_CONNECT, 0, 0));
    Send(WM_CAP_SET_SCALE, 1, 0);
    Send(WM_CAP_SET_PREVIEWRATE, 20, 0);
    Send(WM_CAP_SET_PREVIEW, 1, 0);
    const std::string bmp = File("preview.bmp");
    auto shown = [&] {
        if (!Send(WM_CAP_FILE_SAVEDIBA, 0, reinterpret_cast<LPARAM>(bmp.c_str()))) return -1;
        return ReadFrameBarcode(QImage(QString::fromStdString(bmp)));
    };
    int first = -1;
    ASSERT_TRUE(WaitUntil([&] { return (first = shown()) >= 0; }, 5000));
    int later = -1;
    ASSERT_TRUE(WaitUntil([&] { return (later = shown()) >= first + 6; }, 5000)) << first << " " << later;
    EXPECT_EQ(QImage(QString::fromStdString(bmp)).size(), QSize(640, 480)) << "the frame buffer is the whole frame";
    // The picture on screen is that frame, stretched to the window.
    const QImage screen = win::WidgetOf(window_)->grab().toImage();
    EXPECT_EQ(screen.size(), QSize(320, 240));
    EXPECT_GE(ReadFrameBarcode(screen), first);
    Send(WM_CAP_SET_PREVIEW, 0, 0);
    const int stopped = shown();
    WaitUntil([] { return false; }, 200);
    EXPECT_EQ(shown(), stopped) << "preview off: the frame buffer stays";
}

TEST_F(CaptureWindowTest, CaptureFileMustBeWritableAndKeepsAnExistingFile) {
    const std::string existing = File("old.avi");
    {
        QFile f(QString::fromStdString(existing));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    const std::string tooLong(256, 'a');
    char unterminated[300];
    std::memset(unterminated, 'b', sizeof unterminated);
    struct Case {
        const char* name;
        BOOL expected;
    };
    const std::string fresh = File("new.avi");
    const std::string inMissingFolder = File("missing/Video.avi");
    const std::string folder = dir_.path().toStdString();
    const Case cases[] = {{fresh.c_str(), TRUE},       {existing.c_str(), TRUE},
                          {inMissingFolder.c_str(), FALSE}, {folder.c_str(), FALSE},
                          {"", FALSE},                  {tooLong.c_str(), FALSE},
                          {unterminated, FALSE},        {nullptr, FALSE}};
    for (const auto& c : cases)
        EXPECT_EQ(Send(WM_CAP_FILE_SET_CAPTURE_FILEA, 0, reinterpret_cast<LPARAM>(c.name)), c.expected)
            << (c.name ? std::string(c.name, strnlen(c.name, 40)) : "null");
    QFile f(QString::fromStdString(existing));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("keep me"));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(fresh))) << "naming a file does not leave an empty one";
}

TEST_F(CaptureWindowTest, SetupIsTakenWholeAndOnlyAtItsSize) {
    CAPTUREPARMS p{};
    ASSERT_TRUE(Send(WM_CAP_GET_SEQUENCE_SETUP, sizeof p, reinterpret_cast<LPARAM>(&p)));
    EXPECT_EQ(p.dwRequestMicroSecPerFrame, 66667u);
    EXPECT_EQ(p.vKeyAbort, VK_ESCAPE);
    CAPTUREPARMS q;
    auto* bytes = reinterpret_cast<unsigned char*>(&q);
    for (std::size_t i = 0; i < sizeof q; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 1);
    ASSERT_TRUE(Send(WM_CAP_SET_SEQUENCE_SETUP, sizeof q, reinterpret_cast<LPARAM>(&q)));
    CAPTUREPARMS back{};
    ASSERT_TRUE(Send(WM_CAP_GET_SEQUENCE_SETUP, sizeof back, reinterpret_cast<LPARAM>(&back)));
    EXPECT_EQ(std::memcmp(&back, &q, sizeof q), 0);
    for (const WPARAM size : {WPARAM(0), WPARAM(95), WPARAM(97), WPARAM(44)}) {
        EXPECT_FALSE(Send(WM_CAP_SET_SEQUENCE_SETUP, size, reinterpret_cast<LPARAM>(&p))) << size;
        EXPECT_FALSE(Send(WM_CAP_GET_SEQUENCE_SETUP, size, reinterpret_cast<LPARAM>(&back))) << size;
    }
    EXPECT_FALSE(Send(WM_CAP_SET_SEQUENCE_SETUP, sizeof p, 0));
    ASSERT_TRUE(Send(WM_CAP_GET_SEQUENCE_SETUP, sizeof back, reinterpret_cast<LPARAM>(&back)));
    EXPECT_EQ(std::memcmp(&back, &q, sizeof q), 0) << "a refused setup changes nothing";
}

TEST_F(CaptureWindowTest, DriversConnectByIndexAndDescribeThemselves) {
    UseDrivers({Pattern(15, false, "First camera"), Pattern(15, false, "Second camera")});
    CAPDRIVERCAPS caps;
    std::memset(&caps, 0xAB, sizeof caps);
    EXPECT_FALSE(Send(WM_CAP_DRIVER_GET_CAPS, sizeof caps, reinterpret_cast<LPARAM>(&caps))) << "no driver";
    EXPECT_FALSE(Send(WM_CAP_DRIVER_DISCONNECT, 0, 0));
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
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(table.back().name, "Vistrel test pattern");
    char name[81], version[101];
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
    auto meanGrey = [](const QImage& image) {
        long sum = 0;
        for (int x = 0; x < image.width(); ++x) sum += qGray(image.pixel(x, 10));
        return sum / image.width();
    };
    EXPECT_GT(meanGrey(b), meanGrey(a) + 30);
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
        static_cast<QDialog*>(dialog)->accept();
    });
    EXPECT_TRUE(Send(WM_CAP_DLG_VIDEOFORMAT, 0, 0));
    ASSERT_TRUE(Send(WM_CAP_GRAB_FRAME, 0, 0));
    Send(WM_CAP_FILE_SAVEDIBA, 0, reinterpret_cast<LPARAM>(after.c_str()));
    EXPECT_EQ(QImage(QString::fromStdString(after)).size(), QSize(640, 480));
}

}  // namespace
