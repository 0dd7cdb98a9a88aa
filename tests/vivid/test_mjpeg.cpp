// The capture service against an MJPEG camera, inside the QEMU guest: a v4l2loopback device
// (loaded with exclusive_caps=1, so it is a camera only while a producer streams into it) fed
// by our producer (mjpeg_producer.cpp) with JPEG pictures made on the host, each carrying its
// number as a bar code, every third one without Huffman tables. A chunk of the capture file is
// then named by the camera frame it is byte for byte, so a test can tell that the service
// passed the camera's JPEG through untouched, and which camera frame each file frame holds.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/media/picture/Convert.h"
#include "platform/media/picture/Mjpeg.h"
#include "platform/vfw/Barcode.h"
#include "platform/vfw/Vfw.h"
#include "tests/vivid/AviCheck.h"
#include "tests/vivid/CaptureTest.h"
#include "tests/vivid/V4l2Peer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using guest::CaptureResult;
using guest::Counts;
using guest::LeadingCount;
using guest::ParseCounts;
using Bytes = std::vector<std::uint8_t>;

// The card label scripts/checks/50-vivid.sh loads the module with, and the pictures' size.
constexpr char kLabel[] = "Loopback-MJPEG";
constexpr int kWidth = 640;
constexpr int kHeight = 480;

fs::path ProgramFolder() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

// The camera's pictures: beside the programs in the guest, or where the variable says.
fs::path FramesFolder() {
    if (const char* d = std::getenv("VISTREL_MJPEG_FRAMES")) return d;
    return ProgramFolder().parent_path() / "mjpeg-frames";
}

Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The bar code of a JPEG as our decoder sees it; -1 when it does not decode or the code
// cannot be read.
int JpegBarcode(const Bytes& jpeg) {
    auto decoder = media::MjpegDecoder::create();
    const AVFrame* f = decoder ? decoder->decode(jpeg.data(), jpeg.size()) : nullptr;
    if (!f) return -1;
    const QImage luma(f->data[0], f->width, f->height, f->linesize[0], QImage::Format_Grayscale8);
    return ReadFrameBarcode(luma);
}

bool HasHuffmanTables(const Bytes& jpeg) {
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] != 0xff) continue;
        if (jpeg[i + 1] == 0xc4) return true;
        if (jpeg[i + 1] == 0xda) return false;  // the scan starts: no tables before it
    }
    return false;
}

class Mjpeg : public guest::CaptureTest {
public:
    static void SetUpTestSuite() {
        const auto nodes = peer::Nodes();
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].card == kLabel) {
                node = nodes[i].number;
                index = int(i);  // the driver table lists every /dev/videoN in order
            }
        std::vector<fs::path> names;
        if (fs::is_directory(FramesFolder()))
            for (const auto& e : fs::directory_iterator(FramesFolder()))
                if (e.path().filename().string().rfind("frame-", 0) == 0) names.push_back(e.path());
        std::sort(names.begin(), names.end());
        frames.clear();
        for (const auto& n : names) frames.push_back(ReadFile(n));
        damaged = ReadFile(FramesFolder() / "damaged.jpg");
        byBytes.clear();
        for (std::size_t i = 0; i < frames.size(); ++i) byBytes.emplace(frames[i], int(i));
    }

    void SetUp() override {
        ASSERT_GE(node, 0) << "no device labelled " << kLabel << ": is v4l2loopback loaded?";
        ASSERT_GE(frames.size(), 30u) << "no camera pictures in " << FramesFolder();
        ASSERT_FALSE(damaged.empty());
        CaptureTest::SetUp();
    }

    void TearDown() override {
        CaptureTest::TearDown();
        StopProducer();
    }

    // Starts the producer at `fps` and waits until it has written its first frame: the device
    // is a camera from then on.
    void StartProducer(double fps) {
        int out[2];
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const std::string program = (ProgramFolder() / "mjpeg_producer").string();
        const std::string rate = std::to_string(fps), device = NodePath(node),
                          folder = FramesFolder().string();
        const std::string w = std::to_string(kWidth), h = std::to_string(kHeight);
        const char* argv[] = {program.c_str(), device.c_str(), rate.c_str(), w.c_str(),
                              h.c_str(),       folder.c_str(), nullptr};
        const int e = posix_spawn(&producer, program.c_str(), &actions, nullptr,
                                  const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        producerOut = out[0];
        ASSERT_EQ(e, 0) << program << ": " << std::strerror(e);
        const std::string line = ProducerLine(10000);
        ASSERT_EQ(line, "ready") << "the producer did not start";
    }

    // The producer's next line of output, or empty after `timeoutMs`.
    std::string ProducerLine(int timeoutMs) {
        std::string line;
        char c = 0;
        pollfd p{producerOut, POLLIN, 0};
        while (::poll(&p, 1, timeoutMs) > 0 && ::read(producerOut, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }

    void StopProducer() {
        if (producer > 0) {
            ::kill(producer, SIGTERM);
            int status = 0;
            ::waitpid(producer, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the producer failed";
        }
        producer = -1;
        if (producerOut >= 0) ::close(producerOut);
        producerOut = -1;
    }

    // The camera frame a chunk of the file is, byte for byte; -1 when it is none.
    static int FrameOf(const Bytes& chunk) {
        const auto it = byBytes.find(chunk);
        return it == byBytes.end() ? -1 : it->second;
    }

    // The camera frames the chunks are; fails on a chunk that is no camera frame.
    static std::vector<int> CameraFrames(const avicheck::AviFacts& f) {
        std::vector<int> codes;
        for (std::size_t i = 0; i < f.chunks.size(); ++i) {
            codes.push_back(FrameOf(f.chunks[i]));
            EXPECT_GE(codes.back(), 0) << "chunk " << i << " (" << f.chunks[i].size()
                                       << " bytes) is no camera frame byte for byte";
        }
        return codes;
    }

    // Camera frames from a to b, counting round the cycle of pictures.
    static int Step(int a, int b) { return (b - a + int(frames.size())) % int(frames.size()); }

    // The headers and reading of a 45-frame capture file of the camera's pictures.
    static void CheckFile(const avicheck::AviFacts& f) {
        ASSERT_TRUE(f.opened) << f.error;
        ExpectFramesOutside("Video.avi", 45);
        EXPECT_EQ(f.width, kWidth);
        EXPECT_EQ(f.height, kHeight);
        EXPECT_EQ(f.rate, 15u * f.scale) << "15 frames a second in the stream header";
        EXPECT_EQ(f.length, 45u);
        EXPECT_EQ(f.totalFrames, 45u);
        EXPECT_EQ(f.packets, 45);
        EXPECT_EQ(f.decoded, 45);
        EXPECT_EQ(f.decodeErrors, 0);
        EXPECT_TRUE(f.hasIndex);
    }

    static inline int node = -1;   // N of /dev/videoN
    static inline int index = -1;  // its driver index
    static inline std::vector<Bytes> frames;
    static inline Bytes damaged;
    static inline std::map<Bytes, int> byBytes;
    pid_t producer = -1;
    int producerOut = -1;
};

std::string Codes(const std::vector<int>& codes) {
    std::string s;
    for (int c : codes) s += std::to_string(c) + " ";
    return s;
}

TEST_F(Mjpeg, PicturesCarryTheirNumbersAndDecodeWithoutHuffmanTables) {
    int withoutTables = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(JpegBarcode(frames[i]), int(i)) << "frame " << i;
        withoutTables += HasHuffmanTables(frames[i]) ? 0 : 1;
    }
    EXPECT_EQ(withoutTables, int(frames.size() / 3))
        << "every third picture comes without Huffman tables";
    const std::vector<std::uint8_t> end = {0xff, 0xd9};
    EXPECT_FALSE(std::equal(end.begin(), end.end(), damaged.end() - 2))
        << "the damaged picture has no end marker";
}

// With exclusive_caps the device is a camera only while a producer streams: the service finds
// it then, under the card's name, without a restart of the program.
TEST_F(Mjpeg, DeviceBecomesACameraOnceTheProducerStreams) {
    EXPECT_FALSE(Connect(index)) << "no producer yet: the device offers no capture";
    ASSERT_NO_FATAL_FAILURE(StartProducer(15));
    EXPECT_TRUE(Connect(index)) << "the producer streams: the device is a camera";
    char name[81] = {}, version[101] = {};
    ASSERT_TRUE(capGetDriverDescriptionA(WORD(index), name, 80, version, 100));
    EXPECT_EQ(std::string(name), kLabel);
    peer::Device camera(NodePath(node));
    std::uint32_t pf = 0;
    int w = 0, h = 0;
    ASSERT_TRUE(camera.Format(&pf, &w, &h));
    EXPECT_EQ(peer::FourccText(pf), "MJPG");
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(h, kHeight);
}

// A 30 fps camera: 45 frames at 15 a second, every second camera frame, each the camera's
// JPEG byte for byte (passed through, never decoded and compressed again).
TEST_F(Mjpeg, ThirtyFpsCameraGivesEverySecondFrameUntouched) {
    ASSERT_NO_FATAL_FAILURE(StartProducer(30));
    ASSERT_NO_FATAL_FAILURE(Open(index));
    const CaptureResult r = Capture(45);
    std::printf("30 fps MJPEG: last frame report \"%s\"; closing report \"%s\"; %.1f s\n",
                r.lastFrame.text.c_str(), r.end.text.c_str(), r.wallSeconds);
    ASSERT_EQ(r.end.id, IDS_CAP_END) << r.end.text;
    EXPECT_EQ(LeadingCount(r.lastFrame.text), 45);
    EXPECT_EQ(ParseCounts(r.end.text).frames, 45) << r.end.text;

    const auto f = avicheck::ReadAvi("Video.avi", true);
    ASSERT_NO_FATAL_FAILURE(CheckFile(f));
    const std::vector<int> codes = CameraFrames(f);
    std::printf("camera frames in the file: %s\n", Codes(codes).c_str());
    // The producer in the guest stamps a frame when it gets to run: on a busy host a late frame
    // bunches with the next, and one slot can take the frame before its own (a step of 1, made
    // up by a 3). Any other step, a second such slot, or a drift overall fails.
    int early = 0, late = 0, span = 0;
    for (std::size_t i = 1; i < codes.size(); ++i) {
        const int step = Step(codes[i - 1], codes[i]);
        EXPECT_TRUE(step >= 1 && step <= 3)
            << "file frames " << i - 1 << " and " << i << ": step " << step;
        early += step == 1;
        late += step == 3;
        span += step;
    }
    EXPECT_LE(early, 1);
    EXPECT_LE(late, 1);
    EXPECT_EQ(span, 2 * int(codes.size() - 1)) << "every second camera frame, overall";
}

// A 7.5 fps camera (as a webcam in dim light): every 1/15 s slot still holds a frame, each
// camera frame twice, so a 3 s capture takes 3 s and holds 45 frames; the status text counts
// the repeats.
TEST_F(Mjpeg, SlowCameraFramesAreRepeatedIntoEverySlot) {
    ASSERT_NO_FATAL_FAILURE(StartProducer(7.5));
    ASSERT_NO_FATAL_FAILURE(Open(index));
    const CaptureResult r = Capture(45);
    std::printf("7.5 fps MJPEG: last frame report \"%s\"; closing report \"%s\"; %.1f s\n",
                r.lastFrame.text.c_str(), r.end.text.c_str(), r.wallSeconds);
    ASSERT_EQ(r.end.id, IDS_CAP_END) << r.end.text;
    EXPECT_EQ(LeadingCount(r.lastFrame.text), 45);

    // Real time: the capture lasts 3 s, give or take one frame. A report reaches the GUI
    // thread late but never early, so frame k's report at time t says the capture began no
    // later than t - (k - 1) / 15 s; the earliest such bound is the start, and the last frame's
    // slot ends 45 slots after it.
    double startMs = 1e300, endMs = -1;
    for (const auto& rep : r.reports) {
        const long k = rep.id == IDS_CAP_STAT_VIDEOCURRENT ? LeadingCount(rep.text) : -1;
        if (k < 1) continue;
        startMs = std::min(startMs, rep.atMs - double(k - 1) * 1000 / 15);
        if (k == 45) endMs = rep.atMs + 1000.0 / 15;
    }
    std::printf("the capture lasted %.3f s\n", (endMs - startMs) / 1000);
    EXPECT_NEAR((endMs - startMs) / 1000, 3.0, 1.0 / 15);

    const auto f = avicheck::ReadAvi("Video.avi", true);
    ASSERT_NO_FATAL_FAILURE(CheckFile(f));
    const std::vector<int> codes = CameraFrames(f);
    std::printf("camera frames in the file: %s\n", Codes(codes).c_str());
    // Runs of one camera frame: two slots each; the first and the last may be cut to one.
    std::vector<int> runs{1};
    for (std::size_t i = 1; i < codes.size(); ++i) {
        const int step = Step(codes[i - 1], codes[i]);
        EXPECT_LE(step, 1) << "a camera frame is missing between file frames " << i - 1 << " and "
                           << i;
        if (step == 0)
            ++runs.back();
        else
            runs.push_back(1);
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (i == 0 || i + 1 == runs.size())
            EXPECT_LE(runs[i], 2) << "run " << i;
        else
            EXPECT_EQ(runs[i], 2) << "camera frame " << i << " of the capture";
    }
    const long repeats = 45 - long(runs.size());
    const Counts said = ParseCounts(r.end.text), last = ParseCounts(r.lastFrame.text);
    EXPECT_EQ(said.repeated, repeats) << r.end.text;
    EXPECT_EQ(last.repeated, repeats) << r.lastFrame.text;
}

// A full-size buffer with stale zeros after the JPEG (what the device hands a consumer that
// joins a running stream) and a picture cut short: both counted as dropped, neither written.
TEST_F(Mjpeg, DamagedFramesAreCountedAndLeftOut) {
    ASSERT_NO_FATAL_FAILURE(StartProducer(15));
    ASSERT_NO_FATAL_FAILURE(Open(index));
    onFrame = [&](int n) {
        if (n == 10) ::kill(producer, SIGUSR1);
        if (n == 25) ::kill(producer, SIGUSR2);
    };
    const CaptureResult r = Capture(45);
    onFrame = nullptr;
    std::printf("damaged frames: last frame report \"%s\"; closing report \"%s\"\n",
                r.lastFrame.text.c_str(), r.end.text.c_str());
    ASSERT_EQ(r.end.id, IDS_CAP_END) << r.end.text;
    EXPECT_EQ(LeadingCount(r.lastFrame.text), 45);
    EXPECT_GE(ParseCounts(r.end.text).dropped, 2) << r.end.text;
    EXPECT_GE(ParseCounts(r.lastFrame.text).dropped, 2) << r.lastFrame.text;

    const auto f = avicheck::ReadAvi("Video.avi", true);
    ASSERT_NO_FATAL_FAILURE(CheckFile(f));
    const std::vector<int> codes = CameraFrames(f);
    std::printf("camera frames in the file: %s\n", Codes(codes).c_str());
    // Which camera frames went out damaged: the producer says so.
    std::vector<int> spoilt;
    for (std::string line; !(line = ProducerLine(2000)).empty();) {
        std::smatch m;
        if (std::regex_match(line, m, std::regex(R"((bogus|damaged) (\d+))")))
            spoilt.push_back(std::stoi(m[2]));
    }
    ASSERT_EQ(spoilt.size(), 2u) << "the producer sent both faults";
    for (int k : spoilt)
        EXPECT_EQ(std::count(codes.begin(), codes.end(), k % int(frames.size())), 0)
            << "camera frame " << k << " went out damaged yet is in the file";
}

// The preview shows the camera's pictures as they come; "Store single image" stores the
// camera's picture at its size.
TEST_F(Mjpeg, PreviewAndStoredImageShowTheCamerasPicture) {
    ASSERT_NO_FATAL_FAILURE(StartProducer(15));
    ASSERT_NO_FATAL_FAILURE(Open(index));
    std::set<int> shown;
    QElapsedTimer clock;
    clock.start();
    while (shown.size() < 3 && clock.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 30);
        const int code = ReadFrameBarcode(PreviewShot());
        if (code >= 0) shown.insert(code);
    }
    EXPECT_GE(shown.size(), 3u) << "the preview does not follow the camera's bar codes";
    for (int code : shown) EXPECT_LT(code, int(frames.size()));

    ASSERT_TRUE(SendMessageA(window, WM_CAP_GRAB_FRAME, 0, 0));
    ASSERT_TRUE(
        SendMessageA(window, WM_CAP_FILE_SAVEDIBA, 0, reinterpret_cast<LPARAM>("Image1.bmp")));
    const QImage stored("Image1.bmp");
    ASSERT_FALSE(stored.isNull());
    EXPECT_EQ(stored.width(), kWidth);
    EXPECT_EQ(stored.height(), kHeight);
    const int code = ReadFrameBarcode(stored);
    ASSERT_GE(code, 0) << "the stored image carries no bar code";
    ASSERT_LT(code, int(frames.size()));
    // The stored picture is that camera frame: compare it with the frame as our decoder and
    // FFmpeg's converter show it.
    auto decoder = media::MjpegDecoder::create();
    const AVFrame* f =
        decoder->decode(frames[std::size_t(code)].data(), frames[std::size_t(code)].size());
    ASSERT_NE(f, nullptr);
    media::FrameConverter converter;
    std::vector<std::uint8_t> rgb(std::size_t(kWidth) * kHeight * 3);
    std::uint8_t* const planes[4] = {rgb.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {kWidth * 3, 0, 0, 0};
    ASSERT_TRUE(converter.convert(media::PictureOf(f), AV_PIX_FMT_RGB24, kWidth, kHeight, planes,
                                  strides, media::FrameConverter::Quality::Stored));
    const QImage shot = stored.convertToFormat(QImage::Format_RGB888);
    double diff = 0;
    for (int y = 0; y < kHeight; y += 2) {
        const std::uint8_t* a = shot.constScanLine(y);
        const std::uint8_t* b = rgb.data() + std::ptrdiff_t(y) * kWidth * 3;
        for (int x = 0; x < kWidth * 3; ++x) diff += std::abs(int(a[x]) - int(b[x]));
    }
    diff /= double(kHeight / 2) * kWidth * 3;
    std::printf("stored image: camera frame %d, mean difference %.2f levels\n", code, diff);
    EXPECT_LT(diff, 6.0) << "the stored image is not the camera's picture";
}

}  // namespace
