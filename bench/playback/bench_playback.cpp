// Playback-side timings against ffmpeg, measured in the same run on files made by the ffmpeg
// CLI: storing one frame as BMP from a fresh process, the playback device's decode rate, and
// seek latency over every frame with exact seeking off and on.
//
// Usage: bench_playback            (makes its files in a temporary folder)
//        bench_playback store <avi> <frame> <bmp>   (the fresh-process half of the first test)

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/avifile/AviFile.h"
#include "platform/media/Bmp.h"
#include "platform/media/Dib.h"
#include "platform/media/Ffmpeg.h"
#include "platform/mci/FramePump.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Runs a program without a shell and returns its wall time in seconds (negative on failure).
double Spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid;
    const int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double t = Since(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return 0;
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

// The program's path: AVI file services for the frame, then the BMP writer.
int Store(const char* avi, long frame, const char* bmp) {
    AVIFileInit();
    int rc = 1;
    PAVIFILE file = nullptr;
    if (AVIFileOpenA(&file, avi, OF_READ, nullptr) == AVIERR_OK) {
        PAVISTREAM stream = nullptr;
        if (AVIFileGetStream(file, &stream, 0, 0) == AVIERR_OK) {
            if (PGETFRAME g = AVIStreamGetFrameOpen(stream, nullptr)) {
                if (auto* dib = static_cast<const BITMAPINFOHEADER*>(AVIStreamGetFrame(g, frame))) {
                    media::DibLayout layout;
                    if (media::DescribeDib(*dib, &layout) &&
                        media::WriteBmpFile(bmp, dib, layout.totalBytes()))
                        rc = 0;
                }
                AVIStreamGetFrameClose(g);
            }
            AVIStreamRelease(stream);
        }
        AVIFileRelease(file);
    }
    AVIFileExit();
    return rc;
}

// The naive FFmpeg seek in an open file (index seek, flush, decode up to the frame): the
// baseline the device's seeks are compared with. Frame numbers are timestamps in AVI.
struct NaiveSeeker {
    media::FormatPtr fmt;
    media::CodecPtr codec;
    media::PacketPtr pkt{av_packet_alloc()};
    media::FramePtr frame{av_frame_alloc()};
    int stream = -1;

    explicit NaiveSeeker(const std::string& path) {
        AVFormatContext* raw = nullptr;
        if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return;
        fmt.reset(raw);
        avformat_find_stream_info(raw, nullptr);
        stream = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (stream < 0) return;
        const AVCodec* dec = avcodec_find_decoder(raw->streams[stream]->codecpar->codec_id);
        codec.reset(avcodec_alloc_context3(dec));
        avcodec_parameters_to_context(codec.get(), raw->streams[stream]->codecpar);
        codec->thread_count = 1;
        if (avcodec_open2(codec.get(), dec, nullptr) < 0) codec.reset();
    }
    bool seek(std::int64_t n) {
        if (!codec) return false;
        if (av_seek_frame(fmt.get(), stream, n, AVSEEK_FLAG_BACKWARD) < 0) return false;
        avcodec_flush_buffers(codec.get());
        while (av_read_frame(fmt.get(), pkt.get()) >= 0) {
            if (pkt->stream_index != stream) {
                av_packet_unref(pkt.get());
                continue;
            }
            avcodec_send_packet(codec.get(), pkt.get());
            av_packet_unref(pkt.get());
            while (avcodec_receive_frame(codec.get(), frame.get()) == 0)
                if (frame->best_effort_timestamp >= n) return true;
        }
        return false;
    }
};

void SeekLatency(const std::string& name, const std::string& path) {
    auto reader = media::VideoReader::Open(path, 0);
    if (!reader) {
        std::printf("%s: cannot open\n", name.c_str());
        return;
    }
    const std::int64_t count = reader->frameCount();
    mci::Decoder decoder(std::move(reader));
    std::vector<std::int64_t> order(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) order[std::size_t(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(1));
    for (bool exact : {false, true}) {
        std::vector<double> ours;
        QImage image;
        for (std::int64_t n : order) {
            std::int64_t shown;
            const auto t = Clock::now();
            decoder.render(n, exact, &image, &shown);
            ours.push_back(Since(t) * 1e3);
        }
        std::printf("%-22s seek exactly %-3s  p50 %7.2f ms  p99 %7.2f ms\n", name.c_str(),
                    exact ? "on" : "off", Percentile(ours, 0.5), Percentile(ours, 0.99));
    }
    NaiveSeeker naive(path);
    std::vector<double> theirs;
    for (std::int64_t n : order) {
        const auto t = Clock::now();
        naive.seek(n);
        theirs.push_back(Since(t) * 1e3);
    }
    std::printf("%-22s ffmpeg seek+decode  p50 %7.2f ms  p99 %7.2f ms  (no conversion)\n",
                name.c_str(), Percentile(theirs, 0.5), Percentile(theirs, 0.99));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "store") return Store(argv[2], std::atol(argv[3]), argv[4]);
    av_log_set_level(AV_LOG_QUIET);

    std::string dir = (std::filesystem::temp_directory_path() / "vistrel-bench-XXXXXX").string();
    if (!mkdtemp(dir.data())) return 1;
    const std::string mjpeg = dir + "/vga-mjpeg.avi", mpeg4 = dir + "/vga-mpeg4.avi";
    const std::string src = "testsrc2=size=640x480:rate=15";
    if (Spawn({"ffmpeg", "-y", "-f", "lavfi", "-i", src, "-frames:v", "300", "-c:v", "mjpeg",
               "-q:v", "4", mjpeg}) < 0 ||
        Spawn({"ffmpeg", "-y", "-f", "lavfi", "-i", src, "-frames:v", "300", "-c:v", "mpeg4",
               "-g", "250", "-bf", "0", "-q:v", "4", mpeg4}) < 0) {
        std::printf("ffmpeg could not make the files\n");
        return 1;
    }
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();

    // 1. One middle frame stored as BMP, each in a fresh process.
    for (const auto& [name, path] : {std::pair{"MJPEG 640x480", mjpeg}, std::pair{"MPEG-4 GOP 250", mpeg4}}) {
        std::vector<double> ours, theirs;
        for (int i = 0; i < 7; ++i) {
            ours.push_back(Spawn({self, "store", path, "150", dir + "/ours.bmp"}));
            theirs.push_back(Spawn({"ffmpeg", "-y", "-ss", "10", "-i", path, "-frames:v", "1",
                                    "-pix_fmt", "bgr24", dir + "/theirs.bmp"}));
        }
        const double o = Median(ours), t = Median(theirs);
        std::printf("store frame 150 as BMP, %-15s ours %6.1f ms  ffmpeg %6.1f ms  ratio %.2f\n",
                    name, o * 1e3, t * 1e3, o / t);
    }
    const double start = Median({Spawn({"ffmpeg", "-version"}), Spawn({"ffmpeg", "-version"}),
                                 Spawn({"ffmpeg", "-version"})});
    std::printf("(ffmpeg start-up alone: %.1f ms)\n", start * 1e3);

    // 2. Decode rate of the playback device (decode ahead + conversion for display) against
    // ffmpeg decoding to nothing on one thread.
    for (const auto& [name, path] : {std::pair{"MJPEG 640x480", mjpeg}, std::pair{"MPEG-4 GOP 250", mpeg4}}) {
        auto reader = media::VideoReader::Open(path, 0);
        if (!reader) return 1;
        const std::int64_t count = reader->frameCount();
        mci::Decoder decoder(std::move(reader));
        mci::FramePump pump(&decoder);
        const auto t0 = Clock::now();
        pump.start(1, 0, count - 1);
        std::int64_t last = -1;
        mci::PumpedFrame frame;
        while (last < count - 1) {
            if (pump.takeDue(1, INT64_MAX, &frame)) {
                if (frame.failed) break;
                last = frame.number;
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        const double ours = Since(t0);
        pump.stop();
        const double theirs = Spawn({"ffmpeg", "-threads", "1", "-i", path, "-f", "null", "-"});
        std::printf("decode %-15s device %7.0f fps  ffmpeg -f null %7.0f fps (%7.0f without start-up)  ratio %.2f\n",
                    name, double(count) / ours, double(count) / theirs,
                    double(count) / std::max(1e-6, theirs - start), (double(count) / ours) / (double(count) / theirs));
    }

    // 3. Seek latency over every frame, in random order.
    SeekLatency("MJPEG 640x480", mjpeg);
    SeekLatency("MPEG-4 GOP 250", mpeg4);

    std::filesystem::remove_all(dir);
    return 0;
}
