#include "tests/unit/sound/SoundSupport.h"

#include <pulse/rtclock.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>

extern char** environ;

namespace sound_test {

namespace {
// How often the timed recorder asks the server for its timing.
constexpr pa_usec_t kTimingUsec = 20 * PA_USEC_PER_MSEC;

// A timing reply gives the indexes of the server's last cycle, reached up to a cycle before the
// reply was made (PipeWire reports them a graph cycle, 5-21 ms, at a time, with no latency; a
// stock PulseAudio works its latency out to the moment): each reply's mapping is late by up to
// a cycle, and the earliest mark the cycles themselves. The 5th percentile, not the least,
// stands a stray reply.
double Earliest(std::vector<double> anchors) {
    const auto at = anchors.begin() + std::ptrdiff_t(anchors.size() / 20);
    std::nth_element(anchors.begin(), at, anchors.end());
    return *at;
}
}  // namespace

double Monotonic() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

std::string ServerKind() {
    const char* kind = getenv("VISTREL_SOUND_SERVER");
    return kind && *kind ? kind : "pulseaudio";
}

PrivateServer::PrivateServer() {
    std::string templ = (std::filesystem::temp_directory_path() / "vistrel-sound-XXXXXX").string();
    if (!mkdtemp(templ.data())) return;
    dir_ = templ;
    address_ = "unix:" + dir_ + "/pulse/native";
    start();
}

bool PrivateServer::start() {
    std::error_code ec;
    std::filesystem::remove(dir_ + "/address", ec);
    std::vector<std::string> args = {"bash", VISTREL_SOURCE_DIR "/tests/unit/sound/sound-server.sh",
                                     ServerKind(), dir_};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The server's own environment: nothing of the tests' PULSE_SERVER or sink.
    std::vector<std::string> env = {
        "HOME=" + std::string(getenv("HOME") ? getenv("HOME") : "/root"),
        "PATH=" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin")};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawnp(&pid_, "bash", nullptr, nullptr, argv.data(), envp.data()) != 0) {
        pid_ = -1;
        return false;
    }
    // Ready once it has written its address (PipeWire takes a second or so).
    for (int i = 0; i < 300 && !std::filesystem::exists(dir_ + "/address"); ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (FILE* f = std::fopen((dir_ + "/server.pid").c_str(), "r")) {
        long pid = -1;
        if (std::fscanf(f, "%ld", &pid) == 1) server_ = pid_t(pid);
        std::fclose(f);
    }
    if (server_ <= 0) {
        stop();
        return false;
    }
    return true;
}

void PrivateServer::stop() {
    if (pid_ > 0) {
        if (server_ > 0) ::kill(server_, SIGCONT);
        ::kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    pid_ = server_ = -1;
}

PrivateServer::~PrivateServer() {
    stop();
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

void PrivateServer::kill() {
    if (server_ <= 0) return;
    ::kill(server_, SIGKILL);
    server_ = -1;
}

void PrivateServer::freeze(bool frozen) {
    if (server_ > 0) ::kill(server_, frozen ? SIGSTOP : SIGCONT);
}

bool PrivateServer::restart() {
    stop();
    return !dir_.empty() && start();
}

Recorder::Recorder(Kind kind) : kind_(kind) {
    static std::atomic<int> made{0};
    sink_ = "vistrel_rec_" + std::to_string(getpid()) + "_" + std::to_string(made++);
}

Recorder::~Recorder() {
    stopParecord();
    if (!file_.empty()) std::remove(file_.c_str());
    if (!loop_) return;
    pa_threaded_mainloop_lock(loop_);
    if (poll_) pa_threaded_mainloop_get_api(loop_)->time_free(poll_);
    if (stream_) {
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }
    if (context_) {
        if (module_ != PA_INVALID_INDEX) {
            const auto done = [](pa_context*, int, void* loop) {
                pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
            };
            if (pa_operation* op = pa_context_unload_module(context_, module_, done, loop_)) {
                while (pa_operation_get_state(op) == PA_OPERATION_RUNNING &&
                       PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)))
                    pa_threaded_mainloop_wait(loop_);
                pa_operation_unref(op);
            }
        }
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

void Recorder::OnContext(pa_context*, void* self) {
    pa_threaded_mainloop_signal(static_cast<Recorder*>(self)->loop_, 0);
}

// A failed load also reports PA_INVALID_INDEX, so moduleDone_ is what tells start() that the
// answer has come.
void Recorder::OnModule(pa_context*, std::uint32_t index, void* self) {
    auto* r = static_cast<Recorder*>(self);
    r->module_ = index;
    r->moduleDone_ = true;
    pa_threaded_mainloop_signal(r->loop_, 0);
}

void Recorder::OnRead(pa_stream*, std::size_t, void* self) {
    static_cast<Recorder*>(self)->read();
}

void Recorder::OnTiming(pa_stream* s, int success, void* self) {
    auto* r = static_cast<Recorder*>(self);
    // Without interpolation the stream's time is the reply's own: the sample heard as it came.
    pa_usec_t usec = 0;
    if (!success || pa_stream_get_time(s, &usec) < 0 || usec == 0) return;
    r->anchors_.push_back(Monotonic() - double(usec) / 1e6);
    r->positions_.push_back(std::size_t(double(usec) * kRate / 1e6));
}

void Recorder::OnPoll(pa_mainloop_api*, pa_time_event* e, const struct timeval*, void* self) {
    auto* r = static_cast<Recorder*>(self);
    if (pa_stream_get_state(r->stream_) == PA_STREAM_READY)
        if (pa_operation* op = pa_stream_update_timing_info(r->stream_, &Recorder::OnTiming, r))
            pa_operation_unref(op);
    pa_context_rttime_restart(r->context_, e, pa_rtclock_now() + kTimingUsec);
}

void Recorder::read() {
    for (;;) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream_, &data, &bytes) < 0 || bytes == 0) return;
        if (data) {
            const auto* s = static_cast<const float*>(data);
            for (std::size_t i = 0; i < bytes / 8; ++i) samples_.push_back(s[2 * i]);
        } else {
            samples_.resize(samples_.size() + bytes / 8, 0.0f);  // a hole: silence
        }
        pa_stream_drop(stream_);
    }
}

bool Recorder::start() {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_ || pa_threaded_mainloop_start(loop_) < 0) {
        why_ = "no mainloop";
        return false;
    }
    pa_threaded_mainloop_lock(loop_);
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "vistrel-test-recorder");
    pa_context_set_state_callback(context_, &Recorder::OnContext, this);
    bool ok = pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    while (ok) {
        const pa_context_state_t s = pa_context_get_state(context_);
        if (s == PA_CONTEXT_READY) break;
        if (!PA_CONTEXT_IS_GOOD(s))
            ok = false;
        else
            pa_threaded_mainloop_wait(loop_);
    }
    if (!ok) {
        why_ = std::string("no sound server: ") + pa_strerror(pa_context_errno(context_));
        pa_threaded_mainloop_unlock(loop_);
        return false;
    }
    // The timed recorder's monitor must run in step with the clock: on a stock null sink every
    // rewind takes back samples the monitor already gave (measured: its times slip 6 ms every
    // 10 ms reading while a stream plays), so its own sink renders without rewinds. The user's
    // recorder gets a sink as it comes.
    std::string args = "sink_name=" + sink_ + " rate=48000 channels=2";
    if (kind_ == Kind::Timed) args += " norewinds=1";
    if (pa_operation* op = pa_context_load_module(context_, "module-null-sink", args.c_str(),
                                                  &Recorder::OnModule, this)) {
        while (!moduleDone_) pa_threaded_mainloop_wait(loop_);
        pa_operation_unref(op);
    }
    if (module_ == PA_INVALID_INDEX) {
        why_ = "the server loads no null sink";
        pa_threaded_mainloop_unlock(loop_);
        return false;
    }
    const std::string monitor = sink_ + ".monitor";
    if (kind_ == Kind::AsAUser) {
        pa_threaded_mainloop_unlock(loop_);
        file_ = (std::filesystem::temp_directory_path() / (sink_ + ".raw")).string();
        std::vector<std::string> args = {"parecord",     "--device=" + monitor,
                                         "--raw",        "--format=float32le",
                                         "--channels=2", "--rate=48000"};
        if (ServerKind() == "pipewire") args.push_back("--latency-msec=100");
        args.push_back(file_);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&parecord_, "parecord", nullptr, nullptr, argv.data(), environ) != 0) {
            parecord_ = -1;
            why_ = "parecord does not start";
            return false;
        }
        // Recording once its first block is written: a fresh sink first plays out what it
        // rendered ahead, and what it plays before parecord gets going is not in the file.
        std::error_code ec;
        for (int i = 0; i < 100 && std::filesystem::file_size(file_, ec) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return true;
    }
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 2};
    stream_ = pa_stream_new(context_, "monitor", &spec, nullptr);
    pa_stream_set_read_callback(stream_, &Recorder::OnRead, this);
    pa_buffer_attr attr;
    attr.maxlength = std::uint32_t(-1);
    attr.fragsize = kRate / 100 * 8;  // 10 ms
    attr.tlength = attr.prebuf = attr.minreq = std::uint32_t(-1);
    // Timed by the server's replies, asked for every 20 ms, and not by libpulse's interpolation:
    // that smooths the sparse replies of its automatic updates (1.5 s apart once running) and,
    // on PipeWire, took some 10 s to settle after a player's stream joined the sink, slanting a
    // minute's offsets by 2-5 ms while the sink's samples kept time.
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_NOT_MONOTONIC);
    ok = pa_stream_connect_record(stream_, monitor.c_str(), &attr, flags) >= 0;
    if (ok)
        poll_ = pa_context_rttime_new(context_, pa_rtclock_now() + kTimingUsec, &Recorder::OnPoll,
                                      this);
    pa_threaded_mainloop_unlock(loop_);
    if (!ok) {
        why_ = "the monitor does not record";
        return false;
    }
    // The replies count once those of the last half second agree with those of the half second
    // before. Each is off by up to a server's cycle (PipeWire's indexes move a cycle at a time);
    // their medians agree.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < 100; ++i) {
        pa_threaded_mainloop_lock(loop_);
        const std::size_t n = anchors_.size();
        bool agree = n >= 50;
        if (agree) {
            std::vector<double> before(anchors_.end() - 50, anchors_.end() - 25);
            std::vector<double> last(anchors_.end() - 25, anchors_.end());
            std::nth_element(before.begin(), before.begin() + 12, before.end());
            std::nth_element(last.begin(), last.begin() + 12, last.end());
            agree = std::fabs(before[12] - last[12]) < 0.001;
        }
        if (agree) settled_ = n - 50;
        pa_threaded_mainloop_unlock(loop_);
        if (agree) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    why_ = "the monitor's times do not settle";
    return false;
}

void Recorder::stopParecord() {
    if (parecord_ <= 0) return;
    ::kill(parecord_, SIGINT);
    waitpid(parecord_, nullptr, 0);
    parecord_ = -1;
}

std::vector<float> Recorder::samples(double* timeOfFirst) {
    if (kind_ == Kind::AsAUser) {
        stopParecord();
        std::vector<float> out;
        if (FILE* f = std::fopen(file_.c_str(), "rb")) {
            float frame[2];
            while (std::fread(frame, sizeof frame, 1, f) == 1) out.push_back(frame[0]);
            std::fclose(f);
        }
        *timeOfFirst = 0;
        return out;
    }
    pa_threaded_mainloop_lock(loop_);
    std::vector<float> out = samples_;
    std::vector<double> a(anchors_.begin() + std::ptrdiff_t(std::min(settled_, anchors_.size())),
                          anchors_.end());
    pa_threaded_mainloop_unlock(loop_);
    // The mapping's slope is the rate; its offset from all the settled replies.
    *timeOfFirst = a.empty() ? 0 : Earliest(std::move(a));
    return out;
}

double Recorder::timeOf(std::size_t index) {
    pa_threaded_mainloop_lock(loop_);
    std::vector<double> near;
    for (std::size_t i = settled_; i < anchors_.size(); ++i)
        if (positions_[i] + kRate > index && positions_[i] < index + kRate)
            near.push_back(anchors_[i]);
    pa_threaded_mainloop_unlock(loop_);
    if (near.size() < 10) {
        double t0 = 0;
        samples(&t0);
        return t0 + double(index) / kRate;
    }
    return Earliest(std::move(near)) + double(index) / kRate;
}

std::vector<Beep> FindBeeps(const std::vector<float>& x, int rate) {
    std::vector<Beep> beeps;
    const std::size_t quiet = std::size_t(rate / 50);  // 20 ms
    std::size_t still = quiet;                         // quiet samples before i
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (std::fabs(x[i]) <= 0.05f) {
            ++still;
            continue;
        }
        if (still < quiet) {
            still = 0;
            continue;
        }
        // An onset: the beep runs to the next 20 ms of quiet.
        std::size_t end = i, run = 0;
        for (std::size_t j = i; j < x.size() && run < quiet; ++j) {
            if (std::fabs(x[j]) > 0.05f) {
                end = j;
                run = 0;
            } else {
                ++run;
            }
        }
        // The pitch from the crossings of zero within the loud part.
        float peak = 0;
        int crossings = 0;
        std::size_t firstCross = 0, lastCross = 0;
        for (std::size_t j = i; j <= end; ++j) {
            peak = std::max(peak, std::fabs(x[j]));
            if (j > i && (x[j - 1] < 0) != (x[j] < 0)) {
                if (!crossings) firstCross = j;
                lastCross = j;
                ++crossings;
            }
        }
        Beep b;
        b.onset = double(i) / rate;
        b.length = double(end + 1 - i) / rate;
        b.frequency =
            crossings > 2 ? (crossings - 1) / 2.0 / (double(lastCross - firstCross) / rate) : 0;
        b.peak = peak;
        beeps.push_back(b);
        i = end;
        still = 0;
    }
    return beeps;
}

}  // namespace sound_test
