// Capture files that survive: a capture process killed with SIGKILL at random moments, a disk
// that fills up, a folder that cannot be written and a camera that stops giving pictures. Each
// file left behind must open with our reader and with ffprobe, count every frame written up to
// the last header refresh (about a second before the end) and decode each of them to the
// picture whose bar code is its frame number.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/avifile/AviFile.h"
#include "platform/vfw/Barcode.h"
#include "platform/vfw/Vfw.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRefreshFrames = 15;  // the writer rewrites its counts about every second

// The capture helper, its stdout read line by line.
class Helper {
public:
    Helper(const std::string& dir, const std::vector<std::string>& args) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            if (chdir(dir.c_str()) != 0) _exit(126);
            std::vector<char*> argv{const_cast<char*>(CAPTURE_HELPER)};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(CAPTURE_HELPER, argv.data());
            _exit(127);
        }
        close(fds[1]);
        fd_ = fds[0];
    }
    ~Helper() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Wait();
        }
        if (fd_ >= 0) close(fd_);
    }

    // The next line, or false at the end of the output or after `timeout`.
    bool ReadLine(std::string* line, std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            const auto nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                *line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                Note(*line);
                return true;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || fd_ < 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, int(left.count())) <= 0) continue;
            char chunk[4096];
            const ssize_t n = read(fd_, chunk, sizeof chunk);
            if (n <= 0) {
                close(fd_);
                fd_ = -1;
                if (buffer_.empty()) return false;
                buffer_ += '\n';
                continue;
            }
            buffer_.append(chunk, std::size_t(n));
        }
    }
    // Reads lines until one starts with `prefix`; false when none came in time.
    bool WaitFor(const std::string& prefix, std::chrono::milliseconds timeout,
                 std::string* line = nullptr) {
        const auto deadline = Clock::now() + timeout;
        std::string l;
        while (ReadLine(
            &l, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())))
            if (l.rfind(prefix, 0) == 0) {
                if (line) *line = l;
                return true;
            }
        return false;
    }
    void Kill() { kill(pid_, SIGKILL); }
    // The exit status once the process has ended (after its output has been read).
    int Wait() {
        int status = -1;
        if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) pid_ = -1;
        return status;
    }
    void Drain() {
        std::string l;
        while (ReadLine(&l, std::chrono::seconds(5))) {
        }
    }
    unsigned lastFrames() const { return lastFrames_; }
    const std::string& output() const { return log_; }

private:
    void Note(const std::string& line) {
        log_ += line + '\n';
        unsigned n = 0;
        if (std::sscanf(line.c_str(), "frames %u", &n) == 1) lastFrames_ = n;
    }
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string buffer_, log_;
    unsigned lastFrames_ = 0;
};

// A 24-bit bottom-up packed DIB as an image.
QImage ImageOfDib(const void* frame) {
    BITMAPINFOHEADER h;
    std::memcpy(&h, frame, sizeof h);
    if (h.biBitCount != 24 || h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight == 0)
        return {};
    const int w = h.biWidth, rows = std::abs(h.biHeight);
    const std::size_t stride = (std::size_t(w) * 3 + 3) & ~std::size_t(3);
    const auto* pixels = static_cast<const std::uint8_t*>(frame) + h.biSize;
    QImage image(w, rows, QImage::Format_RGB888);
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t* src = pixels + std::size_t(h.biHeight > 0 ? rows - 1 - y : y) * stride;
        std::uint8_t* dst = image.scanLine(y);
        for (int x = 0; x < w; ++x) {
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
    return image;
}

std::string Run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        if (pclose(p) != 0) out = "failed: " + out;
    }
    return out;
}

// Checks a capture file; answers the frame count of its header (-1 when it does not open).
long CheckCaptureFile(const std::string& path, long atLeast) {
    SCOPED_TRACE(path);
    long length = -1;
    AVIFileInit();
    PAVIFILE file = nullptr;
    EXPECT_EQ(AVIFileOpenA(&file, path.c_str(), OF_READ, nullptr), AVIERR_OK);
    PAVISTREAM stream = nullptr;
    if (file && AVIFileGetStream(file, &stream, 0, 0) == AVIERR_OK) {
        AVISTREAMINFOA info{};
        EXPECT_EQ(AVIStreamInfo(stream, &info, sizeof info), AVIERR_OK);
        EXPECT_EQ(info.fccType, streamtypeVIDEO);
        length = long(info.dwLength);
        EXPECT_GE(length, atLeast) << "frames counted in the header";
        PGETFRAME frames = AVIStreamGetFrameOpen(stream, nullptr);
        EXPECT_NE(frames, nullptr);
        for (long k = 0; frames && k < length; ++k) {
            const void* dib = AVIStreamGetFrame(frames, LONG(k));
            if (!dib) {
                ADD_FAILURE() << "frame " << k << " of " << length << " does not decode";
                break;
            }
            const int code = ReadFrameBarcode(ImageOfDib(dib));
            if (code != k) {
                ADD_FAILURE() << "frame " << k << " of " << length << " carries bar code " << code;
                break;
            }
        }
        if (frames) AVIStreamGetFrameClose(frames);
        AVIStreamRelease(stream);
    } else {
        ADD_FAILURE() << "no first stream";
    }
    if (file) AVIFileRelease(file);
    AVIFileExit();

    const std::string probed =
        Run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
            "stream=nb_read_frames -of csv=p=0 '" +
            path + "' 2>&1");
    // A file killed before its first frame has no frames to count: ffprobe says N/A.
    long decoded = 0;
    if (probed.rfind("N/A", 0) != 0) {
        char* end = nullptr;
        decoded = std::strtol(probed.c_str(), &end, 10);
        EXPECT_TRUE(end != probed.c_str() && (*end == '\n' || *end == 0)) << "ffprobe: " << probed;
    }
    EXPECT_GE(decoded, length) << "frames ffprobe decodes";
    return length;
}

class CaptureFaults : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    std::string Dir() const { return dir_.path().toStdString(); }
    std::string In(const std::string& name) const { return Dir() + "/" + name; }
    QTemporaryDir dir_;
};

TEST_F(CaptureFaults, KilledCaptureLeavesEveryFrameUpToTheLastSecond) {
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> delayMs(500, 4000);
    long mostCounted = 0;
    for (int run = 0; run < 5; ++run) {
        const int delay = delayMs(random);
        SCOPED_TRACE("run " + std::to_string(run) + ", killed " + std::to_string(delay) +
                     " ms into the capture");
        Helper helper(Dir(), {});
        ASSERT_TRUE(
            helper.WaitFor("status " + std::to_string(IDS_CAP_BEGIN), std::chrono::seconds(30)))
            << helper.output();
        const auto killAt = Clock::now() + std::chrono::milliseconds(delay);
        std::string line;
        while (Clock::now() < killAt &&
               helper.ReadLine(&line, std::chrono::duration_cast<std::chrono::milliseconds>(
                                          killAt - Clock::now()))) {
        }
        helper.Kill();
        helper.Drain();  // what it printed before it died
        const int status = helper.Wait();
        ASSERT_TRUE(WIFSIGNALED(status)) << "the capture ended before the kill:\n"
                                         << helper.output();
        const long printed = long(helper.lastFrames());
        const long counted =
            CheckCaptureFile(In("Video.avi"), std::max(0L, printed - kRefreshFrames));
        std::printf("run %d: killed after %d ms, %ld frames reported, %ld counted in the file\n",
                    run, delay, printed, counted);
        mostCounted = std::max(mostCounted, counted);
    }
    EXPECT_GT(mostCounted, 0) << "no run lasted until the header was first brought up to date";
}

// A file-size limit stands for a full disk: the capture ends at it, says so, keeps every frame
// it reported, and the capture window takes the next capture.
TEST_F(CaptureFaults, FullDiskEndsTheCaptureWithEveryReportedFrameKept) {
    Helper helper(Dir(), {"--fsize-limit", "300000", "--second"});
    std::string end, second;
    ASSERT_TRUE(helper.WaitFor("end ", std::chrono::seconds(60), &end)) << helper.output();
    EXPECT_EQ(end.rfind("end " + std::to_string(IDS_CAP_STOPPED_DISK) + " ", 0), 0u) << end;
    EXPECT_NE(end.find("disk full"), std::string::npos) << end;
    const long reported = long(helper.lastFrames());
    EXPECT_GT(reported, 0);
    ASSERT_TRUE(helper.WaitFor("second ", std::chrono::seconds(60), &second)) << helper.output();
    EXPECT_EQ(second, "second " + std::to_string(IDS_CAP_END) + " 10");
    helper.Drain();
    EXPECT_EQ(helper.Wait(), 0);
    struct stat st {};
    ASSERT_EQ(stat(In("Video.avi").c_str(), &st), 0);
    EXPECT_LE(st.st_size, 300000);
    EXPECT_EQ(CheckCaptureFile(In("Video.avi"), reported), reported);
    EXPECT_EQ(CheckCaptureFile(In("Second.avi"), 10), 10);
}

// A camera that stops giving pictures ends the capture after a timeout, not a hang.
TEST_F(CaptureFaults, StalledCameraEndsTheCaptureAfterATimeout) {
    Helper helper(Dir(), {"--stall-after", "20", "--second"});
    std::string end, second;
    ASSERT_TRUE(helper.WaitFor("end ", std::chrono::seconds(30), &end)) << helper.output();
    EXPECT_EQ(end.rfind("end " + std::to_string(IDS_CAP_STOPPED_CAMERA) + " ", 0), 0u) << end;
    EXPECT_NE(end.find("no picture"), std::string::npos) << end;
    EXPECT_EQ(helper.lastFrames(), 20u);
    ASSERT_TRUE(helper.WaitFor("second ", std::chrono::seconds(60), &second)) << helper.output();
    EXPECT_EQ(second, "second " + std::to_string(IDS_CAP_END) + " 10");
    helper.Drain();
    EXPECT_EQ(helper.Wait(), 0);
    EXPECT_EQ(CheckCaptureFile(In("Video.avi"), 20), 20);
    EXPECT_EQ(CheckCaptureFile(In("Second.avi"), 10), 10);
}

// A capture file in a folder that cannot be written is named like any other; the capture then
// fails with a status text, and the next capture, into a folder that can be written, works.
TEST_F(CaptureFaults, CaptureFileInAnUnwritableFolderIsNamedAndTheCaptureSaysWhy) {
    ASSERT_EQ(mkdir(In("locked").c_str(), 0555), 0);
    ASSERT_EQ(chmod(In("locked").c_str(), 0555), 0);
    if (FILE* f = std::fopen(In("plain").c_str(), "w")) std::fclose(f);
    std::vector<std::string> names = {"plain/Video.avi", "/proc/Video.avi"};
    if (geteuid() != 0) names.push_back("locked/Video.avi");  // the superuser writes anywhere
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        Helper helper(Dir(), {"--file", name, "--second"});
        std::string line, end, second;
        ASSERT_TRUE(helper.WaitFor("setfile ", std::chrono::seconds(30), &line)) << helper.output();
        EXPECT_EQ(line, "setfile 1");
        ASSERT_TRUE(helper.WaitFor("end ", std::chrono::seconds(30), &end)) << helper.output();
        EXPECT_EQ(end.rfind("end " + std::to_string(IDS_CAP_FAILED) + " ", 0), 0u) << end;
        EXPECT_NE(end.find("cannot create"), std::string::npos) << end;
        ASSERT_TRUE(helper.WaitFor("second ", std::chrono::seconds(60), &second))
            << helper.output();
        EXPECT_EQ(second, "second " + std::to_string(IDS_CAP_END) + " 10");
        helper.Drain();
        EXPECT_EQ(helper.Wait(), 0);
    }
    chmod(In("locked").c_str(), 0755);
    EXPECT_EQ(CheckCaptureFile(In("Second.avi"), 10), 10);
}

// A folder that goes away between naming the file and capturing: the capture fails with a
// status text, and the next capture works.
TEST_F(CaptureFaults, FolderGoneBeforeTheCaptureFailsWithAStatusText) {
    ASSERT_EQ(mkdir(In("sub").c_str(), 0755), 0);
    Helper helper(Dir(), {"--file", "sub/Video.avi", "--remove-folder", "sub", "--second"});
    std::string end, second;
    ASSERT_TRUE(helper.WaitFor("end ", std::chrono::seconds(30), &end)) << helper.output();
    EXPECT_EQ(end.rfind("end " + std::to_string(IDS_CAP_FAILED) + " ", 0), 0u) << end;
    EXPECT_NE(end.find("cannot create"), std::string::npos) << end;
    ASSERT_TRUE(helper.WaitFor("second ", std::chrono::seconds(60), &second)) << helper.output();
    EXPECT_EQ(second, "second " + std::to_string(IDS_CAP_END) + " 10");
    helper.Drain();
    EXPECT_EQ(helper.Wait(), 0);
    EXPECT_EQ(CheckCaptureFile(In("Second.avi"), 10), 10);
}

}  // namespace
