// The camera subcommands in process, with scripted cameras in the driver table: a camera that
// is busy, one that will not stream, one that vanishes before its first frame. The previous
// clip stays as it was, and the message names the camera and the reason.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "platform/vfw/CaptureFileLock.h"
#include "platform/vfw/Driver.h"
#include "platform/vfw/TestPattern.h"
#include "tests/unit/cli/CliSupport.h"
#include "tests/unit/media/Fixtures.h"

namespace {

// A camera that opens, then fails as told: Start answers `startError`; NextFrame answers
// `frameError` (0: a timeout, as a camera that sends nothing).
class FailingCamera final : public vfw::Driver {
public:
    FailingCamera(int startError, int frameError)
        : startError_(startError), frameError_(frameError) {}
    // One fixed format is offered, and setFormat accepts whatever it is given without storing it,
    // so negotiation cannot be what fails a case.
    std::vector<vfw::VideoFormat> formats() override { return {format()}; }
    vfw::VideoFormat format() override {
        return {vfw::kPixYuv420, 320, 240, "YUV 4:2:0, 320 x 240"};
    }
    int setFormat(const vfw::VideoFormat&) override { return 0; }
    std::vector<vfw::Control> controls() override { return {}; }
    int setControl(std::uint32_t, std::int32_t) override { return EINVAL; }
    int start(double) override { return startError_; }
    void stop() override {}
    double rate() override { return 15; }
    // Returns at once and leaves the frame untouched; the timeout argument is ignored, so a
    // scripted timeout costs the test no waiting.
    int nextFrame(vfw::Frame&, int, std::uint32_t*) override {
        // No constructor value makes this succeed: 0 becomes ETIMEDOUT, so a camera that starts
        // still never delivers a picture.
        return frameError_ ? frameError_ : ETIMEDOUT;
    }

private:
    int startError_, frameError_;
};

// A camera that is listed but cannot be opened: the reason goes out through `error`, and the null
// pointer says there is no driver.
vfw::DriverEntry Busy() {
    return {"Busy Cam", "scripted", [](int* error) -> std::unique_ptr<vfw::Driver> {
                *error = EBUSY;
                return nullptr;
            }};
}
vfw::DriverEntry Failing(const char* name, int startError, int frameError) {
    // The two codes are captured by value because the entry is called after Failing has returned;
    // each open builds a new camera.
    return {name, "scripted", [=](int*) -> std::unique_ptr<vfw::Driver> {
                return std::make_unique<FailingCamera>(startError, frameError);
            }};
}

using Ran = clitest::Result;

class CameraCommands : public testing::Test {
protected:
    void SetUp() override {
        // Read before the directory changes below, since TearDown returns to it.
        old = std::filesystem::current_path();
        // The test's own name is part of the path, which keeps the tests' folders apart.
        dir = fixtures::Dir() + "/cli-cam-" +
              testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
        fixtures::WriteFile("Video.avi", std::vector<std::uint8_t>(64, 'v'));  // the previous clip
    }
    void TearDown() override {
        // The table outlives the test body, and an entry may refer to a local of that body, as the
        // counted camera does, so it is taken down here.
        vfw::SetDriverTableForTesting(nullptr);
        std::filesystem::current_path(old);
    }
    static void Table(std::vector<vfw::DriverEntry> entries) {
        // The closure owns a copy of the entries and hands out another on each call, so the table
        // stays valid after the parameter is gone.
        vfw::SetDriverTableForTesting([entries] { return entries; });
    }
    static Ran Run(std::vector<std::string> args) { return clitest::InProcess(std::move(args)); }
    // The previous clip as it was, and no file left beside it.
    void PreviousClipKept() {
        EXPECT_EQ(clitest::Slurp("Video.avi"), std::string(64, 'v'));
        // The whole listing is compared, so a stray Image1.bmp or a partial capture fails as well.
        EXPECT_EQ(clitest::Files(dir), std::vector<std::string>{"Video.avi"});
    }
    std::filesystem::path old;
    std::string dir;
};

TEST_F(CameraCommands, ACameraThatFailsLeavesThePreviousClipAndSaysWhichAndWhy) {
    struct Case {
        std::vector<vfw::DriverEntry> table;
        std::vector<std::string> args;
        std::string says;
    };
    // The same busy camera is tried twice: left to choose, the command reports that no camera
    // opens and lists the reason; with --camera 0 it reports that camera alone. The later entries
    // open and then fail at start or at the first frame.
    const Case cases[] = {
        {{}, {"capture"}, "no camera found"},
        {{Busy()},
         {"capture"},
         "no camera opens: camera 0 (Busy Cam): cannot open (Device or resource busy)"},
        {{Busy()},
         {"capture", "--camera", "0"},
         "camera 0 (Busy Cam): cannot open (Device or resource busy)"},
        {{Failing("Streaming Elsewhere", EBUSY, 0)},
         {"capture", "--seconds", "1"},
         "Capture failed: Streaming Elsewhere did not start (Device or resource busy); Video.avi "
         "is unchanged"},
        {{Failing("Unplugged", 0, ENODEV)},
         {"capture", "--seconds", "1"},
         "Capture failed: Unplugged is gone; Video.avi is unchanged"},
        {{Failing("Streaming Elsewhere", EBUSY, 0)},
         {"still"},
         "Image1.bmp not written: no picture from Streaming Elsewhere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        // Replaces the table of the case before. The folder is not reset between cases, so the
        // clip is checked after each one.
        Table(c.table);
        const Ran r = Run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("Capture done"), std::string::npos) << r.out;
        PreviousClipKept();
    }
}

TEST_F(CameraCommands, AFileTheWindowsCaptureHoldsIsRefusedBeforeTheCameraOpens) {
    // Counted by reference, so opens made inside the command are visible here afterwards.
    int opened = 0;
    Table({{"Counted Cam", "scripted", [&opened](int*) -> std::unique_ptr<vfw::Driver> {
                ++opened;
                return std::make_unique<FailingCamera>(0, 0);
            }}});
    // The window's capture takes the lock through the same CaptureFile path.
    vfw::CaptureFileLock window;
    // Fatal on failure: without the lock held, the refusal below would prove nothing.
    ASSERT_EQ(window.acquire("Video.avi"), 0);
    // The name differs from the locked one only in case; it must still meet the lock, and the
    // message repeats it as typed.
    const Ran r = Run({"capture", "--seconds", "1", "video.AVI"});
    EXPECT_EQ(r.status, 1);
    // The lock holder and the command run in this same process, hence its own pid.
    EXPECT_EQ(r.err, "vistrel capture: video.AVI is being captured by process " +
                         std::to_string(::getpid()) + "\n");
    EXPECT_EQ(opened, 0) << "the camera is left to the capture that holds the file";
    EXPECT_EQ(clitest::Slurp("Video.avi"), std::string(64, 'v'));
    // The bytes are compared while the lock is held, the folder listing only after its release.
    window.release();
    PreviousClipKept();
}

TEST_F(CameraCommands, TheFirstCameraThatOpensIsTheOneUsedAndMarked) {
    vfw::TestPatternOptions fast;
    fast.fps = 15;
    fast.realTime = false;  // a capture of 1 s takes no second
    // The busy camera comes first, so the command has to pass over index 0 to reach one that
    // opens.
    Table({Busy(), vfw::TestPatternEntry(fast)});
    const Ran cameras = Run({"cameras"});
    EXPECT_EQ(cameras.status, 0);
    // The mark stands before index 1, while the busy camera keeps its place in the list with its
    // reason.
    EXPECT_NE(cameras.out.find("  0  Busy Cam  (scripted)\n      cannot open: Device or resource "
                               "busy\n* 1  Vistrel test pattern"),
              std::string::npos)
        << cameras.out;
    const Ran capture = Run({"capture", "--seconds", "1", "clip.avi"});
    EXPECT_EQ(capture.status, 0) << capture.err;
    // 15 frames per second for 1 second gives 15 frames, which the busy camera could not have
    // supplied.
    EXPECT_NE(capture.out.find("Capture done: 15 frames"), std::string::npos) << capture.out;
}

}  // namespace
