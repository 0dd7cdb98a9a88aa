#include "platform/mci/SoundOutput.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/mci/Log.h"

namespace mci {

namespace {

constexpr int kRate = media::AudioReader::kRate;
constexpr std::size_t kFrameBytes = media::AudioReader::kChannels * sizeof(std::int16_t);
// What the server holds ahead of the listener: long enough for a loaded machine to refill it
// in time (a stop drops it at once, and the clock counts it).
constexpr double kTargetSeconds = 0.15;
constexpr double kRefillSeconds = 0.03;
// Timing figures older than this: the server no longer answers. libpulse asks for them less
// and less often, up to every 1.5 s, and gives a frozen server 30 s.
constexpr double kStaleSeconds = 3.5;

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

void Forget(pa_operation* op) {
    if (op) pa_operation_unref(op);
}

std::string ContextError(pa_context* c) { return pa_strerror(pa_context_errno(c)); }

}  // namespace

SoundOutput::SoundOutput(std::string path) : path_(std::move(path)) {}

SoundOutput::SoundOutput(std::shared_ptr<const media::AviSource> source)
    : path_(source ? source->path() : std::string()), source_(std::move(source)) {}

SoundOutput::~SoundOutput() {
    if (!loop_) return;
    {
        Lock lock(loop_);
        dropStream();
        dropContext();
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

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

void SoundOutput::begin(double from, double to) {
    if (!startLoop()) {
        state_ = State::Failed;
        why_ = "libpulse cannot start its thread";
        return;
    }
    Lock lock(loop_);
    dropStream();
    state_ = State::Starting;
    why_.clear();
    from_ = from;
    limit_ = std::max<std::int64_t>(0, std::llround((to - from) * kRate));
    written_ = 0;
    positioned_ = released_ = brokenSaid_ = false;
    corked_ = true;
    const pa_context_state_t cs = context_ ? pa_context_get_state(context_) : PA_CONTEXT_FAILED;
    if (!PA_CONTEXT_IS_GOOD(cs)) {
        dropContext();
        connect();
    } else if (cs == PA_CONTEXT_READY) {
        openStream();
    }
    // Otherwise the context is still connecting; it opens the stream once it is ready.
}

void SoundOutput::connect() {
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "vistrel");
    if (!context_) return fail("libpulse cannot make a context");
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
        if (out->state_ == State::Starting && !out->stream_) out->openStream();
    } else if (!PA_CONTEXT_IS_GOOD(s)) {
        if (out->state_ == State::Starting || out->state_ == State::Playing)
            out->fail(out->stream_ || out->state_ == State::Playing
                          ? "the sound server is gone: " + ContextError(c)
                          : "no sound server: " + ContextError(c));
    }
}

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
    pa_stream_set_state_callback(stream_, &SoundOutput::onStreamState, this);
    pa_stream_set_write_callback(stream_, &SoundOutput::onWrite, this);
    pa_buffer_attr attr;
    attr.maxlength = std::uint32_t(-1);
    attr.tlength = std::uint32_t(std::lround(kTargetSeconds * kRate)) * kFrameBytes;
    // Playing starts when it is released, whatever is buffered; a sound shorter than the
    // buffer plays too.
    attr.prebuf = 0;
    attr.minreq = std::uint32_t(std::lround(kRefillSeconds * kRate)) * kFrameBytes;
    attr.fragsize = std::uint32_t(-1);
    const pa_cvolume v = volume();
    const auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING |
                                         PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, &v, nullptr) < 0)
        fail("the sound server refuses a stream: " + ContextError(context_));
}

void SoundOutput::onStreamState(pa_stream* s, void* self) {
    auto* out = static_cast<SoundOutput*>(self);
    if (s != out->stream_) return;
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s)))
        out->fail("the sound server ended the stream: " + ContextError(out->context_));
}

void SoundOutput::onWrite(pa_stream* s, std::size_t bytes, void* self) {
    auto* out = static_cast<SoundOutput*>(self);
    if (s == out->stream_) out->write(bytes);
}

void SoundOutput::write(std::size_t bytes) {
    if (!positioned_) {
        positioned_ = true;
        if (!reader_ && !readerTried_) {
            readerTried_ = true;
            reader_ = source_ ? media::AudioReader::open(source_, &readerWhy_)
                              : media::AudioReader::open(path_, &readerWhy_);
            if (reader_) qCInfo(lcMci) << "sound:" << reader_->description().c_str();
        }
        if (!reader_) return fail("the sound does not decode: " + readerWhy_);
        if (!reader_->seek(from_)) return fail("the sound cannot be read from its time");
    }
    std::int64_t frames = std::min<std::int64_t>(std::int64_t(bytes / kFrameBytes), limit_ - written_);
    if (frames <= 0) return;
    void* data = nullptr;
    std::size_t size = std::size_t(frames) * kFrameBytes;
    if (pa_stream_begin_write(stream_, &data, &size) < 0 || !data)
        return fail("the sound server gives no buffer: " + ContextError(context_));
    frames = std::min<std::int64_t>(frames, std::int64_t(size / kFrameBytes));
    auto* samples = static_cast<std::int16_t*>(data);
    long got = reader_->read(samples, long(frames));
    if (got < 0) {
        if (written_ == 0) {
            pa_stream_cancel_write(stream_);
            return fail("the sound does not decode");
        }
        if (!brokenSaid_) qCInfo(lcMci) << "sound: decoding stops; silence from here";
        brokenSaid_ = true;
        got = 0;
    }
    // Past the sound's end, silence keeps the clock to the pictures' end.
    std::memset(samples + got * media::AudioReader::kChannels, 0,
                std::size_t(frames - got) * kFrameBytes);
    if (pa_stream_write(stream_, data, std::size_t(frames) * kFrameBytes, nullptr, 0,
                        PA_SEEK_RELATIVE) < 0)
        return fail("the sound server takes no sound: " + ContextError(context_));
    written_ += frames;
    if (released_ && corked_) uncork();
}

void SoundOutput::release() {
    if (!loop_) return;
    Lock lock(loop_);
    released_ = true;
    if (stream_ && written_ > 0 && corked_) uncork();
}

void SoundOutput::uncork() {
    corked_ = false;
    Forget(pa_stream_cork(stream_, 0, nullptr, nullptr));
}

void SoundOutput::silence() {
    if (!loop_) return;
    Lock lock(loop_);
    dropStream();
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
    state_ = State::Failed;
    why_ = why;
}

void SoundOutput::dropStream() {
    if (!stream_) return;
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    // Disconnecting removes the stream from the server with whatever it still holds.
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
}

void SoundOutput::dropContext() {
    if (!context_) return;
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

SoundOutput::Reading SoundOutput::read() {
    Reading r;
    if (!loop_) {
        r.state = state_;
        r.why = why_;
        return r;
    }
    Lock lock(loop_);
    if ((state_ == State::Starting || state_ == State::Playing) && stream_ && !corked_ &&
        pa_stream_get_state(stream_) == PA_STREAM_READY) {
        const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
        if (timing && double(pa_timeval_age(&timing->timestamp)) / 1e6 > kStaleSeconds) {
            fail("the sound server does not answer");
            dropContext();
        } else {
            pa_usec_t latency = 0;
            int negative = 0;
            if (pa_stream_get_latency(stream_, &latency, &negative) == 0) {
                // The next frame written is heard `latency` from now.
                const double ahead = (negative ? -1.0 : 1.0) * double(latency) / 1e6;
                r.known = true;
                r.heard = from_ + double(written_) / kRate - ahead;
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
    if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY) return;
    const pa_cvolume v = volume();
    Forget(pa_context_set_sink_input_volume(context_, pa_stream_get_index(stream_), &v, nullptr,
                                            nullptr));
}

void SoundOutput::setVolume(int permille) {
    {
        Lock lock(loop_);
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
