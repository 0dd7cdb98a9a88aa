// The video window over the real capture and playback services: whatever the font and Qt's
// scale, the capture window and the playback picture cover exactly the video area.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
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

// In a folder where no file can be made, "Cap Driver" starts the preview as anywhere else (no
// message box), and "Start" says in the status line why there is no capture.
TEST_F(VideoWindowOverServices, InAFolderThatRefusesNewFilesThePreviewStartsAndTheCaptureSaysWhy) {
    // The superuser writes in any ordinary folder; /proc refuses new files to everyone.
    const fs::path locked = geteuid() == 0 ? fs::path("/proc") : folder / "locked";
    if (locked != "/proc") {
        fs::create_directories(locked);
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    }
    fs::current_path(locked);
    std::vector<std::string> boxes;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes.push_back(box->text().toStdString());
            box->done(QMessageBox::Ok);
        }
    });
    closer.start(20);
    window->CapRBtn->UserClick();
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    const std::vector<QWidget*> shown = ServiceWindows();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->objectName(), "CaptureWindow");
    EXPECT_TRUE(window->StartVideoBtn->Enabled());

    window->StartVideoBtn->Click();
    QElapsedTimer t;
    t.start();
    while (window->VideoLabel->Caption().find("cannot create") == std::string::npos &&
           t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(window->VideoLabel->Caption().rfind("Capture failed: cannot create", 0), 0u)
        << window->VideoLabel->Caption();
    EXPECT_NE(window->VideoLabel->Caption().find("the previous file is kept"), std::string::npos);
    window->StopVideoBtn->Click();
    fs::current_path(folder);
    if (locked != "/proc") fs::permissions(locked, fs::perms::owner_all);
}

}  // namespace
