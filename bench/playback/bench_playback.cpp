// Playback-side timings against ffmpeg, measured in the same run on files with B-frames made
// by the ffmpeg CLI (and one large OpenDML file written by our own writer), all in a
// temporary folder that is removed at the end:
//   1. the time a seek blocks the calling (GUI) thread, p50/p99, on 1280x720 H.264 GOP 250;
//   2. the time until the exact frame is on screen after the last move of a simulated slider
//      drag, against libavcodec decoding that frame from its key frame;
//   3. the device's decode-ahead at 320x240 against ffmpeg decoding and scaling the same: time
//      against its default threads, CPU per frame against `-threads 1`;
//   4. storing a middle frame as BMP from a fresh process against ffmpeg's exact `select`;
//   5. opening a 1.5 GB OpenDML file against ffprobe;
//   6. `vistrel frame` as a whole process against ffmpeg's exact `select`, for a middle frame of
//      each of the three files and for 100 consecutive frames (`frame FILE K1-K2 FOLDER`).
//
// Usage: bench_playback            (makes its files in a temporary folder; --help says more)
//        bench_playback cli        (5 and 6 only)
//        bench_playback store <avi> <frame> <bmp>   (the fresh-process half of test 4)

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/avifile/AviFile.h"
#include "platform/mci/FramePump.h"
#include "platform/mci/Parser.h"
#include "platform/mci/VideoDevice.h"
#include "platform/media/avi/AviWriter.h"
#include "platform/media/picture/Bmp.h"
#include "platform/media/picture/Dib.h"
#include "platform/media/picture/Ffmpeg.h"

extern "C" {
#include <libavutil/cpu.h>
}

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

// libavcodec decoding frame n from the key frame before it, as ffmpeg would (its default
// threads): the yardstick for the time until the exact frame is shown. It stops at the first
// picture whose timestamp reaches n, which in AVI with B-frames comes a frame or two before
// frame n itself: if anything, ffmpeg's time is understated.
double FfmpegDecodeFromKey(const std::string& path, std::int64_t n) {
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return -1;
    media::FormatPtr fmt(raw);
    avformat_find_stream_info(raw, nullptr);
    const int stream = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0) return -1;
    AVStream* st = raw->streams[stream];
    const AVCodec* dec = avcodec_find_decoder(st->codecpar->codec_id);
    media::CodecPtr codec(avcodec_alloc_context3(dec));
    avcodec_parameters_to_context(codec.get(), st->codecpar);
    codec->thread_count = 0;
    if (avcodec_open2(codec.get(), dec, nullptr) < 0) return -1;
    // The key frame at or before n, from the index.
    std::int64_t key = 0;
    for (int i = 0; i < avformat_index_get_entries_count(st); ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(st, i);
        if ((e->flags & AVINDEX_KEYFRAME) && e->timestamp <= n) key = std::max(key, e->timestamp);
    }
    media::PacketPtr pkt(av_packet_alloc());
    media::FramePtr frame(av_frame_alloc());
    const auto t = Clock::now();
    if (av_seek_frame(raw, stream, key, AVSEEK_FLAG_BACKWARD) < 0) return -1;
    std::int64_t got = key - 1;
    bool draining = false;
    while (got < n) {
        const int r = avcodec_receive_frame(codec.get(), frame.get());
        if (r == 0) {
            const std::int64_t ts = frame->best_effort_timestamp;
            got = ts == AV_NOPTS_VALUE ? got + 1 : ts;
            continue;
        }
        if (r != AVERROR(EAGAIN) || draining) break;
        if (av_read_frame(raw, pkt.get()) < 0) {
            avcodec_send_packet(codec.get(), nullptr);
            draining = true;
            continue;
        }
        if (pkt->stream_index == stream) avcodec_send_packet(codec.get(), pkt.get());
        av_packet_unref(pkt.get());
    }
    return got >= n ? Since(t) : -1;
}

std::unique_ptr<mci::VideoDevice> OpenDevice(const std::string& path) {
    mci::Command c;
    const std::string text = "open " + path + " alias b";
    if (mci::Parse(text.c_str(), &c)) return nullptr;
    std::unique_ptr<mci::VideoDevice> device;
    if (mci::VideoDevice::open(c, 1, &device)) return nullptr;
    return device;
}

template <class F>
bool PumpUntil(F done, double seconds = 20) {
    const auto t = Clock::now();
    while (!done()) {
        if (Since(t) > seconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

// 1 and 2: seeks through the device as the slider sends them.
void Seeks(const std::string& name, const std::string& path) {
    auto device = OpenDevice(path);
    if (!device) {
        std::printf("%s: the device does not open\n", name.c_str());
        return;
    }
    const std::int64_t count = std::stoll(device->status(mci::Command::Item::Length));
    PumpUntil([&] { return device->onScreen() == 0; });
    std::mt19937 random(7);
    std::vector<double> blocked, shown, ffmpeg, ratio;
    for (int drag = 0; drag < 20; ++drag) {
        // A drag: 30 moves 16 ms apart, each a few frames from the last, then a stop.
        std::int64_t at = std::uniform_int_distribution<std::int64_t>(0, count - 1)(random);
        Clock::time_point last;
        for (int move = 0; move < 30; ++move) {
            at = std::clamp<std::int64_t>(at + std::uniform_int_distribution<int>(-6, 9)(random), 0,
                                          count - 1);
            last = Clock::now();
            device->seek(mci::Command::Target::Frame, std::int32_t(at));
            blocked.push_back(Since(last) * 1e3);
            // After the last move the wait for the picture starts at once.
            if (move < 29) PumpUntil([&] { return Since(last) >= 0.016; });
        }
        if (!PumpUntil([&] { return device->onScreen() == at; })) {
            std::printf("%s: frame %lld never shown\n", name.c_str(), static_cast<long long>(at));
            return;
        }
        const double ours = Since(last) * 1e3;
        const double theirs = FfmpegDecodeFromKey(path, at) * 1e3;
        if (theirs < 0) {
            std::printf("%s: ffmpeg does not reach frame %lld\n", name.c_str(),
                        static_cast<long long>(at));
            continue;
        }
        shown.push_back(ours);
        ffmpeg.push_back(theirs);
        ratio.push_back(ours / std::max(theirs, 1e-3));
    }
    std::printf("%-26s seek blocks the caller   p50 %7.3f ms  p99 %7.3f ms  (goal p99 <= 20 ms)\n",
                name.c_str(), Percentile(blocked, 0.5), Percentile(blocked, 0.99));
    std::printf(
        "%-26s exact frame shown after the drag's last move  p50 %6.1f ms  p99 %6.1f ms;"
        "  ffmpeg decode from key p50 %6.1f ms  p99 %6.1f ms;  ratio p50 %.2f p99 %.2f"
        "  (goal <= 1.5)\n",
        name.c_str(), Percentile(shown, 0.5), Percentile(shown, 0.99), Percentile(ffmpeg, 0.5),
        Percentile(ffmpeg, 0.99), Percentile(ratio, 0.5), Percentile(ratio, 0.99));
}

double CpuSeconds();

// The device playing every frame as fast as it can, in seconds; the processor time the play
// took (opening the file left out) in *cpu, and the packets the decoder was sent, the open's
// first picture included, in *packets (ffmpeg sends each once).
double DevicePlaysThrough(const std::string& path, int shownWidth, int shownHeight,
                          double* cpu = nullptr, std::int64_t* packets = nullptr) {
    auto reader = media::VideoReader::open(path, 0);
    if (!reader) return -1;
    const std::int64_t count = reader->frameCount();
    const media::VideoReader* counted = reader.get();
    mci::FrameDecoder decoder(std::move(reader));
    decoder.setShownSize(shownWidth, shownHeight);
    double wall = -1;
    {
        // Room for 32 frames, not the device's 4: on a loaded machine this thread's 1 ms sleeps
        // stretch to several, and a full queue would then time this thread instead of the
        // decoder.
        mci::FramePump pump(&decoder, nullptr, 32);
        const auto t0 = Clock::now();
        const double cpu0 = CpuSeconds();
        pump.play(1, 0, count - 1);
        std::int64_t last = -1;
        mci::PumpedFrame frame;
        while (last < count - 1) {
            if (pump.takeDue(1, INT64_MAX, &frame)) {
                if (frame.failed) return -1;
                last = frame.number;
            } else {
                // Seldom enough that this thread's own wake-ups take little from the decoder.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        if (cpu) *cpu = CpuSeconds() - cpu0;
        wall = Since(t0);
    }
    // The pump's worker has stopped: the reader is this thread's again.
    if (packets) *packets = counted->packetsSent();
    return wall;
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// One run of a whole process: its wall time and the processor time it used (user and system,
// its threads included), which a machine busy with other work stretches far less.
struct Run {
    double wall = -1, cpu = -1;
};
Run SpawnTimed(std::vector<std::string> args);

// The cores this process may run on (taskset's limit included), as FFmpeg counts them.
int Cores() {
    return av_cpu_count();
}

// 3: the device's decode-ahead as fast as frames are taken, conversion for display included,
// at the program's 320 x 240 video area (what the device does there), the file already open.
// Against ffmpeg decoding and scaling to the same size with the same filter: its wall time with
// its default threads, and its processor time with one thread, its start-up taken off both.
// Beside them, what the goals rest on: packets decoded per frame shown (ffmpeg's: 1), and
// ffmpeg's own processor time with its default threads against its one thread, which is what
// frame threads cost whoever drives them.
void DecodeAhead(const std::string& name, const std::string& path, const Run& start) {
    std::int64_t count = 0;
    if (auto reader = media::VideoReader::open(path, 0)) count = reader->frameCount();
    if (count <= 0) return;
    const std::string scale = "scale=320:240:flags=fast_bilinear";
    std::vector<double> ourWall, ourCpu, ourPackets, theirWall, theirCpu, theirThreadedCpu;
    // Turn about: one run of each is at the mercy of the machine's load.
    for (int i = 0; i < 5; ++i) {
        double cpu = 0;
        std::int64_t packets = 0;
        const double wall = DevicePlaysThrough(path, 320, 240, &cpu, &packets);
        if (wall < 0) return;
        ourWall.push_back(wall);
        ourCpu.push_back(cpu);
        ourPackets.push_back(double(packets));
        const Run threaded =
            SpawnTimed({"ffmpeg", "-i", path, "-vf", scale, "-pix_fmt", "bgra", "-f", "null", "-"});
        theirWall.push_back(threaded.wall - start.wall);
        theirThreadedCpu.push_back(threaded.cpu - start.cpu);
        theirCpu.push_back(SpawnTimed({"ffmpeg", "-threads", "1", "-filter_threads", "1", "-i",
                                       path, "-vf", scale, "-pix_fmt", "bgra", "-f", "null", "-"})
                               .cpu -
                           start.cpu);
    }
    const double ow = Median(ourWall), tw = Median(theirWall);
    const double oc = Median(ourCpu) / double(count) * 1e3,
                 tc = Median(theirCpu) / double(count) * 1e3,
                 ttc = Median(theirThreadedCpu) / double(count) * 1e3;
    std::printf(
        "decode-ahead %-20s shown 320x240, %2d cores: time device %7.1f ms  ffmpeg (its default "
        "threads, start-up off) %7.1f ms  ratio %.2f (goal <= 1.0);  CPU/frame device %.3f ms  "
        "ffmpeg -threads 1 %.3f ms  ratio %.2f (goal <= 1.3);  packets decoded a frame shown "
        "%.2f (ffmpeg 1);  ffmpeg's own CPU/frame at its default threads %.3f ms, %.2f its "
        "-threads 1  (medians of 5)\n",
        name.c_str(), Cores(), ow * 1e3, tw * 1e3, ow / tw, oc, tc, oc / tc,
        Median(ourPackets) / double(count), ttc, ttc / tc);
    std::fflush(stdout);
}

// Decoding threads swept on the device's decode-ahead at 320 x 240, each beside ffmpeg decoding
// and scaling the same with as many decoding threads (one filter thread, start-up off): what
// the bound on the reader's thread count rests on, and whether the processor time that frame
// threads add is theirs or ours (`bench_playback threads`).
void ThreadSweep(const std::string& name, const std::string& path, const Run& start) {
    std::int64_t count = 0;
    if (auto reader = media::VideoReader::open(path, 0)) count = reader->frameCount();
    if (count <= 0) return;
    const std::string scale = "scale=320:240:flags=fast_bilinear";
    for (int threads : {1, 2, 3, 4, 5, 6, 8, 12, 16}) {
        if (threads > 2 * Cores()) break;
        media::VideoReader::setDecodingThreads(threads);
        std::vector<double> wall, cpu, theirWall, theirCpu;
        for (int i = 0; i < 5; ++i) {
            double c = 0;
            wall.push_back(DevicePlaysThrough(path, 320, 240, &c));
            cpu.push_back(c);
            const Run r =
                SpawnTimed({"ffmpeg", "-threads", std::to_string(threads), "-filter_threads", "1",
                            "-i", path, "-vf", scale, "-pix_fmt", "bgra", "-f", "null", "-"});
            theirWall.push_back(r.wall - start.wall);
            theirCpu.push_back(r.cpu - start.cpu);
        }
        const double n = double(count);
        std::printf(
            "threads %-20s %2d cores, %2d decoding threads: device %6.0f fps  CPU/frame %.3f ms;"
            "  ffmpeg %6.0f fps  CPU/frame %.3f ms;  CPU ratio %.2f\n",
            name.c_str(), Cores(), threads, n / Median(wall), Median(cpu) / n * 1e3,
            n / Median(theirWall), Median(theirCpu) / n * 1e3, Median(cpu) / Median(theirCpu));
        std::fflush(stdout);
    }
    media::VideoReader::setDecodingThreads(0);
}

// 5: a 1.5 GB OpenDML file of small MJPEG frames, written by our writer, as `big`. Its frame
// count; 0 when it could not be made.
std::uint64_t OpenDml(const std::string& dir, const std::string& self, const std::string& big) {
    const std::string jpeg = dir + "/one.avi";
    if (Spawn({"ffmpeg", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=15", "-frames:v",
               "8", "-c:v", "mjpeg", "-q:v", "3", jpeg}) < 0)
        return 0;
    media::AviLayout source;
    if (media::ReadAviLayout(jpeg, 0, &source) != media::AviError::None) return 0;
    std::vector<std::vector<std::uint8_t>> frames;
    const int fd = ::open(jpeg.c_str(), O_RDONLY);
    for (const auto& c : source.chunks) {
        std::vector<std::uint8_t> f(c.size);
        if (pread(fd, f.data(), f.size(), c.offset) != ssize_t(f.size())) return 0;
        frames.push_back(std::move(f));
    }
    ::close(fd);
    media::AviWriterOptions o;
    o.width = 320;
    o.height = 240;
    int error = 0;
    auto w = media::AviWriter::create(big, o, &error);
    if (!w) return 0;
    std::uint64_t n = 0;
    while (w->fileBytes() < (std::uint64_t(3) << 29)) {
        const auto& f = frames[n % frames.size()];
        ++n;
        if (w->writeFrame(f.data(), f.size())) return 0;
    }
    if (w->finish()) return 0;
    const double gb = double(std::filesystem::file_size(big)) / double(1 << 30);
    std::vector<double> ours, counts, theirs, cli, ourStart, theirStart;
    for (int i = 0; i < 11; ++i) {
        // The reader the device opens (headers, chunk table, FFmpeg's probe and decoder).
        auto t = Clock::now();
        auto reader = media::VideoReader::open(big, 0);
        ours.push_back(Since(t) * 1e3);
        if (!reader || reader->frameCount() != std::int64_t(n)) {
            std::printf("OpenDML: the reader counts %lld frames, not %llu\n",
                        reader ? static_cast<long long>(reader->frameCount()) : -1LL,
                        static_cast<unsigned long long>(n));
            return 0;
        }
        // What the slider's range costs: the stream length through the AVI file services, in
        // this process's fresh copy (it loads every library of the windows) and in the program's
        // own command, which loads only what reading a file needs.
        t = Clock::now();
        Spawn({self, "count", big});
        counts.push_back(Since(t) * 1e3);
        cli.push_back(Spawn({VISTREL_BINARY, "count", big}) * 1e3);
        theirs.push_back(Spawn({"ffprobe", "-v", "error", "-show_streams", big}) * 1e3);
        // Each process's start-up alone: the libraries it loads.
        ourStart.push_back(Spawn({VISTREL_BINARY, "--version"}) * 1e3);
        theirStart.push_back(Spawn({"ffprobe", "-version"}) * 1e3);
    }
    std::printf(
        "open %.2f GB OpenDML (%llu frames): device reader %7.1f ms; vistrel count in a fresh"
        " process %7.1f ms; ffprobe -show_streams %7.1f ms; ratio %.2f (goal <= 0.5)\n"
        "    the same count by a process with the windows' libraries %.1f ms; start-up alone"
        " (no file): vistrel %.1f ms, ffprobe %.1f ms\n",
        gb, static_cast<unsigned long long>(n), Median(ours), Median(cli), Median(theirs),
        Median(cli) / Median(theirs), Median(counts), Median(ourStart), Median(theirStart));
    return n;
}

Run SpawnTimed(std::vector<std::string> args) {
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
    if (err) return {};
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double wall = Since(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    const auto seconds = [](const timeval& t) {
        return double(t.tv_sec) + double(t.tv_usec) * 1e-6;
    };
    return {wall, seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

// Medians of ours and theirs, wall and processor time, as one line after `what`.
void Report(const std::string& what, const std::vector<Run>& ours, const std::vector<Run>& theirs) {
    std::vector<double> ow, oc, tw, tc;
    for (const Run& r : ours) ow.push_back(r.wall), oc.push_back(r.cpu);
    for (const Run& r : theirs) tw.push_back(r.wall), tc.push_back(r.cpu);
    std::printf(
        "%s\n    wall: vistrel %7.1f ms  ffmpeg %7.1f ms  ratio %.2f;  processor: vistrel %7.1f ms"
        "  ffmpeg %7.1f ms  ratio %.2f\n",
        what.c_str(), Median(ow) * 1e3, Median(tw) * 1e3, Median(ow) / Median(tw), Median(oc) * 1e3,
        Median(tc) * 1e3, Median(oc) / Median(tc));
}

// 6: the command line against ffmpeg, each a whole process, turn about. ffmpeg's `select` is
// its exact way to a frame (its `-ss` lands early on files with B-frames); both write 24-bit BMPs.
void CommandLine(const std::string& dir, const std::string& h264, const std::string& mpeg4,
                 const std::string& big, std::uint64_t bigFrames, bool rangesOnly = false) {
    struct File {
        const char* name;
        std::string path;
        long long middle;
        int runs;  // ffmpeg decodes the big file from its start (over a minute): one turn there
    };
    std::vector<File> files = {{"H.264 720p GOP 250 B", h264, 150, 11},
                               {"MPEG-4 VGA GOP 250 B", mpeg4, 150, 11}};
    if (bigFrames)
        files.push_back({"MJPEG 1.5 GB OpenDML", big, static_cast<long long>(bigFrames / 2), 1});
    const std::string folder = dir + "/frames";
    for (const File& f : rangesOnly ? std::vector<File>{} : files) {
        const std::string k = std::to_string(f.middle);
        std::vector<Run> ours, theirs;
        for (int i = 0; i < f.runs; ++i) {
            ours.push_back(SpawnTimed({VISTREL_BINARY, "frame", f.path, k, dir + "/ours.bmp"}));
            theirs.push_back(
                SpawnTimed({"ffmpeg", "-y", "-i", f.path, "-vf", "select=eq(n\\," + k + ")",
                            "-frames:v", "1", "-pix_fmt", "bgr24", dir + "/theirs.bmp"}));
        }
        Report("vistrel frame " + k + " (" + f.name + ") against ffmpeg's select (goal <= 1.0):",
               ours, theirs);
    }
    for (const File& f : files) {
        const long long first = f.middle - 50, last = first + 99;
        const std::string range = std::to_string(first) + "-" + std::to_string(last);
        const std::string between =
            "select=between(n\\," + std::to_string(first) + "\\," + std::to_string(last) + ")";
        std::vector<Run> ours, theirs;
        for (int i = 0; i < std::max(1, f.runs / 2); ++i) {
            std::filesystem::remove_all(folder);
            ours.push_back(SpawnTimed({VISTREL_BINARY, "frame", f.path, range, folder}));
            std::filesystem::remove_all(folder);
            std::filesystem::create_directories(folder);
            theirs.push_back(
                SpawnTimed({"ffmpeg", "-y", "-i", f.path, "-vf", between, "-fps_mode",
                            "passthrough", "-pix_fmt", "bgr24", folder + "/%03d.bmp"}));
        }
        Report("vistrel frame " + range + " (" + f.name +
                   ") against ffmpeg's select writing the same 100 BMPs:",
               ours, theirs);
    }
    std::filesystem::remove_all(folder);
}

int Count(const char* avi) {
    AVIFileInit();
    PAVIFILE file = nullptr;
    int rc = 1;
    if (AVIFileOpenA(&file, avi, OF_READ, nullptr) == AVIERR_OK) {
        PAVISTREAM stream = nullptr;
        AVISTREAMINFOA info{};
        if (AVIFileGetStream(file, &stream, 0, 0) == AVIERR_OK &&
            AVIStreamInfo(stream, &info, sizeof info) == AVIERR_OK && info.dwLength > 0)
            rc = 0;
        AVIStreamRelease(stream);
        AVIFileRelease(file);
    }
    AVIFileExit();
    return rc;
}

}  // namespace

void Playback(const std::string& dir, const std::string& self, const std::string& h264,
              const std::string& mpeg4);

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::printf(
            "usage: bench_playback                 all six timings, on files it makes in a"
            " temporary folder\n"
            "       bench_playback cli             the command line's timings only (5 and 6)\n"
            "       bench_playback decode          the decode-ahead figures only (3)\n"
            "       bench_playback threads         decode-ahead rates by decoding threads, ffmpeg\n"
            "                                      beside with as many\n"
            "       bench_playback ranges          100 consecutive frames as BMPs only (of 6)\n"
            "       bench_playback playback        the seek, drag and store figures only (1, 2, "
            "4)\n"
            "       bench_playback store <avi> <frame> <bmp>   stores one frame (the"
            " fresh-process half of test 4)\n"
            "       bench_playback count <avi>     counts the frames (a fresh process)\n"
            "       bench_playback play <avi>      the device's decode-ahead at 320x240, ten times"
            " (for a profiler)\n"
            "Run under `taskset -c A,B` for the two-core figures.\n");
        return 0;
    }
    if (argc == 5 && std::string(argv[1]) == "store")
        return Store(argv[2], std::atol(argv[3]), argv[4]);
    if (argc == 3 && std::string(argv[1]) == "count") return Count(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "play") {
        // For a profiler: the device's decode-ahead of one file at 320 x 240, ten times.
        for (int i = 0; i < 10; ++i)
            if (DevicePlaysThrough(argv[2], 320, 240) < 0) return 1;
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    std::string dir = (std::filesystem::temp_directory_path() / "vistrel-bench-XXXXXX").string();
    if (!mkdtemp(dir.data())) return 1;
    const std::string h264 = dir + "/h264-720p.avi", mpeg4 = dir + "/mpeg4-vga.avi",
                      mjpeg = dir + "/mjpeg-vga.avi";
    if (Spawn({"ffmpeg",    "-y",      "-f",
               "lavfi",     "-i",      "testsrc2=size=1280x720:rate=15",
               "-frames:v", "300",     "-c:v",
               "libx264",   "-preset", "veryfast",
               "-g",        "250",     "-keyint_min",
               "250",       "-bf",     "3",
               "-pix_fmt",  "yuv420p", h264}) < 0 ||
        Spawn({"ffmpeg", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x480:rate=15", "-frames:v",
               "300", "-c:v", "mpeg4", "-g", "250", "-bf", "2", "-q:v", "4", mpeg4}) < 0 ||
        Spawn({"ffmpeg", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x480:rate=15", "-frames:v",
               "300", "-c:v", "mjpeg", "-q:v", "3", mjpeg}) < 0) {
        std::printf("ffmpeg could not make the files\n");
        return 1;
    }
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    std::vector<Run> starts;
    for (int i = 0; i < 3; ++i) starts.push_back(SpawnTimed({"ffmpeg", "-version"}));
    std::sort(starts.begin(), starts.end(),
              [](const Run& a, const Run& b) { return a.wall < b.wall; });
    const Run start = starts[1];
    std::printf(
        "files: H.264 1280x720 GOP 250 with B-frames, MPEG-4 640x480 GOP 250 with B-frames,"
        " MJPEG 640x480, 300 frames each; ffmpeg start-up alone %.1f ms (%.1f ms CPU); %d cores\n",
        start.wall * 1e3, start.cpu * 1e3, Cores());
    std::fflush(stdout);

    const std::string mode = argc == 2 ? argv[1] : "";
    const std::vector<std::pair<const char*, std::string>> decoded = {
        {"MJPEG VGA", mjpeg}, {"MPEG-4 VGA GOP 250 B", mpeg4}, {"H.264 720p GOP 250 B", h264}};
    if (mode == "playback") {
        Playback(dir, self, h264, mpeg4);
        std::filesystem::remove_all(dir);
        return 0;
    }
    if (mode == "ranges") {
        CommandLine(dir, h264, mpeg4, "", 0, true);
        std::filesystem::remove_all(dir);
        return 0;
    }
    if (mode == "decode" || mode == "threads") {
        for (const auto& [name, path] : decoded) {
            if (mode == "decode")
                DecodeAhead(name, path, start);
            else
                ThreadSweep(name, path, start);
        }
        std::filesystem::remove_all(dir);
        return 0;
    }
    if (mode != "cli") {
        Playback(dir, self, h264, mpeg4);
        for (const auto& [name, path] : decoded) DecodeAhead(name, path, start);
    }
    const std::string big = dir + "/odml.avi";
    const std::uint64_t bigFrames = OpenDml(dir, self, big);
    CommandLine(dir, h264, mpeg4, big, bigFrames);
    std::filesystem::remove_all(dir);
    return 0;
}

// 1 to 4.
void Playback(const std::string& dir, const std::string& self, const std::string& h264,
              const std::string& mpeg4) {
    Seeks("H.264 720p GOP 250 B", h264);
    Seeks("MPEG-4 VGA GOP 250 B", mpeg4);

    // 4. A middle frame stored as BMP, each in a fresh process.
    for (const auto& [name, path] :
         {std::pair{"H.264 720p GOP 250 B", h264}, std::pair{"MPEG-4 VGA GOP 250 B", mpeg4}}) {
        std::vector<double> ours, theirs;
        // Turn about, so that a burst of load elsewhere falls on both.
        for (int i = 0; i < 11; ++i) {
            ours.push_back(Spawn({self, "store", path, "150", dir + "/ours.bmp"}));
            theirs.push_back(Spawn({"ffmpeg", "-y", "-i", path, "-vf", "select=eq(n\\,150)",
                                    "-frames:v", "1", "-pix_fmt", "bgr24", dir + "/theirs.bmp"}));
        }
        const double o = Median(ours), t = Median(theirs);
        std::printf(
            "store frame 150 as BMP, %-20s ours %6.1f ms  ffmpeg select %6.1f ms  ratio %.2f"
            " (goal <= 1.0)\n",
            name, o * 1e3, t * 1e3, o / t);
    }
}
