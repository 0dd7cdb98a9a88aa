// The capture service against the kernel's virtual camera (vivid), inside a QEMU guest. The
// service is driven as the program drives it (tests/vivid/CaptureTest.h). A second file handle
// on the device (tests/vivid/V4l2Peer.h) reads what the camera really did and works its fault
// controls.
//
// The tests run in declaration order and share the device: the disconnect test comes last.

#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QListWidget>
#include <QSlider>
#include <QTimer>
#include <QWidget>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/vfw/Vfw.h"
#include "platform/win/Win.h"
#include "tests/vivid/AviCheck.h"
#include "tests/vivid/CaptureTest.h"
#include "tests/vivid/V4l2Peer.h"

namespace {

namespace fs = std::filesystem;

// vivid's own control names.
const char kBrightness[] = "Brightness";
const char kOsdMode[] = "OSD Text Mode";
const char kMovement[] = "Horizontal Movement";
const char kDropped[] = "Percentage of Dropped Buffers";
const char kDisconnect[] = "Disconnect";
constexpr int kOsdNone = 2;    // frames carry no text
constexpr int kMoveRight = 5;  // the picture moves a fixed step per frame

using guest::CaptureResult;
using guest::Counts;
using guest::LeadingCount;
using guest::ParseCounts;

// What the frames of a file show about the camera: the horizontal step of the moving picture
// between consecutive frames, in camera frames.
struct Motion {
    std::vector<int> steps;  // camera frames between file frames i and i + 1
    int unit = 0;            // pixels the picture moves per camera frame
    double worst = 0;        // the largest difference left after shifting
    bool ok = false;
    std::string why;
};

Motion MeasureMotion(const avicheck::AviFacts& facts) {
    Motion m;
    std::vector<int> shifts;
    for (std::size_t i = 1; i < facts.rows.size(); ++i) {
        const auto s = avicheck::RowShift(facts.rows[i - 1], facts.rows[i]);
        m.worst = std::max(m.worst, s.residual);
        if (s.residual > 4.0) {
            m.why = "frame " + std::to_string(i) +
                    " is not a shifted copy of the one before (residual " +
                    std::to_string(s.residual) + ")";
            return m;
        }
        shifts.push_back(std::abs(s.pixels));
    }
    for (int s : shifts)
        if (s > 0 && (m.unit == 0 || s < m.unit)) m.unit = s;
    if (m.unit == 0) {
        m.why = "the picture never moved";
        return m;
    }
    for (int s : shifts) {
        const int k = int(std::lround(double(s) / m.unit));
        if (std::abs(s - k * m.unit) > 1) {
            m.why = "a shift of " + std::to_string(s) + " px is no whole number of steps of " +
                    std::to_string(m.unit) + " px";
            return m;
        }
        m.steps.push_back(k);
    }
    m.ok = true;
    return m;
}

class Vivid : public guest::CaptureTest {
public:
    static void SetUpTestSuite() {
        for (const auto& n : peer::Nodes()) {
            if (!n.capture()) continue;
            const std::string input = peer::Device(NodePath(n.number)).InputName();
            if (input.rfind("Webcam", 0) == 0 && captureNode < 0) captureNode = n.number;
            if (input.rfind("S-Video", 0) == 0 && tvNode < 0) tvNode = n.number;
        }
    }

    void SetUp() override {
        ASSERT_GE(captureNode, 0) << "vivid has no webcam capture node: is the module loaded?";
        device = std::make_unique<peer::Device>(NodePath());
        ASSERT_TRUE(device->ok());
        CaptureTest::SetUp();
    }

    void TearDown() override {
        CaptureTest::TearDown();
        if (device && device->ok()) {
            device->Set(kDropped, 0);
            device->Set(kMovement, 3);
        }
    }

    static std::string NodePath(int node = captureNode) { return CaptureTest::NodePath(node); }

    void Open(int node = captureNode) { CaptureTest::Open(node); }

    CaptureResult Capture(std::uint32_t limit, double limitSeconds = 60,
                          const peer::Device* camera = nullptr) {
        return CaptureTest::Capture(limit, limitSeconds, camera ? camera : device.get());
    }

    // Picks "<description>, W x H" in the format dialog; the text of the chosen line.
    std::string ChooseFormat(std::uint32_t pixelFormat, int width, int height) {
        const std::string description = device->Description(pixelFormat);
        const QString wanted = QString::fromStdString(description + ", " + std::to_string(width) +
                                                      " x " + std::to_string(height));
        std::string chosen;
        WithDialog(WM_CAP_DLG_VIDEOFORMAT, "VideoFormatDialog", [&](QDialog* d) {
            auto* list = d->findChild<QListWidget*>("formats");
            if (!list) return;
            for (int i = 0; i < list->count(); ++i)
                if (list->item(i)->text() == wanted) {
                    list->setCurrentRow(i);
                    chosen = wanted.toStdString();
                    d->accept();
                    return;
                }
        });
        return chosen;
    }

    // A moving picture without text, so that the frames show which camera frame they are.
    static void MovingPicture(const peer::Device& camera) {
        ASSERT_TRUE(camera.Set(kOsdMode, kOsdNone));
        ASSERT_TRUE(camera.Set(kMovement, kMoveRight));
    }

    static inline int captureNode = -1;  // vivid's webcam
    static inline int tvNode = -1;       // a vivid instance with an S-Video input, if any
    std::unique_ptr<peer::Device> device;
};

TEST_F(Vivid, ProbingConnectsTheCaptureNodeAndRefusesOutputAndMetadataNodes) {
    const auto nodes = peer::Nodes();
    ASSERT_GE(nodes.size(), 2u) << "vivid with its defaults has capture, output and metadata nodes";
    int capture = 0;
    for (int i = 0; i < 10; ++i) {
        const bool connected = SendMessageA(window, WM_CAP_DRIVER_CONNECT, WPARAM(i), 0) != 0;
        char name[81] = {}, version[101] = {};
        const BOOL described = capGetDriverDescriptionA(WORD(i), name, 80, version, 100);
        if (std::size_t(i) < nodes.size()) {
            EXPECT_EQ(connected, nodes[std::size_t(i)].capture())
                << "index " << i << " is /dev/video" << nodes[std::size_t(i)].number << ", caps "
                << std::hex << nodes[std::size_t(i)].caps;
            EXPECT_TRUE(described);
            EXPECT_EQ(std::string(name), nodes[std::size_t(i)].card) << "index " << i;
            capture += nodes[std::size_t(i)].capture() ? 1 : 0;
        } else if (std::size_t(i) == nodes.size()) {
            EXPECT_TRUE(connected) << "the test-pattern camera follows the cameras";
        } else {
            EXPECT_FALSE(connected) << "index " << i << " names no driver";
            EXPECT_FALSE(described) << "index " << i;
        }
    }
    EXPECT_LT(capture, int(nodes.size()))
        << "vivid makes output and metadata nodes besides capture nodes";

    // The program's probe stops at the first index that connects: the capture node.
    int first = 0;
    while (first < 10 && !Connect(first)) ++first;
    EXPECT_EQ(first, captureNode);
}

TEST_F(Vivid, FormatDialogListsWhatTheDeviceLists) {
    ASSERT_NO_FATAL_FAILURE(Open());
    bool stepwise = false;
    const auto listed = peer::V4l2CtlSizes(NodePath(), &stepwise);
    ASSERT_FALSE(listed.empty()) << "v4l2-ctl gave no formats";
    ASSERT_FALSE(stepwise) << "vivid's webcam lists discrete sizes";

    std::vector<std::string> shown;
    ASSERT_TRUE(WithDialog(WM_CAP_DLG_VIDEOFORMAT, "VideoFormatDialog", [&](QDialog* d) {
        auto* list = d->findChild<QListWidget*>("formats");
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < list->count(); ++i)
            shown.push_back(list->item(i)->text().toStdString());
    }));

    // Every line of the device's own list, in its order, for each format the dialog offers.
    std::set<std::string> offered;
    const std::string converted = " (converted)";
    for (const auto& line : shown)
        if (line.find(converted) == std::string::npos)
            offered.insert(line.substr(0, line.rfind(", ")));
    std::vector<std::string> expected;
    std::set<std::string> omitted;
    for (const auto& l : listed) {
        const std::string description = device->Description(l.pixelFormat);
        const std::string line =
            description + ", " + std::to_string(l.width) + " x " + std::to_string(l.height);
        if (offered.count(description))
            expected.push_back(line);
        else
            omitted.insert(peer::FourccText(l.pixelFormat));
    }
    std::vector<std::string> native;
    for (const auto& line : shown)
        if (line.find(converted) == std::string::npos) native.push_back(line);
    EXPECT_EQ(native, expected);

    // The formats webcams commonly deliver are all there.
    const std::set<std::string> essential = {"YUYV", "UYVY", "NV12", "YU12",
                                             "RGB3", "BGR3", "GREY", "MJPG"};
    for (const auto& cc : omitted)
        EXPECT_FALSE(essential.count(cc)) << cc << " is missing from the dialog";
    std::string list;
    for (const auto& cc : omitted) list += cc + " ";
    std::printf("format dialog: %zu lines for %zu device lines; formats left out: %s\n",
                shown.size(), listed.size(), list.c_str());
    // Lines the dialog adds through conversion name a size the device has.
    std::set<std::string> sizes;
    for (const auto& l : listed)
        sizes.insert(std::to_string(l.width) + " x " + std::to_string(l.height));
    for (const auto& line : shown) {
        if (line.find(converted) != std::string::npos) {
            EXPECT_TRUE(sizes.count(line.substr(line.rfind(", ") + 2))) << line;
        }
    }
}

TEST_F(Vivid, SourceDialogControlSetsTheDeviceControl) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const std::uint32_t id = device->ControlId(kBrightness);
    ASSERT_NE(id, 0u);
    std::int32_t before = 0;
    ASSERT_EQ(device->Get(id, &before), 0);
    const int wanted = before > 200 ? before - 50 : before + 50;
    int shownBefore = -1;
    ASSERT_TRUE(WithDialog(WM_CAP_DLG_VIDEOSOURCE, "VideoSourceDialog", [&](QDialog* d) {
        auto* slider = d->findChild<QSlider*>(kBrightness);
        ASSERT_NE(slider, nullptr);
        shownBefore = slider->value();
        slider->setValue(wanted);
    }));
    EXPECT_EQ(shownBefore, before) << "the dialog shows the device's value";
    std::int32_t after = 0;
    ASSERT_EQ(device->Get(id, &after), 0);
    EXPECT_EQ(after, wanted);
    device->Set(id, before);
}

struct SizeCase {
    int width;
    int height;
    double cameraFps;  // what vivid's webcam gives at most at this size
};

// 45 frames at 15 frames a second, as the program's 3-second capture, taken from the camera
// without inventing or repeating a frame; what the status texts say matches what the camera did.
void CaptureThreeSeconds(Vivid& t, const SizeCase& c);
void CheckFortyFive(const CaptureResult& r, const std::string& file, int width, int height);

TEST_F(Vivid, ThreeSecondCaptureHoldsFortyFiveCameraFrames) {
    ASSERT_NO_FATAL_FAILURE(Open());
    for (const SizeCase c : {SizeCase{640, 480, 25.0}, SizeCase{1280, 720, 12.5}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        CaptureThreeSeconds(*this, c);
    }
}

// What a 45-frame capture must show, whatever the camera's rate: 45 frames at 15 a second in
// the headers, all decodable; each the camera frame of its 1/15 s slot (vivid's picture moves
// a fixed step per camera frame), or the frame before where none came in time, counted as
// dropped or repeated; and the time the reports give is the camera's.
void CheckFortyFive(const CaptureResult& r, const std::string& file, int width, int height) {
    ASSERT_EQ(r.end.id, IDS_CAP_END) << r.end.text;
    ASSERT_NE(r.lastFrame.id, 0);
    EXPECT_EQ(LeadingCount(r.lastFrame.text), 45);
    std::printf(
        "%dx%d: camera at %.2f fps; last frame report \"%s\"; closing report \"%s\"; %.1f s\n",
        width, height, r.deviceRate, r.lastFrame.text.c_str(), r.end.text.c_str(), r.wallSeconds);
    ASSERT_GT(r.deviceRate, 0);

    const auto f = avicheck::ReadAvi(file);
    ASSERT_TRUE(f.opened) << f.error;
    Vivid::ExpectFramesOutside(file, 45);
    EXPECT_EQ(f.width, width);
    EXPECT_EQ(f.height, height);
    EXPECT_EQ(f.rate, 15u * f.scale) << "15 frames a second in the stream header";
    EXPECT_NEAR(f.microSecPerFrame, 66667, 1);
    EXPECT_EQ(f.length, 45u);
    EXPECT_EQ(f.totalFrames, 45u);
    EXPECT_EQ(f.packets, 45);
    EXPECT_EQ(f.decoded, 45);
    EXPECT_EQ(f.decodeErrors, 0);
    EXPECT_TRUE(f.hasIndex);

    const Motion m = MeasureMotion(f);
    ASSERT_TRUE(m.ok) << m.why;
    std::string steps;
    for (int k : m.steps) steps += std::to_string(k) + " ";
    std::printf(
        "motion: %d px a camera frame, largest residual %.2f, camera frames between file frames: "
        "%s\n",
        m.unit, m.worst, steps.c_str());
    const int spanned = std::accumulate(m.steps.begin(), m.steps.end(), 0);
    const Counts said = ParseCounts(r.lastFrame.text);
    ASSERT_GE(said.dropped, 0) << r.lastFrame.text;
    ASSERT_GE(said.repeated, 0) << r.lastFrame.text;

    // Every 1/15 s slot holds a frame: one the camera's frame did not reach in time holds the
    // frame before, and the report counts it (dropped; repeated for a camera slower than the
    // rate). Under emulation the count has come out up to two frames off in a few hundred; a
    // count that hides drops, or calls decimated frames dropped, fails.
    const int twice = int(std::count(m.steps.begin(), m.steps.end(), 0));
    EXPECT_NEAR(said.dropped + said.repeated, twice, 2 + twice / 50)
        << "the report's drops and repeats differ from the frames the file holds twice";
    // So the file's frames follow the camera's clock, slot by slot (a run of filled slots at the
    // end has no later camera frame to show it).
    int trailing = 0;
    for (auto k = m.steps.rbegin(); k != m.steps.rend() && *k == 0; ++k) ++trailing;
    EXPECT_NEAR(spanned / r.deviceRate, double(int(m.steps.size()) - trailing) / 15, 1.5 / 15)
        << "the file's 1/15 s slots and the camera's frames part ways";
    const double ratio = std::max(1.0, r.deviceRate / 15.0);
    if (said.dropped == 0 && said.repeated == 0) {
        // The emulated camera stamps a frame when the guest gets to it: on a busy host a late
        // frame bunches with the next ones, and one slot can then span a camera frame more.
        // Decimation that skips frames shows as more such slots, or in the clock check above.
        const int most = int(std::ceil(ratio - 1e-6));
        int over = 0;
        for (int k : m.steps) {
            EXPECT_GE(k, int(std::floor(ratio + 1e-6)))
                << "decimation skipped too few camera frames";
            EXPECT_LE(k, most + 1) << "decimation skipped too many camera frames";
            over += k > most;
        }
        EXPECT_LE(over, 1) << "decimation skipped too many camera frames";
    }
    // The time the report gives is the camera's clock over the file's 45 slots of 1/15 s, to
    // within one camera frame.
    EXPECT_NEAR(said.seconds, 3.0, 1.0 / r.deviceRate + 0.01) << r.lastFrame.text;
    const Counts closing = ParseCounts(r.end.text);
    EXPECT_EQ(closing.frames, 45) << r.end.text;
    // What the camera delivered lies between what was written and what it could give.
    if (closing.cameraFps > 0) {
        EXPECT_GE(closing.cameraFps, r.deviceRate * (44.0 - twice) / spanned - 0.2) << r.end.text;
        EXPECT_LE(closing.cameraFps, r.deviceRate + 0.2) << r.end.text;
    }
}

void CaptureThreeSeconds(Vivid& t, const SizeCase& c) {
    const std::string sub = std::to_string(c.width) + "x" + std::to_string(c.height);
    fs::create_directories(sub);
    const std::string file = sub + "/Video.avi";
    ASSERT_TRUE(SendMessageA(t.window, WM_CAP_FILE_SET_CAPTURE_FILEA, 0,
                             reinterpret_cast<LPARAM>(file.c_str())));
    ASSERT_FALSE(t.ChooseFormat(V4L2_PIX_FMT_YUYV, c.width, c.height).empty())
        << "size not offered";
    std::uint32_t pf = 0;
    int w = 0, h = 0;
    ASSERT_TRUE(t.device->Format(&pf, &w, &h));
    EXPECT_EQ(peer::FourccText(pf), "YUYV");
    ASSERT_EQ(w, c.width);
    ASSERT_EQ(h, c.height);
    ASSERT_NO_FATAL_FAILURE(t.MovingPicture(*t.device));
    const CaptureResult r = t.Capture(45);
    EXPECT_NEAR(r.deviceRate, std::min(15.0, c.cameraFps), 0.01)
        << "the camera runs at 15 fps where it can";
    CheckFortyFive(r, file, c.width, c.height);
}

// vivid's S-Video input runs at the 25 frames a second of its TV standard, whatever is asked:
// the file keeps 15 of them a second, evenly.
TEST_F(Vivid, FasterCameraIsDecimatedToFifteenFramesASecond) {
    ASSERT_GE(tvNode, 0)
        << "no vivid instance with an S-Video input (see scripts/checks/50-vivid.sh)";
    peer::Device tv(NodePath(tvNode));
    ASSERT_TRUE(tv.ok());
    ASSERT_NO_FATAL_FAILURE(Open(tvNode));
    ASSERT_NO_FATAL_FAILURE(MovingPicture(tv));
    std::uint32_t pf = 0;
    int w = 0, h = 0;
    ASSERT_TRUE(tv.Format(&pf, &w, &h));
    const CaptureResult r = Capture(45, 120, &tv);
    EXPECT_NEAR(r.deviceRate, 25.0, 0.01);
    CheckFortyFive(r, "Video.avi", w, h);
}

TEST_F(Vivid, DroppedCameraBuffersShowAsDroppedFrames) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_FALSE(ChooseFormat(V4L2_PIX_FMT_YUYV, 640, 480).empty());
    ASSERT_NO_FATAL_FAILURE(MovingPicture(*device));
    ASSERT_TRUE(device->Set(kDropped, 30));
    const CaptureResult r = Capture(30);
    device->Set(kDropped, 0);
    ASSERT_EQ(r.end.id, IDS_CAP_END) << r.end.text;
    const Counts said = ParseCounts(r.lastFrame.text);
    std::printf("30%% of buffers dropped: \"%s\"; \"%s\"\n", r.lastFrame.text.c_str(),
                r.end.text.c_str());
    EXPECT_GT(said.dropped, 0) << r.lastFrame.text;
    EXPECT_GT(ParseCounts(r.end.text).dropped, 0) << r.end.text;

    const auto f = avicheck::ReadAvi("Video.avi");
    ASSERT_TRUE(f.opened) << f.error;
    ExpectFramesOutside("Video.avi", 30);
    EXPECT_EQ(f.packets, 30);
    EXPECT_EQ(f.decodeErrors, 0);
    const Motion m = MeasureMotion(f);
    ASSERT_TRUE(m.ok) << m.why;
    ASSERT_LE(r.deviceRate, 15.0 + 1e-6);
    // A lost camera frame leaves its slot holding the frame before: the frames the file holds
    // twice are the frames reported dropped.
    const int twice = int(std::count(m.steps.begin(), m.steps.end(), 0));
    EXPECT_GT(twice, 0);
    EXPECT_NEAR(said.dropped, twice, 2 + twice / 100)
        << "the frames the file holds twice are not the frames reported dropped";
}

// A fault of the camera ends the capture cleanly: a closing report comes, the file written so
// far plays, and the next capture works.
struct FaultCase {
    const char* control;  // the vivid button that injects the fault
    int afterFrames;      // pressed before the capture (-1) or after this many frames
    int endId;
    const char* folder;
};

void InjectFault(Vivid& t, const FaultCase& c);

TEST_F(Vivid, CameraFaultsEndTheCaptureCleanly) {
    ASSERT_NO_FATAL_FAILURE(Open());
    for (const FaultCase c :
         {FaultCase{"Inject VIDIOC_REQBUFS Error", -1, IDS_CAP_FAILED, "reqbufs"},
          FaultCase{"Inject VIDIOC_STREAMON Error", -1, IDS_CAP_FAILED, "streamon"},
          FaultCase{"Inject Fatal Streaming Error", 5, IDS_CAP_STOPPED_CAMERA, "fatal"}}) {
        SCOPED_TRACE(c.control);
        InjectFault(*this, c);
    }
}

void InjectFault(Vivid& t, const FaultCase& c) {
    const std::string folder = c.folder;
    fs::create_directories(folder + "/next");
    const std::string file = folder + "/Video.avi", next = folder + "/next/Video.avi";
    ASSERT_TRUE(SendMessageA(t.window, WM_CAP_FILE_SET_CAPTURE_FILEA, 0,
                             reinterpret_cast<LPARAM>(file.c_str())));
    const std::uint32_t id = t.device->ControlId(c.control);
    ASSERT_NE(id, 0u) << c.control;
    if (c.afterFrames < 0)
        ASSERT_EQ(t.device->Set(id, 1), 0);
    else
        t.onFrame = [&](int n) {
            if (n == c.afterFrames) t.device->Set(id, 1);
        };
    const CaptureResult r = t.Capture(45, 30);
    t.onFrame = nullptr;
    ASSERT_NE(r.end.id, 0) << "the capture did not end within 30 s";
    EXPECT_EQ(r.end.id, c.endId) << r.end.text;
    EXPECT_FALSE(r.end.text.empty());
    std::printf("%s: \"%s\"\n", c.control, r.end.text.c_str());
    const long written = std::max(0L, LeadingCount(r.lastFrame.text));
    if (c.afterFrames >= 0) {
        EXPECT_GE(written, c.afterFrames);
    }
    if (written > 0) {
        const auto f = avicheck::ReadAvi(file);
        ASSERT_TRUE(f.opened) << f.error;
        EXPECT_EQ(f.packets, written);
        EXPECT_EQ(f.length, std::uint32_t(written));
        EXPECT_EQ(f.decodeErrors, 0);
        EXPECT_TRUE(f.hasIndex);
        Vivid::ExpectFramesOutside(file, written);
    }

    ASSERT_TRUE(SendMessageA(t.window, WM_CAP_FILE_SET_CAPTURE_FILEA, 0,
                             reinterpret_cast<LPARAM>(next.c_str())));
    const CaptureResult again = t.Capture(10);
    EXPECT_EQ(again.end.id, IDS_CAP_END) << again.end.text;
    EXPECT_EQ(avicheck::ReadAvi(next).packets, 10);
}

// Last: vivid's disconnect takes the device away until every handle on it is closed.
TEST_F(Vivid, DisconnectDuringCaptureLeavesAPlayableFileAndTheServiceWorks) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const std::uint32_t id = device->ControlId(kDisconnect);
    ASSERT_NE(id, 0u);
    onFrame = [&](int n) {
        if (n == 10 && device->ok()) {
            device->Set(id, 1);
            device->Close();
        }
    };
    const CaptureResult r = Capture(45, 30);
    onFrame = nullptr;
    ASSERT_NE(r.end.id, 0) << "the capture did not end within 30 s";
    EXPECT_EQ(r.end.id, IDS_CAP_STOPPED_CAMERA) << r.end.text;
    EXPECT_FALSE(r.end.text.empty());
    std::printf("disconnect: \"%s\"\n", r.end.text.c_str());
    const long written = LeadingCount(r.lastFrame.text);
    ASSERT_GE(written, 10);
    EXPECT_LT(written, 45);
    const auto f = avicheck::ReadAvi("Video.avi");
    ASSERT_TRUE(f.opened) << f.error;
    EXPECT_EQ(f.packets, written);
    EXPECT_EQ(f.length, std::uint32_t(written));
    EXPECT_EQ(f.decoded, written);
    EXPECT_EQ(f.decodeErrors, 0);
    EXPECT_TRUE(f.hasIndex);
    ExpectFramesOutside("Video.avi", written);

    // The service lets go of the camera and takes it again once vivid is back.
    SendMessageA(window, WM_CAP_DRIVER_DISCONNECT, 0, 0);
    ASSERT_TRUE(Connect(captureNode)) << "the camera did not come back";
    fs::create_directories("next");
    ASSERT_TRUE(SendMessageA(window, WM_CAP_FILE_SET_CAPTURE_FILEA, 0,
                             reinterpret_cast<LPARAM>("next/Video.avi")));
    const CaptureResult again = Capture(10);
    EXPECT_EQ(again.end.id, IDS_CAP_END) << again.end.text;
    EXPECT_EQ(avicheck::ReadAvi("next/Video.avi").packets, 10);
}

}  // namespace
