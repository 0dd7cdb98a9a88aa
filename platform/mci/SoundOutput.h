#pragma once
// The file's sound through the desktop's sound server, over libpulse's asynchronous API
// (PipeWire desktops serve it too). Every wait on the server happens on libpulse's own thread,
// so neither the GUI thread nor the device's decoding worker ever waits for it; the sound is
// decoded there as the server asks for it, from a reader opened beforehand.
// One stream serves the open file: a play uncorks it, a stop or a new play corks and flushes
// it, and it goes when the output does. While it plays, the sound is the device's clock:
// read() tells which time of the file is heard now, from the server's own indexes and its
// sink's latency, once the server has started reading the play's sound.
// A server that is missing or gone, or that stops answering for seconds, makes read() answer
// Failed with the reason; the next begin() tries the server again.

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/media/avi/AudioReader.h"

namespace mci {

class SoundOutput {
public:
    enum class State { Idle, Starting, Playing, Failed };
    struct Reading {
        State state = State::Idle;
        bool known = false;  // `heard` holds the clock: the server plays the sound
        double heard = 0;    // the time of the file heard now, in seconds
        std::string why;     // State::Failed: what went wrong
    };

    // The sound of an open source: its reader reads the source's table, not the file again.
    // The reader is opened here, on the caller's thread, never under the mainloop's lock.
    explicit SoundOutput(std::shared_ptr<const media::AviSource> source);
    ~SoundOutput();
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    // Connects to the server and opens the stream, corked, so that a sink that rendered
    // silence ahead has played it out by the first play.
    void prepare();
    // Makes ready the sound from `from` to `to` seconds of the file's timeline, held back until
    // release(); what played before is silenced.
    void begin(double from, double to);
    // Lets the sound made ready by begin() start as soon as the server has it.
    void release();
    // Silences the sound at once; the stream stays for the next play.
    void silence();
    // The play has ended with its sound: what the server still holds plays out.
    void finish();
    // Gives up the server as it stands (it does not answer): the sound is Failed with `why`,
    // and the next begin() connects afresh.
    void abandon(const std::string& why);
    Reading read();
    // The server answered within the last few seconds (or nothing was asked of it).
    bool answering();
    // 0 to 1000, for the sound playing and the next ones.
    void setVolume(int permille);
    void setMuted(bool muted);

private:
    static void onContextState(pa_context* c, void* self);
    static void onStreamState(pa_stream* s, void* self);
    static void onWrite(pa_stream* s, std::size_t bytes, void* self);
    static void onStarted(pa_stream* s, void* self);
    static void onTiming(pa_stream* s, int success, void* self);
    static void onPoll(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv,
                       void* self);
    // The helpers below run with the mainloop's lock held.
    bool startLoop();
    void connect();
    void openStream();
    void restart();
    void write(std::size_t bytes);
    void uncork();
    void askTiming();
    void schedulePoll();
    void dropStream();
    void dropContext();
    void fail(const std::string& why);
    pa_cvolume volume() const;
    void applyVolume();

    const std::string path_;
    const std::shared_ptr<const media::AviSource> source_;
    pa_threaded_mainloop* loop_ = nullptr;
    // Everything below is guarded by the mainloop's lock (pa_threaded_mainloop_lock).
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    pa_time_event* poll_ = nullptr;
    std::unique_ptr<media::AudioReader> reader_;
    std::string readerWhy_;
    State state_ = State::Idle;
    std::string why_;
    bool active_ = false;  // a play was begun and not yet silenced
    double from_ = 0;
    std::int64_t limit_ = 0;    // frames of this sound
    std::int64_t written_ = 0;  // frames handed to the server
    bool positioned_ = false;   // the reader stands at from_
    bool released_ = false;
    bool corked_ = true;
    bool triggered_ = false;
    bool brokenSaid_ = false;       // the decoder's failure in the middle is logged once
    bool asking_ = false;           // a timing request is on its way
    std::uint64_t askedAt_ = 0;     // pa_rtclock_now() of that request
    std::uint64_t answeredAt_ = 0;  // of the last timing reply or write request
    int permille_ = 1000;
    bool muted_ = false;
};

}  // namespace mci
