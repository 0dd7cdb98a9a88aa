#pragma once
// What the guest's camera tests share: the capture service driven as the program drives it (a
// capture window in a host widget, commands sent as messages, a status callback that aborts at
// the frame limit), a scratch folder per test, and the reading of the status texts.

#include <gtest/gtest.h>

#include <QString>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/vfw/Vfw.h"
#include "platform/win/Win.h"
#include "tests/vivid/V4l2Peer.h"

class QDialog;

namespace guest {

// One status report as the callback saw it, and when (milliseconds on one clock for the run).
struct Report {
    int id = 0;
    std::string text;
    double atMs = 0;
};

// The leading count of a frame report, as the program reads it; -1 when there is none.
long LeadingCount(const std::string& text);

bool EndsCapture(int id);

// The numbers a frame report or the closing report carries; -1 where it gives none.
struct Counts {
    long frames = -1;
    long dropped = -1;
    long repeated = -1;
    double seconds = -1;
    double cameraFps = -1;
};
Counts ParseCounts(const std::string& text);

struct CaptureResult {
    std::vector<Report> reports;
    Report end;             // the report that ended the capture (id 0: none came)
    Report lastFrame;       // the last frame report
    double deviceRate = 0;  // the camera's frame rate while it streamed
    double wallSeconds = 0;
};

class CaptureTest : public ::testing::Test {
public:
    // The folder the run started in: the guest copies it out as the results.
    static const std::filesystem::path& Top();
    static std::string NodePath(int node) { return "/dev/video" + std::to_string(node); }

    // Notes a file's expected frame count for the check outside the guest (ffprobe).
    static void ExpectFramesOutside(const std::string& file, long frames);

    // Connects a driver and gives it the program's capture setup.
    bool Connect(int index);
    // Connects the camera, names the file and starts preview, as the program does on open;
    // fails unless the preview shows a picture within 20 s.
    void Open(int index);
    // The preview's picture as the panel shows it.
    QImage PreviewShot();
    // Runs one capture to the frame limit (or until it ends otherwise) with the message loop
    // running, as the program's window does. Gives up after `limitSeconds`. `camera` (when
    // given) tells the camera's rate while it streams.
    CaptureResult Capture(std::uint32_t limit, double limitSeconds = 60,
                          const peer::Device* camera = nullptr);
    // Sends a dialog command and works the modal dialog it shows with `act`; the dialog is
    // closed afterwards if `act` left it open. False when no such dialog appeared.
    bool WithDialog(UINT msg, const QString& name, const std::function<void(QDialog*)>& act);

    // Called with the count of every frame report during a capture.
    static inline std::function<void(int frames)> onFrame;

    std::filesystem::path dir;
    QWidget panel;
    HWND parent = 0;
    HWND window = 0;

protected:
    void SetUp() override;
    void TearDown() override;
};

}  // namespace guest
