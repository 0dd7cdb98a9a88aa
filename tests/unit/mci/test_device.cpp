#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/mci/Mci.h"
#include "platform/mci/VideoDevice.h"
#include "tests/unit/media/Fixtures.h"

namespace {

using fixtures::Avi;

struct Notice {
    WPARAM code;
    LPARAM device;
};

// A host window like the program's video window: a panel inside, and a handler that
// records MM_MCINOTIFY.
class DeviceTest : public testing::Test {
protected:
    void SetUp() override {
        host.resize(400, 300);
        panel = new QWidget(&host);
        panel->setGeometry(5, 5, 320, 240);
        hostHandle = win::RegisterWindow(&host, [this](UINT msg, WPARAM w, LPARAM l) {
            if (msg == MM_MCINOTIFY) notices.push_back({w, l});
            return LRESULT(0);
        });
        panelHandle = win::RegisterWindow(panel, nullptr);
        host.show();
    }
    void TearDown() override { mciSendStringA("close all", nullptr, 0, 0); }

    MCIERROR Send(const std::string& command) {
        return mciSendStringA(command.c_str(), reply, 255, hostHandle);
    }
    std::string Status(const std::string& item) {
        EXPECT_EQ(Send("status v " + item + " wait"), 0u) << item;
        return reply;
    }
    MCIERROR OpenFixture(const std::string& name) {
        return Send("open " + Avi(name) + " alias v style child parent " +
                    std::to_string(panelHandle) + " wait");
    }
    // Runs the event loop until `done` or a few seconds have passed.
    template <class F>
    void Pump(F done, int ms = 5000) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    void Settle(int ms) {
        Pump([] { return false; }, ms);
    }
    mci::VideoWindow* Window() { return panel->findChild<mci::VideoWindow*>(); }
    // The window's picture against ffmpeg's frame k of a fixture (the window at the video's
    // own size).
    double PictureDiff(long k, const std::string& fixture = "mjpeg") {
        QImage shot = Window()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        std::vector<std::uint8_t> dib(40 + std::size_t(shot.width()) * 3 * shot.height() +
                                      4 * shot.height());
        const std::int32_t w = shot.width(), h = -shot.height();
        const std::uint16_t bits = 24;
        std::memcpy(&dib[0], "\x28\0\0\0", 4);
        std::memcpy(&dib[4], &w, 4);
        std::memcpy(&dib[8], &h, 4);
        std::memcpy(&dib[14], &bits, 2);
        const std::size_t stride = (std::size_t(w) * 3 + 3) / 4 * 4;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < w; ++x) {
                const QRgb p = shot.pixel(x, y);
                std::uint8_t* px = &dib[40 + stride * y + 3 * x];
                px[0] = std::uint8_t(qBlue(p));
                px[1] = std::uint8_t(qGreen(p));
                px[2] = std::uint8_t(qRed(p));
            }
        return fixtures::DiffToFfmpeg(dib.data(), Avi(fixture), k);
    }

    QWidget host;
    QWidget* panel = nullptr;
    HWND hostHandle = 0;
    HWND panelHandle = 0;
    char reply[256] = {};
    std::vector<Notice> notices;
};

TEST_F(DeviceTest, OpensAChildWindowPlacedByPutAndAnswersStatus) {
    ASSERT_EQ(OpenFixture("mjpeg"), 0u);
    EXPECT_EQ(OpenFixture("mjpeg"), MCIERR_DUPLICATE_ALIAS);
    ASSERT_NE(Window(), nullptr);
    EXPECT_EQ(Window()->parentWidget(), panel);
    ASSERT_EQ(Send("put v window at 0 0 160 120 wait"), 0u);
    EXPECT_EQ(Window()->geometry(), QRect(0, 0, 160, 120));
    EXPECT_EQ(Status("length"), "30");
    EXPECT_EQ(Status("position"), "0");
    EXPECT_EQ(Status("mode"), "stopped");
    EXPECT_EQ(Status("ready"), "true");
    Pump([&] { return PictureDiff(0) < 3.0; }, 3000);  // a loaded machine decodes late
    EXPECT_LT(PictureDiff(0), 3.0);                    // frame 0 is shown after the open

    ASSERT_EQ(Send("seek v to 17 wait"), 0u);
    EXPECT_EQ(Status("position"), "17");
    Pump([&] { return PictureDiff(17) < 3.0; }, 3000);
    EXPECT_LT(PictureDiff(17), 3.0);
    EXPECT_EQ(Send("seek v to end wait"), 0u);
    EXPECT_EQ(Status("position"), "29");
    // A seek beyond either end lands on that end and is no error: a refused seek would
    // silence the program's later commands.
    EXPECT_EQ(Send("seek v to 30 wait"), 0u);
    EXPECT_EQ(Status("position"), "29");
    EXPECT_EQ(Send("seek v to -1 wait"), 0u);
    EXPECT_EQ(Status("position"), "0");
    EXPECT_EQ(Send("seek v to end wait"), 0u);
    EXPECT_EQ(Send("play v from 5 to 4 notify"), MCIERR_OUTOFRANGE);
    EXPECT_EQ(Send("play v from 5 to 30 notify"), MCIERR_OUTOFRANGE);
    EXPECT_EQ(Status("position"), "29");
    EXPECT_EQ(Send("put v window at 0 0 -1 5"), MCIERR_OUTOFRANGE);

    // Replies are cut to the length given and always terminated.
    char small[4];
    std::memset(small, 'q', sizeof small);
    ASSERT_EQ(mciSendStringA("status v length", small, 1, 0), 0u);
    EXPECT_STREQ(small, "3");
    ASSERT_EQ(mciSendStringA("status v length", small, 0, 0), 0u);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(mciSendStringA("status v length", nullptr, 0, 0), 0u);

    EXPECT_EQ(Send("close v wait"), 0u);
    EXPECT_EQ(Window(), nullptr);
    EXPECT_EQ(Send("close v wait"), MCIERR_INVALID_DEVICE_NAME);
    EXPECT_EQ(Send("status v position wait"), MCIERR_INVALID_DEVICE_NAME);
    EXPECT_STREQ(reply, "");
}

TEST_F(DeviceTest, OpenFailuresHaveTheirCodes) {
    EXPECT_EQ(Send("open " + fixtures::Dir() + "/none.avi alias v wait"), MCIERR_FILE_NOT_FOUND);
    const std::string text = fixtures::Dir() + "/text.avi";
    fixtures::WriteFile(text, std::vector<std::uint8_t>(100, 'x'));
    EXPECT_EQ(Send("open " + text + " alias v wait"), MCIERR_INVALID_FILE);
    EXPECT_EQ(Send("open " + Avi("mjpeg") + " alias v style child parent 4000000000 wait"),
              MCIERR_NO_WINDOW);
    EXPECT_EQ(Send("open " + Avi("mjpeg") + " type waveaudio alias v wait"),
              MCIERR_INVALID_DEVICE_NAME);
    // The video of a file whose first stream is audio still plays.
    ASSERT_EQ(OpenFixture("audiofirst"), 0u);
    EXPECT_EQ(Status("length"), "15");
    // Frames are counted, not taken from a header that claims more.
    ASSERT_EQ(Send("open " + Avi("truncated") + " alias t style child parent " +
                   std::to_string(panelHandle)),
              0u);
    ASSERT_EQ(Send("status t length"), 0u);
    EXPECT_LT(std::stoi(reply), 30);
    EXPECT_GT(std::stoi(reply), 5);
}

TEST_F(DeviceTest, ASeekEndsOnTheExactFrameWhateverSeekExactlySays) {
    // Key frames every 20 frames, B-frames, or H.264: the frame asked for, not its key frame.
    for (const char* name : {"mpeg4b", "h264"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(OpenFixture(name), 0u);
        for (const char* exactly : {"off", "on"}) {
            SCOPED_TRACE(exactly);
            ASSERT_EQ(Send(std::string("set v seek exactly ") + exactly + " wait"), 0u);
            for (long k : {30L, 5L, 59L, 41L}) {
                ASSERT_EQ(Send("seek v to " + std::to_string(k) + " wait"), 0u);
                EXPECT_EQ(Status("position"), std::to_string(k));
                Pump([&] { return PictureDiff(k, name) < 3.0; }, 3000);
                EXPECT_LT(PictureDiff(k, name), 3.0) << "frame " << k;
            }
        }
        // A play from k starts at k; a stop leaves the position at the frame on screen.
        ASSERT_EQ(Send("play v from 33"), 0u);
        Settle(120);
        ASSERT_EQ(Send("stop v wait"), 0u);
        const long at = std::stol(Status("position"));
        EXPECT_GE(at, 33);
        EXPECT_LT(PictureDiff(at, name), 3.0);
        ASSERT_EQ(Send("close v wait"), 0u);
    }
}

TEST_F(DeviceTest, FramesAreConvertedAtTheWindowsSizeNeverAboveTheFramesOwn) {
    ASSERT_EQ(OpenFixture("odd"), 0u);  // 321 x 241
    ASSERT_EQ(Send("seek v to 4 wait"), 0u);
    ASSERT_EQ(Send("put v window at 0 0 160 120 wait"), 0u);
    Pump([&] { return Window()->frame().size() == QSize(160, 120); }, 3000);
    EXPECT_EQ(Window()->frame().size(), QSize(160, 120));  // the still picture is redone
    ASSERT_EQ(Send("seek v to 2 wait"), 0u);
    // A window larger than the video: the frame's own size, drawn exactly there.
    ASSERT_EQ(Send("put v window at 0 0 640 480 wait"), 0u);
    Pump([&] { return Window()->frame().size() == QSize(321, 241); }, 3000);
    EXPECT_EQ(Window()->frame().size(), QSize(321, 241));
    ASSERT_EQ(Send("put v window at 0 0 321 241 wait"), 0u);
    Pump([&] { return PictureDiff(2, "odd") < 3.0; }, 3000);
    EXPECT_LT(PictureDiff(2, "odd"), 3.0);
}

TEST_F(DeviceTest, TheLatestOfManySeeksWins) {
    ASSERT_EQ(OpenFixture("h264"), 0u);
    // A drag: far more seeks than can be decoded in the time; only the last one counts.
    for (long k = 0; k < 60; ++k)
        ASSERT_EQ(Send("seek v to " + std::to_string((k * 37) % 60) + " wait"), 0u);
    ASSERT_EQ(Send("seek v to 47 wait"), 0u);
    EXPECT_EQ(Status("position"), "47");
    Pump([&] { return PictureDiff(47, "h264") < 3.0; }, 3000);
    Settle(100);  // no earlier seek's frame arrives late
    EXPECT_LT(PictureDiff(47, "h264"), 3.0);
}

TEST_F(DeviceTest, APlayToTheEndNotifiesSuccessOnceAndStopsAtTheLastFrame) {
    ASSERT_EQ(OpenFixture("mjpeg"), 0u);
    ASSERT_EQ(Send("play v from 24 notify"), 0u);
    EXPECT_EQ(Status("mode"), "playing");
    Pump([&] { return !notices.empty(); });
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].code, MCI_NOTIFY_SUCCESSFUL);
    EXPECT_GT(notices[0].device, 0);
    EXPECT_EQ(Status("position"), "29");
    EXPECT_EQ(Status("mode"), "stopped");
    Settle(200);
    EXPECT_EQ(notices.size(), 1u);

    // "wait" returns once the play is over; no notification was asked for.
    ASSERT_EQ(Send("play v from 27 wait"), 0u);
    EXPECT_EQ(Status("position"), "29");
    EXPECT_EQ(Status("mode"), "stopped");
    Settle(100);
    EXPECT_EQ(notices.size(), 1u);
}

// A play from the end (after the last frame, or beyond it) or in a file without frames has
// nothing to show: it ends after a frame's time, successfully, and the device goes on serving;
// refused, it would silence a caller that stops sending after a failure, close included.
TEST_F(DeviceTest, APlayWithNothingToShowEndsAfterAFramesTimeAndTheDeviceStaysUsable) {
    struct Case {
        const char* fixture;
        const char* play;
        const char* position;  // after the play
    } cases[] = {
        {"noframes", "play v from 0 notify", "0"},  {"noframes", "play v notify", "0"},
        {"noframes", "play v from 12 notify", "0"}, {"mjpeg", "play v from 30 notify", "29"},
        {"mjpeg", "play v from 250 notify", "29"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + ": " + c.play);
        notices.clear();
        ASSERT_EQ(OpenFixture(c.fixture), 0u);
        ASSERT_EQ(Send(c.play), 0u);
        Pump([&] { return !notices.empty(); });
        EXPECT_EQ(Status("mode"), "stopped");
        Settle(100);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].code, MCI_NOTIFY_SUCCESSFUL);
        EXPECT_EQ(Status("position"), c.position);
        EXPECT_EQ(Send("play v from 0 wait"), 0u);  // returns: nothing keeps it waiting
        EXPECT_EQ(Status("mode"), "stopped");
        EXPECT_EQ(Send("seek v to 7 wait"), 0u);
        EXPECT_EQ(Send("close v wait"), 0u);
    }
    // The alias is free again: a good file opens under it and plays to its end.
    notices.clear();
    ASSERT_EQ(OpenFixture("mjpeg"), 0u);
    ASSERT_EQ(Send("play v from 26 notify"), 0u);
    Pump([&] { return !notices.empty(); });
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].code, MCI_NOTIFY_SUCCESSFUL);
    EXPECT_EQ(Status("position"), "29");
    EXPECT_LT(PictureDiff(29), 3.0);
}

// A caller that plays again from 0 at every notification, as the window's loop does: a file
// without frames costs no more than a file of one frame, one end per frame time (15 fps) at
// most, each play's frame shown for its time. Counted over one second: notifications and the
// commands the loop sends.
TEST_F(DeviceTest, ALoopOnAFileWithoutFramesOrWithOneEndsAtMostOncePerFrameTime) {
    for (const char* name : {"noframes", "one"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(OpenFixture(name), 0u);
        Settle(100);
        notices.clear();
        int commands = 0;
        const auto playFromZero = [&] {
            EXPECT_EQ(Send("status v position wait"), 0u);
            EXPECT_EQ(Send("play v from 0 notify"), 0u);
            commands += 2;
        };
        playFromZero();
        std::size_t answered = 0;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 1000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            for (; answered < notices.size(); ++answered) {
                EXPECT_EQ(notices[answered].code, MCI_NOTIFY_SUCCESSFUL);
                playFromZero();
            }
        }
        ASSERT_EQ(Send("close v wait"), 0u);
        // 15 frame times in the second; the loop's first play starts at once.
        EXPECT_LE(answered, 16u) << commands << " commands";
        EXPECT_LE(commands, 34);
        EXPECT_GE(answered, 5u) << "the loop came round too seldom";  // a loaded machine is late
    }
}

TEST_F(DeviceTest, StopSeekPlayAndCloseEndAPendingPlayWithTheirCodes) {
    struct Case {
        const char* then;
        WPARAM code;
    } cases[] = {
        {"stop v wait", MCI_NOTIFY_ABORTED},
        {"seek v to 3 wait", MCI_NOTIFY_SUPERSEDED},
        {"play v from 2 to 3", MCI_NOTIFY_SUPERSEDED},
        {"close v wait", MCI_NOTIFY_ABORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.then);
        notices.clear();
        if (!Window()) {
            ASSERT_EQ(OpenFixture("mjpeg"), 0u);
        }
        ASSERT_EQ(Send("play v from 0 notify"), 0u);
        Settle(100);
        ASSERT_EQ(Send(c.then), 0u);
        Pump([&] { return !notices.empty(); });
        Settle(300);  // nothing more arrives, also not from the play that replaced it
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].code, c.code);
    }
}

TEST_F(DeviceTest, AFrameDecodedForAnEarlierPlayIsNeverShownAfterASeek) {
    ASSERT_EQ(OpenFixture("mjpeg"), 0u);
    ASSERT_EQ(Send("put v window at 0 0 160 120 wait"), 0u);
    ASSERT_EQ(Send("play v from 0"), 0u);
    Settle(40);
    ASSERT_EQ(Send("seek v to 25 wait"), 0u);
    Settle(300);
    EXPECT_EQ(Status("position"), "25");
    EXPECT_EQ(Status("mode"), "stopped");
    EXPECT_LT(PictureDiff(25), 3.0);
}

}  // namespace

namespace {

TEST_F(DeviceTest, ACommandFromAnotherThreadRunsOnTheGuiThreadAndAnswers) {
    ASSERT_EQ(OpenFixture("mjpeg"), 0u);
    std::atomic<bool> done{false};
    MCIERROR seek = 1, status = 1;
    char answer[256] = {};
    std::thread other([&] {
        seek = mciSendStringA("seek v to 12 wait", nullptr, 0, 0);
        status = mciSendStringA("status v position wait", answer, 255, 0);
        done = true;
    });
    Pump([&] { return done.load(); });
    other.join();
    EXPECT_EQ(seek, 0u);
    EXPECT_EQ(status, 0u);
    EXPECT_STREQ(answer, "12");
}

}  // namespace
