#include "platform/mci/SoundOutput.h"

#include <pulse/rtclock.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/mci/Log.h"

namespace mci {

namespace {

constexpr int kRate = media::AudioReader::kRate;
constexpr std::size_t kFrameBytes =
    media::AudioReader::kChannels * media::AudioReader::kBytesPerSample;
// What the server holds ahead of the listener: long enough for a loaded machine to refill it
// in time (a stop drops it at once). The server's own prebuffering starts a play.
constexpr double kTargetSeconds = 0.15;
constexpr double kRefillSeconds = 0.03;
// Silence ahead of each play's sound: a sink that rewinds to take a starting stream (a stock
// null sink takes back 45 ms) loses the first milliseconds it is given; the clock counts it.
constexpr std::int64_t kLeadFrames = kRate / 20;
// A server that has neither answered a timing request nor asked for sound this long no
// longer answers (libpulse itself waits 30 s).
constexpr pa_usec_t kSilentUsec = 3 * PA_USEC_PER_SEC;
// How often the server's timing is asked for: often until it starts reading a play's sound
// (the first picture waits for that), then enough to keep the clock fresh.
constexpr pa_usec_t kStartPollUsec = 4 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kPlayPollUsec = 50 * PA_USEC_PER_MSEC;

// Holds the mainloop's lock for a scope. Without a loop it does nothing, which lets the volume be
// set before the first begin(). It must not be used in the callbacks: they run on libpulse's
// thread, where taking the lock is forbidden.
class Lock {
public:
    explicit Lock(pa_threaded_mainloop* loop) : loop_(loop) {
        if (loop_) pa_threaded_mainloop_lock(loop_);
    }
    ~Lock() {
        if (loop_) pa_threaded_mainloop_unlock(loop_);
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

// Gives back the reference to a request whose outcome nobody waits for; the request itself still
// runs. A request that could not be made is null.
void Forget(pa_operation* op) {
    if (op) pa_operation_unref(op);
}

std::string ContextError(pa_context* c) {
    return pa_strerror(pa_context_errno(c));
}

bool Ready(pa_stream* s) {
    return s && pa_stream_get_state(s) == PA_STREAM_READY;
}

}  // namespace

SoundOutput::SoundOutput(std::shared_ptr<const media::AviSource> source)
    : path_(source ? source->path() : std::string()), source_(std::move(source)) {
    if (!source_) return;
    reader_ = media::AudioReader::open(source_, &readerWhy_);
    if (reader_) qCInfo(lcMci) << "sound:" << reader_->description().c_str();
}

SoundOutput::~SoundOutput() {
    if (!loop_) return;
    {
        Lock lock(loop_);
        if (poll_) pa_threaded_mainloop_get_api(loop_)->time_free(poll_);
        poll_ = nullptr;
        dropStream();
        dropContext();
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

// Called without the lock, as there may be no loop to lock yet. The loop is made once and lives
// until the destructor; after a failure loop_ is null again, so the next begin() retries.
bool SoundOutput::startLoop() {
    if (loop_) return true;
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return false;
    if (pa_threaded_mainloop_start(loop_) < 0) {
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
        return false;
    }
    return true;
}

void SoundOutput::prepare() {
    if (!reader_ || !startLoop()) return;
    Lock lock(loop_);
    if (!context_) connect();
}

void SoundOutput::begin(double from, double to) {
    if (!startLoop()) {
        state_ = State::Failed;
        why_ = "libpulse cannot start its thread";
        return;
    }
    Lock lock(loop_);
    state_ = State::Starting;
    why_.clear();
    if (!reader_) return fail("the sound does not decode: " + readerWhy_);
    active_ = true;
    from_ = from;
    limit_ = kLeadFrames + std::max<std::int64_t>(0, std::llround((to - from) * kRate));
    released_ = false;
    const pa_context_state_t cs = context_ ? pa_context_get_state(context_) : PA_CONTEXT_FAILED;
    if (!PA_CONTEXT_IS_GOOD(cs)) {
        dropStream();
        dropContext();
        connect();
    } else if (cs == PA_CONTEXT_READY && !stream_) {
        openStream();
    } else {
        restart();
    }
    // Otherwise the context or the stream is still on its way; the play starts once it is ready.
}

void SoundOutput::connect() {
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "vistrel");
    if (!context_) return fail("libpulse cannot make a context");
    // Set before connecting, so that no change of state is missed. If connecting fails, the
    // context stays until the next begin() finds it unusable and replaces it.
    pa_context_set_state_callback(context_, &SoundOutput::onContextState, this);
    // A player never starts a sound server of its own: without one, the pictures play silently.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        fail("no sound server: " + ContextError(context_));
}

void SoundOutput::onContextState(pa_context* c, void* self) {
    auto* out = static_cast<SoundOutput*>(self);
    if (c != out->context_) return;
    const pa_context_state_t s = pa_context_get_state(c);
    if (s == PA_CONTEXT_READY) {
        if (!out->stream_) out->openStream();
    } else if (!PA_CONTEXT_IS_GOOD(s)) {
        if (out->active_)
            out->fail(out->stream_ ? "the sound server is gone: " + ContextError(c)
                                   : "no sound server: " + ContextError(c));
        else
            out->dropStream();  // the next play connects afresh
    }
}

// Muting leaves permille_ alone, so unmuting brings the old level back. The level is a linear
// factor on the samples, 500 being half the amplitude, which libpulse converts to its own scale.
pa_cvolume SoundOutput::volume() const {
    pa_cvolume v;
    const pa_volume_t level =
        muted_ ? PA_VOLUME_MUTED : pa_sw_volume_from_linear(double(permille_) / 1000.0);
    pa_cvolume_set(&v, media::AudioReader::kChannels, level);
    return v;
}

void SoundOutput::openStream() {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, std::uint32_t(kRate),
                              std::uint8_t(media::AudioReader::kChannels)};
    stream_ = pa_stream_new(context_, "vistrel", &spec, nullptr);
    if (!stream_) return fail("the sound server refuses a stream: " + ContextError(context_));
    corked_ = true;
    asking_ = false;
    pa_stream_set_state_callback(stream_, &SoundOutput::onStreamState, this);
    pa_stream_set_write_callback(stream_, &SoundOutput::onWrite, this);
    pa_stream_set_started_callback(stream_, &SoundOutput::onStarted, this);
    pa_buffer_attr attr;
    attr.maxlength = std::uint32_t(-1);
    attr.tlength = std::uint32_t(std::lround(kTargetSeconds * kRate)) * kFrameBytes;
    attr.prebuf = std::uint32_t(-1);
    attr.minreq = std::uint32_t(std::lround(kRefillSeconds * kRate)) * kFrameBytes;
    attr.fragsize = std::uint32_t(-1);
    const pa_cvolume v = volume();
    const auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                         PA_STREAM_NOT_MONOTONIC);
    if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, &v, nullptr) < 0)
        fail("the sound server refuses a stream: " + ContextError(context_));
}

void SoundOutput::onStreamState(pa_stream* s, void* self) {
    auto* out = static_cast<SoundOutput*>(self);
    if (s != out->stream_) return;
    const pa_stream_state_t state = pa_stream_get_state(s);
    if (state == PA_STREAM_READY) {
        out->answeredAt_ = pa_rtclock_now();
        if (out->active_) out->restart();
    } else if (!PA_STREAM_IS_GOOD(state)) {
        if (out->active_)
            out->fail("the sound server ended the stream: " + ContextError(out->context_));
        else
            out->dropStream();
    }
}

void SoundOutput::restart() {
    if (!Ready(stream_)) return;
    // Whatever the stream still holds goes, and the play's sound follows it.
    if (!corked_) Forget(pa_stream_cork(stream_, 1, nullptr, nullptr));
    corked_ = true;
    Forget(pa_stream_flush(stream_, nullptr, nullptr));
    written_ = 0;
    positioned_ = triggered_ = brokenSaid_ = false;
    write(pa_stream_writable_size(stream_));
    if (released_) uncork();
}

void SoundOutput::onWrite(pa_stream* s, std::size_t bytes, void* self) {
    auto* out = static_cast<SoundOutput*>(self);
    if (s != out->stream_) return;
    out->answeredAt_ = pa_rtclock_now();
    out->write(bytes);
}

void SoundOutput::write(std::size_t bytes) {
    if (!active_ || bytes == std::size_t(-1)) return;
    if (!positioned_) {
        positioned_ = true;
        if (!reader_->seek(from_)) return fail("the sound cannot be read from its time");
    }
    std::int64_t frames =
        std::min<std::int64_t>(std::int64_t(bytes / kFrameBytes), limit_ - written_);
    while (frames > 0) {
        void* data = nullptr;
        std::size_t size = std::size_t(frames) * kFrameBytes;
        if (pa_stream_begin_write(stream_, &data, &size) < 0 || !data)
            return fail("the sound server gives no buffer: " + ContextError(context_));
        const std::int64_t n = std::min<std::int64_t>(frames, std::int64_t(size / kFrameBytes));
        auto* samples = static_cast<std::int16_t*>(data);
        const std::int64_t lead = std::clamp<std::int64_t>(kLeadFrames - written_, 0, n);
        std::memset(samples, 0, std::size_t(lead) * kFrameBytes);
        long got = lead == n ? 0
                             : reader_->read(samples + lead * media::AudioReader::kChannels,
                                             long(n - lead));
        if (got < 0) {
            if (written_ <= kLeadFrames) {
                pa_stream_cancel_write(stream_);
                return fail("the sound does not decode");
            }
            if (!brokenSaid_) qCInfo(lcMci) << "sound: decoding stops; silence from here";
            brokenSaid_ = true;
            got = 0;
        }
        // Past the sound's end, silence keeps the clock to the pictures' end.
        got += long(lead);
        std::memset(samples + got * media::AudioReader::kChannels, 0,
                    std::size_t(n - got) * kFrameBytes);
        if (pa_stream_write(stream_, data, std::size_t(n) * kFrameBytes, nullptr, 0,
                            PA_SEEK_RELATIVE) < 0)
            return fail("the sound server takes no sound: " + ContextError(context_));
        written_ += n;
        frames -= n;
    }
    // A sound shorter than the server's prebuffering starts once it is all there.
    if (written_ == limit_ && released_ && !corked_ && !triggered_) {
        triggered_ = true;
        Forget(pa_stream_trigger(stream_, nullptr, nullptr));
    }
}

void SoundOutput::release() {
    if (!loop_) return;
    Lock lock(loop_);
    if (!active_) return;
    released_ = true;
    if (Ready(stream_) && corked_) uncork();
}

void SoundOutput::uncork() {
    corked_ = false;
    // PipeWire's server keeps a volume set while the stream was corked for itself: it is set
    // again with each play.
    const pa_cvolume v = volume();
    Forget(pa_context_set_sink_input_volume(context_, pa_stream_get_index(stream_), &v, nullptr,
                                            nullptr));
    Forget(pa_stream_cork(stream_, 0, nullptr, nullptr));
    if (written_ == limit_ && !triggered_) {
        triggered_ = true;
        Forget(pa_stream_trigger(stream_, nullptr, nullptr));
    }
    askTiming();
    schedulePoll();
}

void SoundOutput::onStarted(pa_stream* s, void* self) {
    auto* out = static_cast<SoundOutput*>(self);
    if (s == out->stream_ && !out->asking_) out->askTiming();
}

void SoundOutput::askTiming() {
    if (asking_ || !Ready(stream_)) return;
    if (pa_operation* op = pa_stream_update_timing_info(stream_, &SoundOutput::onTiming, this)) {
        asking_ = true;
        askedAt_ = pa_rtclock_now();
        pa_operation_unref(op);
    }
}

void SoundOutput::onTiming(pa_stream* s, int success, void* self) {
    auto* out = static_cast<SoundOutput*>(self);
    if (s != out->stream_) return;
    out->asking_ = false;
    if (success) out->answeredAt_ = pa_rtclock_now();
}

void SoundOutput::schedulePoll() {
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    const bool started = state_ == State::Playing;
    timeval tv;
    pa_timeval_add(pa_gettimeofday(&tv), started ? kPlayPollUsec : kStartPollUsec);
    if (poll_)
        api->time_restart(poll_, &tv);
    else
        poll_ = api->time_new(api, &tv, &SoundOutput::onPoll, this);
}

void SoundOutput::onPoll(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    auto* out = static_cast<SoundOutput*>(self);
    if (!out->active_ || out->corked_ || !Ready(out->stream_)) return;
    out->askTiming();
    out->schedulePoll();
}

void SoundOutput::silence() {
    if (!loop_) return;
    Lock lock(loop_);
    active_ = released_ = false;
    if (Ready(stream_)) {
        // Corked and flushed, the server rewinds what it rendered of it.
        if (!corked_) Forget(pa_stream_cork(stream_, 1, nullptr, nullptr));
        Forget(pa_stream_flush(stream_, nullptr, nullptr));
    }
    corked_ = true;
    if (state_ != State::Failed) state_ = State::Idle;
}

void SoundOutput::finish() {
    if (!loop_) return;
    Lock lock(loop_);
    active_ = released_ = false;
    if (state_ != State::Failed) state_ = State::Idle;
}

void SoundOutput::abandon(const std::string& why) {
    if (!loop_) return;
    Lock lock(loop_);
    fail(why);
    dropContext();
}

void SoundOutput::fail(const std::string& why) {
    dropStream();
    active_ = false;
    state_ = State::Failed;
    why_ = why;
}

void SoundOutput::dropStream() {
    if (!stream_) return;
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_started_callback(stream_, nullptr, nullptr);
    // Disconnecting removes the stream from the server with whatever it still holds.
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
    corked_ = true;
    asking_ = false;
}

// The stream must be gone by now; each caller drops it first.
void SoundOutput::dropContext() {
    if (!context_) return;
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

bool SoundOutput::answering() {
    if (!loop_) return false;
    Lock lock(loop_);
    if (state_ == State::Failed || !context_ || pa_context_get_state(context_) != PA_CONTEXT_READY)
        return false;
    const pa_usec_t now = pa_rtclock_now();
    return !asking_ || now - askedAt_ < kSilentUsec || now - answeredAt_ < kSilentUsec;
}

SoundOutput::Reading SoundOutput::read() {
    Reading r;
    if (!loop_) {
        r.state = state_;
        r.why = why_;
        return r;
    }
    Lock lock(loop_);
    if (active_ && released_ && !corked_ && Ready(stream_)) {
        const pa_usec_t now = pa_rtclock_now();
        if (asking_ && now - askedAt_ > kSilentUsec && now - answeredAt_ > kSilentUsec) {
            fail("the sound server does not answer");
            dropContext();
        } else if (const pa_timing_info* t = pa_stream_get_timing_info(stream_);
                   t && !t->write_index_corrupt && !t->read_index_corrupt) {
            // The server's indexes say how much of this play's sound its sink has taken; the
            // sink's latency, how long ago the last of it was heard at the timestamp.
            const std::int64_t queued =
                (t->write_index - t->read_index) / std::int64_t(kFrameBytes);
            const std::int64_t taken = written_ - queued;
            if (taken > 0) {
                // Between replies the sink goes on at its rate: through what it was given, and
                // while the stream runs, on to what it is given next.
                const double heard = double(taken) / kRate - double(t->sink_usec) / 1e6 +
                                     double(pa_timeval_age(&t->timestamp)) / 1e6;
                r.known = true;
                r.heard = from_ - double(kLeadFrames) / kRate +
                          std::min(heard, double(t->playing ? written_ : taken) / kRate);
                state_ = State::Playing;
            }
        }
    }
    r.state = state_;
    r.why = why_;
    return r;
}

void SoundOutput::applyVolume() {
    if (!loop_) return;
    Lock lock(loop_);
    if (!Ready(stream_)) return;
    const pa_cvolume v = volume();
    Forget(pa_context_set_sink_input_volume(context_, pa_stream_get_index(stream_), &v, nullptr,
                                            nullptr));
}

void SoundOutput::setVolume(int permille) {
    {
        Lock lock(loop_);
        // Out-of-range values are pulled to the nearest end: 1200 becomes 1000.
        permille_ = std::clamp(permille, 0, 1000);
    }
    applyVolume();
}

void SoundOutput::setMuted(bool muted) {
    {
        Lock lock(loop_);
        muted_ = muted;
    }
    applyVolume();
}

}  // namespace mci
