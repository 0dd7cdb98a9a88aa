// `capture --timestamps`: one line for each frame in the file, holding the camera picture that
// frame holds (its bar code is the sequence number the line gives), repeats where the engine
// repeated, the camera's times in order, and whole lines however the capture ends.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QImage>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/Cli.h"
#include "platform/vfw/Barcode.h"
#include "platform/vfw/Driver.h"
#include "platform/vfw/TestPattern.h"
#include "tests/unit/cli/CliSupport.h"
#include "tests/unit/media/Fixtures.h"

namespace {

using clitest::Slurp;
using clitest::Vistrel;

constexpr const char* kHeader =
    "frame,slot_s,camera_monotonic_s,camera_realtime_s,sequence,repeat,dropped";

struct Line {
    long frame = -1;
    double slot = 0, monotonic = 0, realtime = 0;
    long sequence = -1;
    int repeat = -1;
    long dropped = -1;
};

// The lines of a timestamps file; fails the test on a line that is not whole.
std::vector<Line> Parse(const std::string& text) {
    std::vector<Line> out;
    EXPECT_EQ(text.rfind(std::string(kHeader) + "\n", 0), 0u) << text.substr(0, 100);
    EXPECT_TRUE(!text.empty() && text.back() == '\n') << "the last line is cut short";
    std::istringstream in(text);
    std::string row;
    std::getline(in, row);
    while (std::getline(in, row)) {
        Line l;
        char end = 0;
        const int n =
            std::sscanf(row.c_str(), "%ld,%lf,%lf,%lf,%ld,%d,%ld%c", &l.frame, &l.slot,
                        &l.monotonic, &l.realtime, &l.sequence, &l.repeat, &l.dropped, &end);
        EXPECT_EQ(n, 7) << row;
        out.push_back(l);
    }
    return out;
}

// What one set of lines must hold whatever the camera: a line per frame in order, slots 1/15 s
// apart, a repeat holding the picture of the line before, new pictures later on the camera's
// clock, and the wall clock beside it.
void CheckLines(const std::vector<Line>& lines) {
    const double now = double(std::time(nullptr));
    for (std::size_t k = 0; k < lines.size(); ++k) {
        SCOPED_TRACE(k);
        const Line& l = lines[k];
        EXPECT_EQ(l.frame, long(k));
        EXPECT_NEAR(l.slot, double(k) * 0.066667, 1e-6);
        EXPECT_NEAR(l.realtime, now, 120.0);
        EXPECT_NEAR(l.realtime - l.monotonic, lines[0].realtime - lines[0].monotonic, 0.01);
        if (k == 0) {
            EXPECT_EQ(l.repeat, 0);
            continue;
        }
        const Line& before = lines[k - 1];
        if (l.repeat == 1) {
            EXPECT_EQ(l.sequence, before.sequence);
            EXPECT_EQ(l.monotonic, before.monotonic);
        } else {
            EXPECT_EQ(l.repeat, 0);
            EXPECT_GT(l.sequence, before.sequence);
            EXPECT_GT(l.monotonic, before.monotonic);
        }
    }
}

// The bar code of each frame of `avi`, through `vistrel frame --all`.
std::vector<int> Barcodes(const std::string& dir, const std::string& avi) {
    const clitest::Result r = Vistrel(dir, {"frame", avi, "--all", "frames"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<int> out;
    for (const std::string& name : clitest::Files(dir + "/frames"))
        out.push_back(ReadFrameBarcode(QImage(QString::fromStdString(dir + "/frames/" + name))));
    std::filesystem::remove_all(dir + "/frames");
    return out;
}

// A camera that opens and starts, then is gone before its first picture.
class Vanishing final : public vfw::Driver {
public:
    std::vector<vfw::VideoFormat> formats() override { return {format()}; }
    vfw::VideoFormat format() override { return {vfw::kPixYuv420, 320, 240, "YUV 4:2:0"}; }
    int setFormat(const vfw::VideoFormat&) override { return 0; }
    std::vector<vfw::Control> controls() override { return {}; }
    int setControl(std::uint32_t, std::int32_t) override { return EINVAL; }
    int start(double) override { return 0; }
    void stop() override {}
    double rate() override { return 15; }
    int nextFrame(vfw::Frame&, int, std::uint32_t*) override { return ENODEV; }
};

class Timestamps : public testing::Test {
protected:
    void SetUp() override {
        old = std::filesystem::current_path();
        dir = fixtures::Dir() + "/cli-times-" +
              testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
    }
    void TearDown() override {
        vfw::SetDriverTableForTesting(nullptr);
        std::filesystem::current_path(old);
    }
    using Ran = clitest::Result;
    // The subcommand in process, over the driver table set.
    static Ran Run(std::vector<std::string> args) { return clitest::InProcess(std::move(args)); }
    std::filesystem::path old;
    std::string dir;
};

TEST_F(Timestamps, OneLinePerFrameHoldingThePictureTheFileHoldsWithTheEnginesRepeats) {
    struct Case {
        const char* name;
        double fps;
        bool live;
        int seconds;
        int repeats;  // -1: as the status line counts them (a live camera's timing decides)
    };
    const Case cases[] = {
        {"test pattern at the capture rate", 15, false, 1, 0},
        {"camera at 7.5 fps", 7.5, false, 3, 22},
        {"live camera at 10 fps", 10, true, 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vfw::TestPatternOptions o;
        o.fps = c.fps;
        o.realTime = c.live;
        vfw::SetDriverTableForTesting([o] { return std::vector{vfw::TestPatternEntry(o)}; });
        std::filesystem::remove("times.csv");
        const Ran r =
            Run({"capture", "--seconds", std::to_string(c.seconds), "--timestamps", "times.csv"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<Line> lines = Parse(Slurp("times.csv"));
        ASSERT_EQ(lines.size(), std::size_t(c.seconds * 15));
        CheckLines(lines);
        long repeats = 0, dropped = 0;
        for (const Line& l : lines) repeats += l.repeat, dropped += l.dropped;
        char counts[64];
        std::snprintf(counts, sizeof counts, "(%ld dropped, %ld repeated)", dropped, repeats);
        EXPECT_NE(r.out.find(counts), std::string::npos) << r.out;
        if (c.repeats >= 0) {
            EXPECT_EQ(repeats, c.repeats);
        }
        if (c.fps < 15) {
            EXPECT_GT(repeats, 0);
        }
        // Each line's sequence number is the picture in the file at that frame.
        const std::vector<int> codes = Barcodes(dir, "Video.avi");
        ASSERT_EQ(codes.size(), lines.size());
        for (std::size_t k = 0; k < lines.size(); ++k) EXPECT_EQ(codes[k], lines[k].sequence) << k;
    }
}

TEST_F(Timestamps, StandardOutputGetsTheLinesAndTheStatusGoesToErrors) {
    vfw::TestPatternOptions o;
    o.fps = 15;
    o.realTime = false;
    vfw::SetDriverTableForTesting([o] { return std::vector{vfw::TestPatternEntry(o)}; });
    const Ran r = Run({"capture", "--seconds", "1", "--timestamps", "-", "clip.avi"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Line> lines = Parse(r.out);
    EXPECT_EQ(lines.size(), 15u);
    CheckLines(lines);
    EXPECT_NE(r.err.find("Capture done: 15 frames"), std::string::npos) << r.err;
}

TEST_F(Timestamps, ATimesFileThatCannotBeWrittenIsRefusedBeforeTheCameraStarts) {
    fixtures::WriteFile("Video.avi", std::vector<std::uint8_t>(64, 'v'));  // the previous clip
    fixtures::WriteFile("times.csv", std::vector<std::uint8_t>(8, 't'));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    const Case cases[] = {
        {{"--timestamps", "/proc/times.csv"}, 1, "cannot create /proc/times.csv"},
        {{"--timestamps", "/dev/full"}, 1, "cannot write /dev/full (No space left on device)"},
        {{"--timestamps", "."}, 1, "cannot create . (Is a directory)"},
        {{"--timestamps", "video.avi", "video.avi"}, 2, "--timestamps needs a file other than"},
        {{"--timestamps"}, 2, "option --timestamps needs a value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        std::vector<std::string> args = {"capture", "--camera", "test", "--seconds", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Ran r = Run(args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_TRUE(Slurp("Video.avi") == std::string(64, 'v'));
        EXPECT_TRUE(Slurp("times.csv") == std::string(8, 't'));
        EXPECT_EQ(clitest::Files(dir), (std::vector<std::string>{"Video.avi", "times.csv"}));
    }
    // A device is written to, never replaced.
    struct stat st {};
    EXPECT_TRUE(::stat("/dev/full", &st) == 0 && S_ISCHR(st.st_mode));
    // A camera that vanishes before its first picture leaves the earlier times file as it was.
    vfw::SetDriverTableForTesting([] {
        return std::vector<vfw::DriverEntry>{
            {"Gone", "scripted", [](int*) { return std::unique_ptr<vfw::Driver>(new Vanishing); }}};
    });
    const Ran gone = Run({"capture", "--timestamps", "times.csv"});
    EXPECT_EQ(gone.status, 1);
    EXPECT_NE(gone.err.find("Gone is gone"), std::string::npos) << gone.err;
    EXPECT_EQ(Slurp("times.csv"), std::string(8, 't'));
    EXPECT_EQ(clitest::Files(dir), (std::vector<std::string>{"Video.avi", "times.csv"}));
}

// The real binary, as a script runs it: Ctrl-C or a full disk end the capture, and the times
// file has a whole line for every frame the clip holds.
TEST_F(Timestamps, CtrlCAndAFullDiskLeaveAWholeLineForEveryFrameOfTheClip) {
    struct Case {
        const char* name;
        const char* limits;  // shell commands before the capture
        bool interrupt;
    };
    const Case cases[] = {
        {"Ctrl-C", "", true},
        // Files of 64 KiB at most: the clip hits it after a few frames (SIGXFSZ ignored, so
        // the writes fail with EFBIG as on a full disk).
        {"full disk", "trap '' XFSZ; ulimit -f 64;", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove("Video.avi");
        std::filesystem::remove("times.csv");
        const std::string cmd = "cd " + clitest::Quote(dir) + " && " + c.limits +
                                " exec env -u DISPLAY -u WAYLAND_DISPLAY " +
                                clitest::Quote(VISTREL_BINARY) +
                                " capture --seconds 30 --camera test --timestamps times.csv "
                                ">out 2>err";
        FILE* shell = popen(("(bash -c " + clitest::Quote(cmd) + ") & echo $!").c_str(), "r");
        ASSERT_NE(shell, nullptr);
        long pid = 0;
        ASSERT_EQ(std::fscanf(shell, "%ld", &pid), 1);
        pclose(shell);
        if (c.interrupt) {
            for (int i = 0; i < 200 && !std::filesystem::exists("Video.avi"); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            ASSERT_EQ(::kill(pid_t(pid), SIGINT), 0);
        }
        for (int i = 0; i < 400 && ::kill(pid_t(pid), 0) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_NE(::kill(pid_t(pid), 0), 0) << "still running";
        const std::string err = Slurp("err");
        if (!c.interrupt) {
            EXPECT_NE(err.find("disk full after"), std::string::npos) << err;
        }
        const std::vector<Line> lines = Parse(Slurp("times.csv"));
        CheckLines(lines);
        const clitest::Result count = Vistrel(dir, {"count", "Video.avi"});
        EXPECT_EQ(count.out, std::to_string(lines.size()) + "\n") << Slurp("out") << err;
        EXPECT_GT(lines.size(), 3u);
        EXPECT_LT(lines.size(), 450u);
    }
}

// A reader of standard output that goes away ends the capture with a message and a whole clip.
TEST_F(Timestamps, AReaderThatGoesAwayEndsTheCaptureWithAWholeClip) {
    const clitest::Result r = clitest::Shell(
        dir, "bash -c " + clitest::Quote(clitest::Quote(VISTREL_BINARY) +
                                         " capture --seconds 10 --camera test --timestamps - "
                                         "2>err | head -n 3; echo status ${PIPESTATUS[0]}"));
    EXPECT_NE(r.out.find(std::string(kHeader) + "\n0,"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("status 1"), std::string::npos) << r.out;
    const std::string err = Slurp("err");
    EXPECT_NE(err.find("cannot write standard output (Broken pipe)"), std::string::npos) << err;
    const clitest::Result count = Vistrel(dir, {"count", "Video.avi"});
    EXPECT_EQ(count.status, 0) << count.err;
    EXPECT_GE(std::atoi(count.out.c_str()), 2);
    EXPECT_LT(std::atoi(count.out.c_str()), 150);
}

}  // namespace
