// The playback side as the user drives it: the video window's handlers over the real
// command-string service, playback device and AVI stream access. The slider, the device's
// position, its picture and "Image2.bmp" must name the same frame, on inter-frame codecs and
// on files whose header does not tell the truth.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <filesystem>
#include <memory>
#include <string>

#include "capture/VideoCap.h"
#include "platform/mci/VideoDevice.h"
#include "playback/VideoMci.h"
#include "tests/unit/WindowFolder.h"
#include "tests/unit/media/Fixtures.h"
#include "ui/WVideo.h"

namespace {

using fixtures::Avi;

// A picture against ffmpeg's decode of frame k: mean absolute difference per channel.
double Diff(const QImage& picture, const std::string& fixture, long k) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    const std::size_t w = std::size_t(rgb.width()), h = std::size_t(rgb.height());
    const auto ref = fixtures::Reference(fixture, k, w * h * 3);
    if (ref.empty()) return 1e9;
    double sum = 0;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            const QRgb p = rgb.pixel(int(x), int(y));
            const std::uint8_t* r = &ref[(y * w + x) * 3];
            sum +=
                std::abs(qBlue(p) - r[0]) + std::abs(qGreen(p) - r[1]) + std::abs(qRed(p) - r[2]);
        }
    return sum / double(w * h * 3);
}

class ProgramPlayback : public windowtest::WindowFolder {
protected:
    ProgramPlayback() : WindowFolder("program-") {}

    // Puts `fixture` in place as the capture file and chooses "MCI Driver".
    void Choose(const std::string& fixture) {
        source = Avi(fixture);
        ASSERT_FALSE(source.empty());
        window->CancelBtn->Click();  // lets go of the file chosen before
        std::filesystem::copy_file(source, "Video.avi",
                                   std::filesystem::copy_options::overwrite_existing);
        window->MciRBtn->SetChecked(false);
        window->MciRBtn->UserClick();
        ASSERT_TRUE(MciOk());
    }
    template <class F>
    bool Pump(F done, int ms = 5000) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    }
    // The playback device's window (it has no meta-object of its own for findChild).
    QWidget* Screen() {
        for (QObject* child : window->VideoArea->Widget()->children())
            if (auto* w = dynamic_cast<mci::VideoWindow*>(child)) return w;
        return nullptr;
    }
    // The device's picture, brought back to the video's size.
    QImage Picture() {
        QWidget* screen = Screen();
        if (!screen) return QImage();
        const QImage shot = screen->grab().toImage();
        return shot.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // ffmpeg's frame k drawn the way the device draws it, then brought back the same way.
    QImage Expected(long k) {
        const auto ref = fixtures::Reference(source, k, std::size_t(width) * height * 3);
        QImage frame(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* p = &ref[(std::size_t(y) * width + x) * 3];
                frame.setPixel(x, y, qRgb(p[2], p[1], p[0]));
            }
        QWidget* screen = Screen();
        if (!screen) return QImage();
        QImage drawn(screen->size(), QImage::Format_RGB32);
        QPainter painter(&drawn);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(drawn.rect(), frame);
        painter.end();
        return drawn.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    static double PictureDiff(const QImage& a, const QImage& b) {
        if (a.size() != b.size() || a.isNull()) return 1e9;
        double sum = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                       std::abs(qBlue(p) - qBlue(q));
            }
        return sum / (3.0 * a.width() * a.height());
    }
    bool Shows(long k) {
        double diff = 0;
        const bool shown =
            Pump([&] { return (diff = PictureDiff(Picture(), Expected(k))) < 2.0; }, 8000);
        if (!shown) ADD_FAILURE() << "picture differs from frame " << k << " by " << diff;
        return shown;
    }
    // "Store single image", then Image2.bmp against ffmpeg's frame k.
    double StoredDiff(long k) {
        std::filesystem::remove("Image2.bmp");
        window->StoreVideoFrameBBtn->Click();
        const QImage stored("Image2.bmp");
        if (stored.isNull()) return 1e9;
        return Diff(stored, source, k);
    }

    std::string source;
    int width = 160, height = 120;
};

TEST_F(ProgramPlayback, TheSliderTheDevicesPictureAndTheStoredFrameAgreeOnInterFrameCodecs) {
    for (const char* name : {"mpeg4long", "h264", "msvideo1", "ffv1gop", "h264junk"}) {
        SCOPED_TRACE(name);
        Choose(name);
        const int last = window->VideoTBar->Max();
        EXPECT_EQ(last,
                  name == std::string("msvideo1") || name == std::string("ffv1gop") ? 29 : 59);
        // Forward in the same GOP, back, and the End key's frame.
        for (int k : {last / 2 + 1, last / 2 + 4, 7, last}) {
            SCOPED_TRACE(k);
            window->VideoTBar->SetPosition(k);
            EXPECT_EQ(MciGetPosition(), k);
            EXPECT_LE(StoredDiff(k), 1.0);
            EXPECT_TRUE(Shows(k));
        }
        EXPECT_TRUE(MciOk());
    }
}

TEST_F(ProgramPlayback, StartAtKThenStopLeavesSliderPositionAndPictureOnOneFrame) {
    for (const char* name : {"mpeg4long", "h264"}) {
        SCOPED_TRACE(name);
        Choose(name);
        window->VideoTBar->SetPosition(20);
        EXPECT_TRUE(Shows(20));
        window->StartDspBtn->Click();
        Pump([] { return MciGetPosition() > 22; }, 8000);
        window->StopDspBtn->Click();
        const int p = window->VideoTBar->Position();
        EXPECT_GT(p, 20);  // a play from 20 went on from there
        EXPECT_EQ(MciGetPosition(), p);
        // The frame on screen is the slider's, at once: the stop shows nothing new.
        EXPECT_LT(PictureDiff(Picture(), Expected(p)), 2.0);
        EXPECT_LE(StoredDiff(p), 1.0);
    }
}

TEST_F(ProgramPlayback, ATruncatedFilePlaysToItsRealEndRewindsAndLoopsThroughEveryFrame) {
    Choose("truncatedb");
    const int last = window->VideoTBar->Max();
    EXPECT_GT(last, 5);
    EXPECT_LT(last, 59);  // not the header's 60 frames
    EXPECT_TRUE(window->VideoTBar->Enabled());

    // Played to the end: the notification rewinds the slider and the device to 0.
    window->VideoTBar->SetPosition(last - 8);
    window->StartDspBtn->Click();
    ASSERT_TRUE(Pump([&] { return window->StartDspBtn->Enabled(); }, 8000));
    EXPECT_EQ(window->VideoTBar->Position(), 0);
    EXPECT_EQ(MciGetPosition(), 0);
    EXPECT_TRUE(MciOk());

    // Looping: every frame comes round, then the play starts again from 0.
    window->LoopCBox->SetChecked(true);
    window->StartDspBtn->Click();
    std::vector<bool> seen(std::size_t(last) + 1, false);
    bool wrapped = false;
    int before = 0;
    Pump(
        [&] {
            const int p = MciGetPosition();
            if (p >= 0 && p <= last) seen[std::size_t(p)] = true;
            if (p < before) wrapped = true;
            before = p;
            return wrapped && p > 2;
        },
        15000);
    window->StopDspBtn->Click();
    // The end itself passes too fast to be asked for; a play that failed before it would not
    // have come round to 0.
    EXPECT_TRUE(wrapped);
    for (int k = 1; k < last; ++k) EXPECT_TRUE(seen[std::size_t(k)]) << "frame " << k;
    EXPECT_TRUE(MciOk());

    // End, then store: the real last frame.
    window->VideoTBar->SetPosition(window->VideoTBar->Max());
    EXPECT_LE(StoredDiff(last), 1.0);
    EXPECT_TRUE(MciOk());
}

TEST_F(ProgramPlayback, AFileWhoseHeaderSaysNoFramesGetsTheFramesItHolds) {
    Choose("header0");
    EXPECT_TRUE(window->VideoTBar->Enabled());
    EXPECT_TRUE(window->StoreVideoFrameBBtn->Enabled());
    EXPECT_EQ(window->VideoTBar->Max(), 59);
    window->VideoTBar->SetPosition(59);
    EXPECT_LE(StoredDiff(59), 1.0);
    EXPECT_TRUE(Shows(59));
}

// A file with a header and no frame (a camera that stopped) must not spoil the device for the
// rest of the run: Start there ends at once, and the next clip, opened after Cancel or after
// the capture side had the video area, plays to its end and stores its own frames.
TEST_F(ProgramPlayback, StartOnAFileWithoutFramesLeavesTheNextClipPlayable) {
    for (const bool viaCapture : {false, true}) {
        SCOPED_TRACE(viaCapture ? "then Cap Driver" : "then Cancel");
        Choose("noframes");
        EXPECT_FALSE(window->VideoTBar->Enabled());
        EXPECT_FALSE(window->StoreVideoFrameBBtn->Enabled());
        window->StartDspBtn->Click();
        // Nothing to play: the play ends after a frame's time and its notification gives the
        // controls back.
        ASSERT_TRUE(Pump([&] { return window->StartDspBtn->Enabled(); }));
        EXPECT_FALSE(window->StopDspBtn->Enabled());
        EXPECT_TRUE(MciOk());
        EXPECT_EQ(MciGetPosition(), 0);

        if (viaCapture) {
            window->CapRBtn->UserClick();  // lets go of the device as the program does
            window->CapRBtn->SetChecked(false);
        }
        Choose("mpeg4long");  // Cancel, a good clip, MCI Driver
        const int last = window->VideoTBar->Max();
        ASSERT_EQ(last, 59);
        EXPECT_TRUE(Shows(0));
        window->VideoTBar->SetPosition(last - 5);
        window->StartDspBtn->Click();
        EXPECT_TRUE(window->StopDspBtn->Enabled());
        ASSERT_TRUE(Pump([&] { return window->StartDspBtn->Enabled(); }, 8000))
            << "the play never ended";
        EXPECT_EQ(window->VideoTBar->Position(), 0);
        EXPECT_TRUE(MciOk());
        window->VideoTBar->SetPosition(last);
        EXPECT_TRUE(Shows(last));
        EXPECT_LE(StoredDiff(last), 1.0);
    }
}

// "Display-Loop" on a file without frames, or with one: the window plays again at every end,
// and the device ends each play after a frame's time (15 fps), so that the loop is no busier
// than one end a frame. Counted over one second: the notifications the window handled, the
// frame on screen, and the device still usable afterwards.
TEST_F(ProgramPlayback, ALoopOnAFileWithoutFramesOrWithOneComesRoundAtMostOncePerFrameTime) {
    static int notifications = 0;
    window->SetMessageHandler(
        MM_MCINOTIFY,
        [](void* self, vcl::TMessage& message) {
            ++notifications;
            static_cast<TVideo*>(self)->MMMciNotify(message);
        },
        window.get());
    for (const char* name : {"noframes", "one"}) {
        SCOPED_TRACE(name);
        Choose(name);
        window->LoopCBox->SetChecked(true);
        notifications = 0;
        window->StartDspBtn->Click();
        Pump([] { return false; }, 1000);
        const int counted = notifications;
        EXPECT_FALSE(window->StartDspBtn->Enabled());  // still looping
        window->StopDspBtn->Click();
        Pump([] { return false; }, 100);  // the stopped play's own notification
        EXPECT_LE(counted, 16);
        EXPECT_GE(counted, 5) << "the loop came round too seldom";
        EXPECT_TRUE(MciOk());
        EXPECT_EQ(MciGetPosition(), 0);
        EXPECT_TRUE(window->StartDspBtn->Enabled());
    }
}

}  // namespace
