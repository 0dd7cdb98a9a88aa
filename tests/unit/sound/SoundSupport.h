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

// A PulseAudio server of our own with one null sink, in a folder of its own; stopped (SIGTERM,
// then waited for) when it goes.
class PrivateServer {
public:
    PrivateServer();
    ~PrivateServer();
    bool running() const { return pid_ > 0; }
    // "unix:<socket>", for PULSE_SERVER.
    const std::string& address() const { return address_; }
    void kill();                 // SIGKILL: the server vanishes in the middle of things
    void freeze(bool frozen);    // SIGSTOP / SIGCONT

private:
    std::string dir_;
    std::string address_;
    pid_t pid_ = -1;
};

// Records a null sink's monitor: a sink of its own (loaded on the server that PULSE_SERVER
// names) so that tests running side by side do not hear each other. Set PULSE_SINK to sink()
// before the device plays. The left channel is kept, as float in [-1, 1].
class Recorder {
public:
    Recorder();
    ~Recorder();
    // False when there is no server or the recording does not start (why() says).
    bool start();
    const std::string& why() const { return why_; }
    const std::string& sink() const { return sink_; }
    // The samples so far and the CLOCK_MONOTONIC time of sample 0.
    std::vector<float> samples(double* timeOfFirst);
    static constexpr int kRate = 48000;

private:
    static void OnContext(pa_context* c, void* self);
    static void OnRead(pa_stream* s, std::size_t bytes, void* self);
    static void OnModule(pa_context* c, std::uint32_t index, void* self);
    void read();

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::uint32_t module_ = PA_INVALID_INDEX;
    bool moduleDone_ = false;
    std::string sink_;
    std::string why_;
    // Guarded by the mainloop's lock.
    std::vector<float> samples_;
    std::vector<double> anchors_;  // (time of a read - its first sample's index / rate)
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
