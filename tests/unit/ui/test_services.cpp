// The video window over the real capture and playback services: whatever the font and Qt's
// scale, the capture window and the playback picture cover exactly the video area.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <filesystem>

#include "capture/VideoCap.h"
#include "platform/mci/VideoDevice.h"
#include "playback/VideoMci.h"
#include "tests/unit/media/Fixtures.h"
#include "ui/WVideo.h"

namespace {

namespace fs = std::filesystem;

class VideoWindowOverServices : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string clip = fixtures::Avi("mjpeg");
        ASSERT_FALSE(clip.empty());
        home = fs::current_path();
        folder = fs::path(fixtures::Dir()) / "run";
        fs::create_directories(folder);
        fs::copy_file(clip, folder / "VIDEO.AVI", fs::copy_options::overwrite_existing);
        fs::current_path(folder);
        VideoMciInitialize();
        VideoCapInitialize();
        window = std::make_unique<TVideo>();
        Video = window.get();
        window->Show();
    }
    void TearDown() override {
        window->CancelBtn->Click();  // closes the capture window and the playback device
        Video = nullptr;
        window.reset();
        VideoCapFinalize();
        VideoMciFinalize();
        fs::current_path(home);
    }
    // The service windows inside the video area (Image1's widget is the toolkit's own).
    std::vector<QWidget*> ServiceWindows() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::vector<QWidget*> found;
        for (QObject* child : window->VideoArea->Widget()->children())
            if (auto* w = qobject_cast<QWidget*>(child); w && w != window->Image1->Widget())
                found.push_back(w);
        return found;
    }
    fs::path home, folder;
    std::unique_ptr<TVideo> window;
};

TEST_F(VideoWindowOverServices, CaptureWindowAndPlaybackPictureCoverTheVideoAreaExactly) {
    const QRect area = window->VideoArea->Widget()->rect();
    EXPECT_EQ(area.size(), QSize(window->VideoArea->Width(), window->VideoArea->Height()));
    EXPECT_EQ(area.size(), window->Panel1->Widget()->size() - QSize(10, 10));

    window->CapRBtn->UserClick();
    std::vector<QWidget*> shown = ServiceWindows();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->objectName(), "CaptureWindow");
    EXPECT_EQ(shown[0]->geometry(), area);

    window->MciRBtn->UserClick();
    shown = ServiceWindows();
    ASSERT_EQ(shown.size(), 1u);  // the capture window is gone
    EXPECT_NE(dynamic_cast<mci::VideoWindow*>(shown[0]), nullptr);
    EXPECT_EQ(shown[0]->geometry(), area);
    EXPECT_EQ(window->VideoTBar->Max(), 29);  // the clip was opened
}

}  // namespace
