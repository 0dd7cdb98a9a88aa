#pragma once
// What the sound tests and the sync benchmark need around the device: a private sound server,
// a recorder of a null sink's monitor that times every recorded sample on CLOCK_MONOTONIC, and
// the beeps found in a recording.

#include <pulse/pulseaudio.h>
#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace sound_test {

double Monotonic();

// The kind of server the tests run on: VISTREL_SOUND_SERVER, "pulseaudio" (a stock PulseAudio)
// or "pipewire" (PipeWire with pipewire-pulse); pulseaudio when unset.
std::string ServerKind();

// A sound server of our own (sound-server.sh, of ServerKind()) with one stock null sink,
// test_sink, in a folder of its own; stopped (SIGTERM, then waited for) when it goes.
class PrivateServer {
public:
    PrivateServer();
    ~PrivateServer();
    bool running() const { return pid_ > 0; }
    // "unix:<socket>", for PULSE_SERVER.
    const std::string& address() const { return address_; }
    void kill();               // SIGKILL: the server vanishes in the middle of things
    void freeze(bool frozen);  // SIGSTOP / SIGCONT
    // Starts it again at the same address, after kill() or not.
    bool restart();

private:
    bool start();
    void stop();
    std::string dir_;
    std::string address_;
    pid_t pid_ = -1;     // sound-server.sh
    pid_t server_ = -1;  // the process that speaks the PulseAudio protocol
};

// Records a null sink's monitor: a sink of its own, stock (loaded on the server that
// PULSE_SERVER names), so that tests running side by side do not hear each other. Set
// PULSE_SINK to sink() before the device plays. The left channel is kept, as float in [-1, 1].
// Timed: a libpulse recorder with 10 ms fragments that times every sample on CLOCK_MONOTONIC
// from the server's timing replies around it; its small fragments become the sink's block
// size, which hides what a sink rendering ahead does. AsAUser: `parecord` as it comes (on
// PipeWire with 100 ms, or it drops its last block), which leaves the sink as a user's tool
// does, but gives no times.
class Recorder {
public:
    enum class Kind { Timed, AsAUser };
    explicit Recorder(Kind kind = Kind::Timed);
    ~Recorder();
    // False when there is no server or the recording does not start (why() says).
    bool start();
    const std::string& why() const { return why_; }
    const std::string& sink() const { return sink_; }
    bool timed() const { return kind_ == Kind::Timed; }
    // The samples so far and the CLOCK_MONOTONIC time of sample 0 (0 when not timed). An
    // AsAUser recording ends here: its recorder is stopped.
    std::vector<float> samples(double* timeOfFirst);
    // The CLOCK_MONOTONIC time of sample `index` (timed recorders), from the server's timing
    // replies within a second of it, so that a sink whose clock parts from the rate over a
    // minute is followed.
    double timeOf(std::size_t index);
    static constexpr int kRate = 48000;

private:
    static void OnContext(pa_context* c, void* self);
    static void OnRead(pa_stream* s, std::size_t bytes, void* self);
    static void OnModule(pa_context* c, std::uint32_t index, void* self);
    static void OnTiming(pa_stream* s, int success, void* self);
    static void OnPoll(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv,
                       void* self);
    void read();
    void stopParecord();

    const Kind kind_;
    pid_t parecord_ = -1;
    std::string file_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    pa_time_event* poll_ = nullptr;
    std::uint32_t module_ = PA_INVALID_INDEX;
    bool moduleDone_ = false;
    std::string sink_;
    std::string why_;
    // Guarded by the mainloop's lock.
    std::vector<float> samples_;
    std::vector<double> anchors_;         // a timing reply's time less the stream's time then
    std::vector<std::size_t> positions_;  // the sample heard at each reply
    std::size_t settled_ = 0;  // anchors_ from here on agree: the sink plays in real time
};

struct Beep {
    double onset;      // seconds from sample 0, to the sample
    double length;     // seconds
    double frequency;  // Hz, from zero crossings
    float peak;
};

// Beeps: sound (|x| > 0.05) after at least 20 ms of quiet, ending at the next 20 ms of quiet.
std::vector<Beep> FindBeeps(const std::vector<float>& x, int rate);

}  // namespace sound_test
