#include "platform/media/avi/AudioReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/base/Log.h"

extern "C" {
#include <libswresample/swresample.h>
}

namespace media {

namespace {

// Samples that come out of the decoder before the sound, which AVI records nothing of: MP3's
// 1105 (LAME's 576 and the decoder's 529; 25 ms late at 44.1 kHz) and MP2's 481 (its filter
// bank's).
constexpr double kMp3Delay = 1105;
constexpr double kMp2Delay = 481;
// Bounds that keep a hostile header from asking for absurd conversions.
constexpr int kMaxChannels = 64;
constexpr int kMaxRate = 768000;
// Packets that do not decode, one after the other, before the stream counts as broken.
constexpr int kMaxBadPackets = 64;

std::string AvError(int e) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(e, text, sizeof text);
    return text;
}

std::nullptr_t Refuse(std::string* why, std::string text) {
    if (why) *why = std::move(text);
    return nullptr;
}

}  // namespace

AudioReader::~AudioReader() {
    swr_free(&swr_);
    av_channel_layout_uninit(&swrLayout_);
}

std::unique_ptr<AudioReader> AudioReader::open(const std::string& path, std::string* why) {
    RouteFfmpegLog();
    std::unique_ptr<AudioReader> r(new AudioReader);
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) return Refuse(why, "out of memory");
    raw->probesize = 8 << 20;
    raw->max_analyze_duration = 10 * AV_TIME_BASE;
    const AVInputFormat* avi = av_find_input_format("avi");
    if (const int e = avformat_open_input(&raw, path.c_str(), avi, nullptr); e < 0)  // frees raw
        return Refuse(why, "FFmpeg cannot open the file: " + AvError(e));
    r->format_.reset(raw);
    if (const int e = avformat_find_stream_info(raw, nullptr); e < 0)
        return Refuse(why, "FFmpeg cannot read its streams: " + AvError(e));
    for (unsigned i = 0; i < raw->nb_streams; ++i) {
        if (r->stream_ < 0 && raw->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            r->stream_ = int(i);
        else
            raw->streams[i]->discard = AVDISCARD_ALL;  // the demuxer skips their data
    }
    if (r->stream_ < 0) return Refuse(why, "the file has no sound stream");
    const AVStream* st = raw->streams[r->stream_];
    const AVCodecParameters* par = st->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    if (!decoder)
        return Refuse(why, std::string("no decoder for sound in ") + avcodec_get_name(par->codec_id));
    if (par->ch_layout.nb_channels <= 0 || par->ch_layout.nb_channels > kMaxChannels ||
        par->sample_rate <= 0 || par->sample_rate > kMaxRate)
        return Refuse(why, "the sound's channels or rate are out of bounds");
    r->codec_.reset(avcodec_alloc_context3(decoder));
    if (!r->codec_ || avcodec_parameters_to_context(r->codec_.get(), par) < 0)
        return Refuse(why, "out of memory");
    r->codec_->thread_count = 1;
    r->codec_->pkt_timebase = st->time_base;
    if (const int e = avcodec_open2(r->codec_.get(), decoder, nullptr); e < 0)
        return Refuse(why, std::string("the ") + decoder->name + " decoder does not open: " + AvError(e));
    r->packet_.reset(av_packet_alloc());
    r->frame_.reset(av_frame_alloc());
    if (!r->packet_ || !r->frame_) return Refuse(why, "out of memory");
    r->timeBase_ = av_q2d(st->time_base);
    if (par->codec_id == AV_CODEC_ID_MP3) r->shift_ = kMp3Delay / par->sample_rate;
    if (par->codec_id == AV_CODEC_ID_MP2) r->shift_ = kMp2Delay / par->sample_rate;
    r->description_ = std::string(avcodec_get_name(par->codec_id)) + " " +
                      std::to_string(par->sample_rate) + " Hz " +
                      std::to_string(par->ch_layout.nb_channels) + " ch";
    if (!r->seek(0)) return Refuse(why, "the sound stream cannot be read from its start");
    return r;
}

bool AudioReader::seek(double seconds) {
    target_ = std::llround(seconds * kRate);
    pending_.clear();
    taken_ = 0;
    aligned_ = placed_ = false;
    draining_ = ended_ = failed_ = false;
    badPackets_ = 0;
    swr_free(&swr_);
    // Decoded from a little earlier: an MP3 frame leans on the frames before it, and the
    // demuxer's seek in a PCM stream may land just past the time. What comes before the
    // target is dropped.
    const double from = seconds + shift_ - 0.2;
    const std::int64_t ts = std::int64_t(std::floor(std::max(from, 0.0) / timeBase_));
    int e = av_seek_frame(format_.get(), stream_, ts, AVSEEK_FLAG_BACKWARD);
    // Before the stream's first indexed packet there is nothing to go back to: its start.
    if (e < 0) e = av_seek_frame(format_.get(), stream_, ts, 0);
    avcodec_flush_buffers(codec_.get());
    if (e < 0) {
        qCInfo(lcMedia, "sound: cannot go to %.3f s: %s", seconds, AvError(e).c_str());
        return false;
    }
    return true;
}

void AudioReader::flushConverter() {
    if (!swr_) return;
    const int left = swr_get_out_samples(swr_, 0);
    if (left > 0) {
        const std::size_t at = pending_.size();
        pending_.resize(at + std::size_t(left) * kChannels);
        auto* out = reinterpret_cast<std::uint8_t*>(pending_.data() + at);
        const int got = swr_convert(swr_, &out, left, nullptr, 0);
        pending_.resize(at + std::size_t(std::max(got, 0)) * kChannels);
    }
    swr_free(&swr_);
}

bool AudioReader::convert(AVFrame* f) {
    if (f->nb_samples <= 0) return true;
    if (f->sample_rate <= 0 || f->sample_rate > kMaxRate || f->ch_layout.nb_channels <= 0 ||
        f->ch_layout.nb_channels > kMaxChannels)
        return false;
    // A converter from the first frame's layout, format and rate; again when they change.
    if (!swr_ || swrRate_ != f->sample_rate || swrFormat_ != f->format ||
        av_channel_layout_compare(&swrLayout_, &f->ch_layout) != 0) {
        flushConverter();  // what the old converter holds belongs before this frame
        av_channel_layout_uninit(&swrLayout_);
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        if (swr_alloc_set_opts2(&swr_, &stereo, AV_SAMPLE_FMT_S16, kRate, &f->ch_layout,
                                AVSampleFormat(f->format), f->sample_rate, 0, nullptr) < 0 ||
            swr_init(swr_) < 0) {
            swr_free(&swr_);
            return false;
        }
        av_channel_layout_copy(&swrLayout_, &f->ch_layout);
        swrRate_ = f->sample_rate;
        swrFormat_ = f->format;
    }
    const int room = swr_get_out_samples(swr_, f->nb_samples);
    if (room < 0) return false;
    const std::size_t at = pending_.size();
    pending_.resize(at + std::size_t(room) * kChannels);
    auto* out = reinterpret_cast<std::uint8_t*>(pending_.data() + at);
    const int got = swr_convert(swr_, &out, room, const_cast<const std::uint8_t**>(f->extended_data),
                                f->nb_samples);
    if (got < 0) return false;
    pending_.resize(at + std::size_t(got) * kChannels);
    return true;
}

bool AudioReader::decodeMore() {
    AVCodecContext* c = codec_.get();
    for (;;) {
        const int r = avcodec_receive_frame(c, frame_.get());
        if (r == 0) {
            if (!placed_) {
                placed_ = true;
                // The first sound after a seek: where it lies on the timeline decides how much
                // is dropped or how much silence comes first.
                const std::int64_t pts = frame_->best_effort_timestamp;
                start_ = pts == AV_NOPTS_VALUE ? target_
                                               : std::llround((double(pts) * timeBase_ - shift_) * kRate);
            }
            const bool ok = convert(frame_.get());
            av_frame_unref(frame_.get());
            if (!ok) {
                failed_ = true;
                qCInfo(lcMedia, "sound: a frame cannot be converted");
                return false;
            }
            if (pending_.size() > taken_) return true;
            continue;
        }
        if (r == AVERROR_EOF) {
            flushConverter();
            ended_ = true;
            return pending_.size() > taken_;
        }
        if (r != AVERROR(EAGAIN)) {
            // A decoder that fails outright: take it as the end of what can be heard.
            qCInfo(lcMedia, "sound: the decoder stops: %s", AvError(r).c_str());
            failed_ = true;
            return false;
        }
        if (draining_) {
            ended_ = true;
            return false;
        }
        const int e = av_read_frame(format_.get(), packet_.get());
        if (e < 0) {
            avcodec_send_packet(c, nullptr);
            draining_ = true;
            continue;
        }
        if (packet_->stream_index != stream_) {
            av_packet_unref(packet_.get());
            continue;
        }
        const int s = avcodec_send_packet(c, packet_.get());
        av_packet_unref(packet_.get());
        if (s < 0 && s != AVERROR(EAGAIN)) {
            // A damaged packet is skipped; a stream of nothing else is given up.
            if (++badPackets_ > kMaxBadPackets) {
                qCInfo(lcMedia, "sound: %d packets in a row do not decode: %s", badPackets_,
                       AvError(s).c_str());
                failed_ = true;
                return false;
            }
        } else {
            badPackets_ = 0;
        }
    }
}

long AudioReader::read(std::int16_t* out, long frames) {
    long done = 0;
    while (done < frames) {
        std::int64_t avail = std::int64_t(pending_.size() - taken_) / kChannels;
        if (avail == 0) {
            pending_.clear();
            taken_ = 0;
            if (failed_ || ended_ || !decodeMore()) break;
            continue;
        }
        if (!aligned_) {
            if (start_ > target_) {  // silence until the stream's first sound
                const long n = long(std::min<std::int64_t>(frames - done, start_ - target_));
                std::memset(out + std::size_t(done) * kChannels, 0, std::size_t(n) * kChannels * 2);
                done += n;
                target_ += n;
                continue;
            }
            if (start_ < target_) {  // decoded from before the target: dropped
                const std::int64_t drop = std::min(avail, target_ - start_);
                taken_ += std::size_t(drop) * kChannels;
                start_ += drop;
                continue;
            }
            aligned_ = true;
        }
        const long n = long(std::min<std::int64_t>(avail, frames - done));
        std::memcpy(out + std::size_t(done) * kChannels, pending_.data() + taken_,
                    std::size_t(n) * kChannels * 2);
        taken_ += std::size_t(n) * kChannels;
        done += n;
        target_ += n;
    }
    if (done == 0 && failed_) return -1;
    return done;
}

}  // namespace media
