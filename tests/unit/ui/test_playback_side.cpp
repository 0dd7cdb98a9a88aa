// The playback-side handlers against the recording controllers.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include "tests/unit/ui/VideoFixture.h"

namespace {

// Every flag the playback handlers set: start, stop, slider, store enabled.
struct Flags {
    // The order matters: the tests fill this by position, so {true, false, true, true} reads as
    // start on, stop off, slider on, store on.
    bool start, stop, slider, store;
    bool operator==(const Flags&) const = default;
};
// GoogleTest finds this operator by argument lookup and prints a failed comparison as named flags
// instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Flags& f) {
    return out << "start " << f.start << " stop " << f.stop << " slider " << f.slider << " store "
               << f.store;
}

// Adds two things to the window fixture: a snapshot of the four enabled states, and the message
// that reports the end of a playback.
class Playback : public VideoWindow {
protected:
    Flags flags() const {
        return {window->StartDspBtn->Enabled(), window->StopDspBtn->Enabled(),
                window->VideoTBar->Enabled(), window->StoreVideoFrameBBtn->Enabled()};
    }
    // SendMessageA returns only after the window has handled the message, so the calls are already
    // logged and the handler's result can be checked.
    LRESULT Notify() { return SendMessageA(window->Handle(), MM_MCINOTIFY, 1 /* successful */, 1); }
};

TEST_F(Playback, McIDriverSetsUpTheControllerAndTheSliderThenOpens) {
    const Calls made = CallsOf([&] { window->MciRBtn->UserClick(); });
    // The order is part of the check: capture is closed before playback takes the panel, and the
    // device opens only once panel, file name and notification window are set.
    EXPECT_EQ(made, (Calls{"CapClose", "SetMciPanel", "SetMciFileName(VIDEO.AVI)",
                           "SetMciNotifyWindow", "AviFrameCount", "MciOpen"}));
    EXPECT_EQ(fake::record().mciPanel, window->VideoArea);
    // The record starts with a window of 0, so without this check two missing handles would
    // compare equal below.
    EXPECT_NE(fake::record().mciNotifyWindow, 0u);
    EXPECT_EQ(fake::record().mciNotifyWindow, window->Handle());
    EXPECT_EQ(window->VideoTBar->Min(), 0);
    // Frames count from 0, so the 45 frames of a fresh script give a last position of 44.
    EXPECT_EQ(window->VideoTBar->Max(), 44);
    EXPECT_EQ(window->VideoTBar->Position(), 0);
    EXPECT_EQ(flags(), (Flags{true, true, true, true}));
}

// The range first shrinks to 99, then to frames - 1, and then the slider goes to 0; a seek follows
// only where the position really changes. From 250 with 50 frames that is 99, 49, 0. With 150
// frames, 99 still fits below 149, so only 99 and 0 remain. With one frame the new maximum is
// itself 0, and the final move to 0 changes nothing.
TEST_F(Playback, NewRangeSeeksOnceForEveryMoveBeforeTheDeviceOpens) {
    struct Row {
        std::int32_t frames;
        Calls seeks;
    } rows[] = {
        {50, {"MciSeek(99)", "MciSeek(49)", "MciSeek(0)"}},
        {150, {"MciSeek(99)", "MciSeek(0)"}},
        {300, {"MciSeek(99)", "MciSeek(0)"}},
        {1, {"MciSeek(99)", "MciSeek(0)"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.frames);
        // A second SetUp gives each row a new window, a fresh script and an empty record, so no
        // slider position carries over from the row before.
        SetUp();
        OpenClip(300);
        window->VideoTBar->UserMove(250);
        Calls expected = {"CapClose", "SetMciPanel", "SetMciFileName(VIDEO.AVI)",
                          "SetMciNotifyWindow", "AviFrameCount"};
        expected.insert(expected.end(), row.seeks.begin(), row.seeks.end());
        expected.push_back("MciOpen");
        // CallsOf empties the log first, which drops the calls of the 300-frame opening and of the
        // move to 250.
        EXPECT_EQ(CallsOf([&] { OpenClip(row.frames); }), expected);
        EXPECT_EQ(window->VideoTBar->Max(), row.frames - 1);
        EXPECT_EQ(window->VideoTBar->Position(), 0);
    }
}

TEST_F(Playback, OneFrameFilePlaysFromZeroWithoutASeek) {
    OpenClip(1);
    EXPECT_EQ(window->VideoTBar->Max(), 0);
    for (int i = 0; i < 2; ++i) {
        // Start on the last frame normally rewinds first, but here the last frame is also 0: the
        // slider does not move, so no seek is logged.
        EXPECT_EQ(CallsOf([&] { window->StartDspBtn->Click(); }), Calls{"MciPlayFrom(0)"});
        // The device ends at its only frame, 0: the slider already reads it.
        EXPECT_EQ(CallsOf([&] { Notify(); }), Calls{"MciGetPosition"});
    }
    // Looping: each end plays from 0 again, never with a seek before it.
    window->LoopCBox->SetChecked(true);
    // This click's own calls are not checked; the first CallsOf in the loop clears them.
    window->StartDspBtn->Click();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(CallsOf([&] { Notify(); }), (Calls{"MciGetPosition", "MciPlayFrom(0)"}));
}

TEST_F(Playback, NoFramesDisablesSliderAndStoreButStillOpens) {
    for (std::int32_t frames : {0, -1}) {
        SCOPED_TRACE(frames);
        SetUp();
        const Calls made = CallsOf([&] { OpenClip(frames); });
        EXPECT_EQ(made.back(), "MciOpen");
        EXPECT_EQ(flags(), (Flags{true, true, false, false}));
        // Neither the interim 99 nor frames - 1, which would be -1 or -2, reaches the slider.
        EXPECT_EQ(window->VideoTBar->Max(), 100);
        // A clip captured afterwards gets its range, the controls stay disabled until Stop.
        OpenClip(45);
        EXPECT_EQ(window->VideoTBar->Max(), 44);
        EXPECT_EQ(flags(), (Flags{true, true, false, false}));
        window->StopDspBtn->Click();
        EXPECT_EQ(flags(), (Flags{true, false, true, true}));
    }
}

TEST_F(Playback, SliderMovesSeekTheDevice) {
    OpenClip(45);
    EXPECT_EQ(CallsOf([&] { window->VideoTBar->UserMove(10); }), Calls{"MciSeek(10)"});
    // The movement that ends a drag seeks again, to the frame already reached.
    EXPECT_EQ(CallsOf([&] { window->VideoTBar->UserMove(10); }), Calls{"MciSeek(10)"});
    // The slider limits the move to its maximum, so the device is asked for 44 and not 99.
    EXPECT_EQ(CallsOf([&] { window->VideoTBar->UserMove(99); }), Calls{"MciSeek(44)"});
}

// The mouse held in the slider's channel at its right end: one seek for every page on the way,
// then none while it stays held at the end.
TEST_F(Playback, AHeldPressInTheSlidersChannelSeeksOncePerPosition) {
    OpenClip(45);
    window->Show();
    QWidget* slider = window->VideoTBar->Widget();
    const QPoint end(slider->width() - 1, slider->height() / 2);
    calls().clear();
    QTest::mousePress(slider, Qt::LeftButton, {}, end);
    QElapsedTimer held, quiet;
    held.start();
    quiet.start();
    // Waits until no new call has come for 700 ms, with 8 s as the upper limit. The quiet time has
    // to be longer than the delay before a held press starts repeating, or the loop would stop
    // after the first page.
    for (std::size_t seen = 0; quiet.elapsed() < 700 && held.elapsed() < 8000;) {
        QTest::qWait(10);
        if (calls().size() != seen) seen = calls().size(), quiet.restart();
    }
    QTest::mouseRelease(slider, Qt::LeftButton, {}, end);
    Calls expected;
    // Pages are 2 wide, so 45 frames give 22 seeks: 2, 4 and so on up to 44. A repeated seek at
    // the end would make the log longer and fail the comparison.
    for (int k = 2; k <= 44; k += 2) expected.push_back("MciSeek(" + std::to_string(k) + ")");
    EXPECT_EQ(calls(), expected);
    EXPECT_EQ(window->VideoTBar->Position(), 44);
}

TEST_F(Playback, StartPlaysFromTheSliderAndRewindsFirstAtTheEnd) {
    OpenClip(45);
    window->VideoTBar->UserMove(20);
    EXPECT_EQ(CallsOf([&] { window->StartDspBtn->Click(); }), Calls{"MciPlayFrom(20)"});
    EXPECT_EQ(flags(), (Flags{false, true, false, false}));
    EXPECT_EQ(window->VideoTBar->Position(), 20);

    // Stop enables the slider again and puts it at the scripted device position, 0; the move to 44
    // then places it on the last frame.
    window->StopDspBtn->Click();
    window->VideoTBar->UserMove(44);
    EXPECT_EQ(CallsOf([&] { window->StartDspBtn->Click(); }),
              (Calls{"MciSeek(0)", "MciPlayFrom(0)"}));
}

TEST_F(Playback, StopUnchecksTheLoopAndTakesTheDevicePositionAsItIs) {
    OpenClip(45);
    window->LoopCBox->SetChecked(true);
    window->StartDspBtn->Click();
    // Set after Start, so that Stop finds the device on the last frame while the slider still
    // stands at 0. Moving the slider there causes the seek to 44.
    fake::script().position = 44;
    EXPECT_EQ(CallsOf([&] { window->StopDspBtn->Click(); }),
              (Calls{"MciStop", "MciGetPosition", "MciSeek(44)"}));
    EXPECT_FALSE(window->LoopCBox->Checked());
    EXPECT_EQ(flags(), (Flags{true, false, true, true}));
    EXPECT_EQ(window->VideoTBar->Position(), 44);
    // The notification of the stopped playback: at the end, so back to 0, and no restart.
    EXPECT_EQ(CallsOf([&] { EXPECT_EQ(Notify(), 0); }), (Calls{"MciGetPosition", "MciSeek(0)"}));
    EXPECT_EQ(window->VideoTBar->Position(), 0);
}

// A device position at or past the last frame, 44 or 60 here, counts as the end and sends the
// slider to 0. The end is recognised before the slider moves, so there is one seek to 0 and none
// to 44.
TEST_F(Playback, NotificationEnablesControlsAndPlacesTheSlider) {
    struct Row {
        int start;
        std::int32_t device;
        int slider;
        Calls after;
    } rows[] = {
        {5, 17, 17, {"MciGetPosition", "MciSeek(17)"}},
        {5, 44, 0, {"MciGetPosition", "MciSeek(0)"}},
        {5, 60, 0, {"MciGetPosition", "MciSeek(0)"}},
        {5, 5, 5, {"MciGetPosition"}},  // where it started: the slider does not move
        // Played from 0 to the end: the slider stays at 0 and fires no change, so no seek.
        {0, 44, 0, {"MciGetPosition"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.start << " " << row.device);
        SetUp();
        OpenClip(45);
        window->VideoTBar->UserMove(row.start);
        window->StartDspBtn->Click();
        fake::script().position = row.device;
        // Starts at -1 so that the 0 checked below must come from the handler.
        LRESULT result = -1;
        EXPECT_EQ(CallsOf([&] { result = Notify(); }), row.after);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(window->VideoTBar->Position(), row.slider);
        EXPECT_EQ(flags(), (Flags{true, false, true, true}));
    }
}

TEST_F(Playback, LoopRestartsFromZeroUntilUnchecked) {
    OpenClip(45);
    window->VideoTBar->UserMove(10);
    window->LoopCBox->SetChecked(true);
    window->StartDspBtn->Click();
    fake::script().position = 44;
    // The first end moves the slider from 10 to 0, which seeks; later ends find it at 0.
    for (int i = 0; i < 3; ++i) {
        const Calls seek = i == 0 ? Calls{"MciSeek(0)"} : Calls{};
        Calls expected = {"MciGetPosition"};
        expected.insert(expected.end(), seek.begin(), seek.end());
        expected.push_back("MciPlayFrom(0)");
        EXPECT_EQ(CallsOf([&] { Notify(); }), expected);
        EXPECT_EQ(flags(), (Flags{false, true, false, false}));
    }
    // The device still reports 44, so this is an end like the others, but the slider is already at
    // 0 and nothing restarts: only the position is read.
    window->LoopCBox->SetChecked(false);
    EXPECT_EQ(CallsOf([&] { Notify(); }), Calls{"MciGetPosition"});
    EXPECT_EQ(window->VideoTBar->Position(), 0);
    EXPECT_EQ(flags(), (Flags{true, false, true, true}));
}

TEST_F(Playback, PositionThatIsNoNumberEndsTheHandlerAfterItsEnablingSteps) {
    OpenClip(45);
    window->VideoTBar->UserMove(30);
    window->LoopCBox->SetChecked(true);
    window->StartDspBtn->Click();
    fake::script().position.reset();
    calls().clear();
    // The handler is called directly because an error raised during message dispatch goes to the
    // application's report and would not reach EXPECT_THROW.
    EXPECT_THROW(window->MciStatus(nullptr), vcl::EConvertError);
    // The controls are switched before the position is read, so they are usable even though the
    // slider stays at 30.
    EXPECT_EQ(flags(), (Flags{true, false, true, true}));
    EXPECT_EQ(window->VideoTBar->Position(), 30);
    EXPECT_EQ(calls(), Calls{"MciGetPosition"});  // the loop is not looked at

    window->StartDspBtn->Click();
    calls().clear();
    EXPECT_THROW(window->StopDspBtnClick(nullptr), vcl::EConvertError);
    EXPECT_EQ(flags(), (Flags{true, false, true, true}));
    EXPECT_EQ(window->VideoTBar->Position(), 30);
    // The device was told to stop before the position failed; no seek follows because the slider
    // never moved.
    EXPECT_EQ(calls(), (Calls{"MciStop", "MciGetPosition"}));
}

// Runs each test inside a temporary folder, because the handler writes Image2.bmp relative to the
// current directory.
class StoreFrame : public Playback {
protected:
    void SetUp() override {
        Playback::SetUp();
        ASSERT_TRUE(folder.isValid());
        previous = QDir::currentPath();
        QDir::setCurrent(folder.path());
        // A probe shared with the bitmap: it is alone again once the bitmap is released.
        probe = QImage(8, 6, QImage::Format_RGB32);
        probe.fill(qRgb(10, 200, 30));
        fake::script().frame = &probe;
        OpenClip(45);
    }
    void TearDown() override {
        // The script outlives the fixture, so its pointer to the probe is cleared before the probe
        // goes away. The current directory is also restored before the temporary folder is
        // removed.
        fake::script().frame = nullptr;
        QDir::setCurrent(previous);
        Playback::TearDown();
    }
    // QImage shares its pixels by reference count. While the handler's bitmap holds the picture
    // the probe is not detached; once the bitmap is gone the probe is the sole owner again.
    bool BitmapReleased() const { return probe.isDetached(); }
    QTemporaryDir folder;
    QString previous;
    QImage probe;
};

TEST_F(StoreFrame, WritesImage2WhenTheFrameIsThere) {
    EXPECT_EQ(CallsOf([&] { window->StoreVideoFrameBBtn->Click(); }), Calls{"AviFrameToBitmap"});
    const QImage written(folder.filePath("Image2.bmp"), "BMP");
    ASSERT_FALSE(written.isNull());
    EXPECT_EQ(written.size(), QSize(8, 6));
    EXPECT_EQ(written.pixel(3, 3), qRgb(10, 200, 30));
    EXPECT_TRUE(BitmapReleased());
}

// The fake fills the bitmap even when it answers false, so a missing file shows that the answer
// decides, not the bitmap's content.
TEST_F(StoreFrame, WritesNothingWhenNoFrameCameBack) {
    fake::script().frameToBitmap = false;
    window->StoreVideoFrameBBtnClick(nullptr);
    EXPECT_FALSE(QFile::exists(folder.filePath("Image2.bmp")));
    EXPECT_TRUE(BitmapReleased());
}

TEST_F(StoreFrame, ReleasesTheBitmapWhenAnErrorEndsTheHandler) {
    fake::script().position.reset();
    EXPECT_THROW(window->StoreVideoFrameBBtnClick(nullptr), vcl::EConvertError);
    EXPECT_FALSE(QFile::exists(folder.filePath("Image2.bmp")));
    EXPECT_TRUE(BitmapReleased());

    // A folder in the way of the file: it cannot be created.
    fake::script().position = 0;
    // A directory of the same name blocks the file for every user, including the superuser, whom
    // read-only permissions would not stop.
    ASSERT_TRUE(QDir(folder.path()).mkdir("Image2.bmp"));
    EXPECT_THROW(window->StoreVideoFrameBBtnClick(nullptr), vcl::EFCreateError);
    EXPECT_TRUE(BitmapReleased());
}

}  // namespace

namespace {

// Errors that end a handler reach the toolkit's default error report, which the test
// records instead of showing a box.
class ErrorReport : public StoreFrame {
protected:
    void SetUp() override {
        StoreFrame::SetUp();
        // The callback holds this fixture's address while the application object lives on, so
        // TearDown has to remove it before the fixture is destroyed.
        vcl::Application->OnException = [this](const std::exception& error) {
            reports.push_back(error.what());
        };
    }
    void TearDown() override {
        vcl::Application->OnException = nullptr;
        StoreFrame::TearDown();
    }
    std::vector<std::string> reports;
};

TEST_F(ErrorReport, HandlerErrorsGoToTheDefaultReportAndTheWindowGoesOn) {
    window->StartDspBtn->Click();
    fake::script().position.reset();
    // Goes through the message path, so the error arrives in reports and nothing is thrown into
    // the test.
    Notify();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "'' is not a valid integer value");
    EXPECT_EQ(flags(), (Flags{true, false, true, true}));

    // With a valid position again, the second report can only come from creating the file.
    fake::script().position = 0;
    ASSERT_TRUE(QDir(folder.path()).mkdir("Image2.bmp"));
    window->StoreVideoFrameBBtn->Click();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1], "Cannot create file Image2.bmp");
    // The bitmap is released here too, where the error leaves the handler through the button's
    // click and is reported, not caught by the test.
    EXPECT_TRUE(BitmapReleased());
}

}  // namespace
