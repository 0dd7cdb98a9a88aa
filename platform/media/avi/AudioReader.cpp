#include "platform/media/avi/AudioReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/media/picture/Log.h"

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
// Larger sound chunks are not read (a second of 8-channel 32-bit sound at 192 kHz is 6 MB).
constexpr std::uint32_t kMaxChunkBytes = 16u << 20;
// How far before the time asked for a decode starts: lossy codecs lean on the frames before
// (MP3's bit reservoir); for PCM and ADPCM it only lets the rate converter settle.
constexpr double kLossyPreroll = 0.2;
constexpr double kExactPreroll = 0.05;

// PCM and ADPCM: every chunk's samples follow from its bytes and the block size.
bool BytesGiveSamples(AVCodecID id) {
    return id >= AV_CODEC_ID_PCM_S16LE && id < AV_CODEC_ID_AMR_NB;
}

// Whether chunks may split the codec's frames, so that FFmpeg's parser must join them: not for
// PCM and ADPCM (any run of blocks decodes), nor for AAC with its codec data (raw frames, one
// a chunk, which the parser would look for ADTS headers in) or FLAC, as FFmpeg's own AVI
// demuxer has it.
bool NeedsParser(const AVCodecParameters* par) {
    if (BytesGiveSamples(par->codec_id) || par->codec_id == AV_CODEC_ID_FLAC) return false;
    return !(par->codec_id == AV_CODEC_ID_AAC && par->extradata_size > 0);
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
    AviError error = AviError::None;
    auto source = AviSource::open(path, &error);
    if (!source)
        return Refuse(why, error == AviError::Open ? "the file cannot be opened"
                                                   : "not an AVI file we can read");
    return open(std::move(source), why);
}

std::unique_ptr<AudioReader> AudioReader::open(std::shared_ptr<const AviSource> source,
                                               std::string* why, int rate) {
    if (!source) return Refuse(why, "no file");
    if (source->audioStream() < 0) return Refuse(why, "the file has no sound stream");
    std::string probeWhy;
    const AVCodecParameters* par = source->audioParameters(&probeWhy);
    if (!par) return Refuse(why, probeWhy);
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    if (!decoder)
        return Refuse(why,
                      std::string("no decoder for sound in ") + avcodec_get_name(par->codec_id));
    if (par->ch_layout.nb_channels <= 0 || par->ch_layout.nb_channels > kMaxChannels ||
        par->sample_rate <= 0 || par->sample_rate > kMaxRate || rate < 0 || rate > kMaxRate)
        return Refuse(why, "the sound's channels or rate are out of bounds");
    std::unique_ptr<AudioReader> r(new AudioReader);
    r->source_ = std::move(source);
    r->chunks_ = &r->source_->layout().audioChunks;
    r->streamRate_ = par->sample_rate;
    r->rate_ = rate > 0 ? rate : par->sample_rate;
    r->codec_.reset(avcodec_alloc_context3(decoder));
    if (!r->codec_ || avcodec_parameters_to_context(r->codec_.get(), par) < 0)
        return Refuse(why, "out of memory");
    r->codec_->thread_count = 1;
    r->codec_->pkt_timebase = AVRational{1, par->sample_rate};
    if (const int e = avcodec_open2(r->codec_.get(), decoder, nullptr); e < 0)
        return Refuse(
            why, std::string("the ") + decoder->name + " decoder does not open: " + AvErrorText(e));
    r->frame_.reset(av_frame_alloc());
    if (!r->frame_) return Refuse(why, "out of memory");
    if (par->codec_id == AV_CODEC_ID_MP3) r->shift_ = kMp3Delay / par->sample_rate;
    if (par->codec_id == AV_CODEC_ID_MP2) r->shift_ = kMp2Delay / par->sample_rate;
    r->description_ = std::string(avcodec_get_name(par->codec_id)) + " " +
                      std::to_string(par->sample_rate) + " Hz " +
                      std::to_string(par->ch_layout.nb_channels) + " ch";
    r->placeChunks();
    if (!r->seek(0)) return Refuse(why, "the sound stream cannot be read from its start");
    return r;
}

void AudioReader::placeChunks() {
    const AviLayout& layout = source_->layout();
    const AviStreamHeader& h = layout.streams[std::size_t(source_->audioStream())].header;
    const AVCodecParameters* par = source_->audioParameters(nullptr);
    const bool fromBytes = BytesGiveSamples(par->codec_id);
    // The header's unit: a sample block of sampleSize bytes, or for variable-size frames a
    // chunk (a block of blockAlign bytes where the format gives one), lasting scale/rate.
    const double unit = h.scale > 0 && h.rate > 0 ? double(h.scale) / double(h.rate) : 0;
    streamStart_ = unit * double(h.start);
    const std::int64_t blockAlign = par->block_align;
    chunkStart_.assign(chunks_->size() + 1, 0);
    chunkBytes_.assign(chunks_->size() + 1, 0);
    double at = 0;  // in stream samples
    for (std::size_t k = 0; k < chunks_->size(); ++k) {
        const std::uint32_t size = (*chunks_)[k].size;
        chunkStart_[k] = std::llround(at);
        chunkBytes_[k + 1] = chunkBytes_[k] + size;
        if (size == 0) continue;
        const int samples =
            fromBytes ? av_get_audio_frame_duration2(const_cast<AVCodecParameters*>(par),
                                                     int(std::min<std::uint32_t>(size, INT32_MAX)))
                      : 0;
        double units = 1;
        if (h.sampleSize > 0)
            units = double(size) / double(h.sampleSize);
        else if (blockAlign > 0)
            units = double((size + blockAlign - 1) / blockAlign);
        at += samples > 0 ? double(samples) : units * unit * streamRate_;
    }
    chunkStart_.back() = std::llround(at);
}

std::size_t AudioReader::chunkBefore(double samples) const {
    const std::size_t n = chunks_->size();
    if (n == 0) return 0;
    const auto it = std::upper_bound(chunkStart_.begin(), chunkStart_.begin() + std::ptrdiff_t(n),
                                     std::int64_t(std::floor(samples)));
    return it == chunkStart_.begin() ? 0 : std::size_t(it - chunkStart_.begin() - 1);
}

bool AudioReader::seek(double seconds) {
    if (!std::isfinite(seconds)) return false;
    target_ = std::llround(seconds * rate_);
    pending_.clear();
    taken_ = 0;
    aligned_ = placed_ = false;
    draining_ = ended_ = failed_ = false;
    parserFlushed_ = false;
    badPackets_ = 0;
    queue_.clear();
    swr_free(&swr_);
    avcodec_flush_buffers(codec_.get());
    // A parser of its own for each run: it holds the part of a frame that the last chunk cut.
    const AVCodecParameters* par = source_->audioParameters(nullptr);
    parser_.reset();
    parserCtx_.reset();
    if (NeedsParser(par)) {
        parser_.reset(av_parser_init(par->codec_id));
        parserCtx_.reset(avcodec_alloc_context3(nullptr));
        if (!parserCtx_ || avcodec_parameters_to_context(parserCtx_.get(), par) < 0)
            parser_.reset();
    }
    // Decoded from a little earlier, from a chunk's start; what comes before the target is
    // dropped.
    const double preroll = BytesGiveSamples(par->codec_id) ? kExactPreroll : kLossyPreroll;
    const double from = (seconds - streamStart_ + shift_ - preroll) * streamRate_;
    next_ = chunkBefore(std::max(from, 0.0));
    return true;
}

std::int64_t AudioReader::ptsAtByte(std::int64_t byte) const {
    if (chunks_->empty()) return 0;
    // The chunk holding the byte, and the share of its time before it.
    const auto it = std::upper_bound(chunkBytes_.begin(), chunkBytes_.end() - 1, byte);
    const std::size_t k = it == chunkBytes_.begin() ? 0 : std::size_t(it - chunkBytes_.begin() - 1);
    const std::int64_t size = chunkBytes_[k + 1] - chunkBytes_[k];
    if (size <= 0) return chunkStart_[k];
    const double share = double(byte - chunkBytes_[k]) / double(size);
    return chunkStart_[k] + std::llround(share * double(chunkStart_[k + 1] - chunkStart_[k]));
}

bool AudioReader::queuePacket(const std::uint8_t* data, int size, std::int64_t pts) {
    PacketPtr p(av_packet_alloc());
    if (!p || av_new_packet(p.get(), size) < 0) return false;
    std::memcpy(p->data, data, std::size_t(size));
    p->pts = p->dts = pts;
    queue_.push_back(std::move(p));
    return true;
}

bool AudioReader::fillQueue() {
    while (queue_.empty() && next_ < chunks_->size()) {
        const std::size_t k = next_++;
        const AviChunk& c = (*chunks_)[k];
        if (c.size == 0 || c.size > kMaxChunkBytes) continue;
        // FFmpeg's parsers read up to the padding past their input's end: it is zeroed.
        chunk_.assign(std::size_t(c.size) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        if (!base::ReadAllAt(source_->fd(), c.offset, chunk_.data(), c.size)) continue;  // skipped
        if (!parser_) {
            queuePacket(chunk_.data(), int(c.size), chunkStart_[k]);
            continue;
        }
        const std::uint8_t* p = chunk_.data();
        int left = int(c.size);
        std::int64_t end = chunkBytes_[k];  // stream byte after what the parser has taken
        while (left > 0) {
            std::uint8_t* out = nullptr;
            int outSize = 0;
            const int used = av_parser_parse2(parser_.get(), parserCtx_.get(), &out, &outSize, p,
                                              left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            if (used < 0 || (used == 0 && outSize == 0)) break;
            p += used;
            left -= used;
            end += used;
            // A frame that the parser hands out ends where its input was taken up to.
            if (outSize > 0) queuePacket(out, outSize, ptsAtByte(end - outSize));
        }
    }
    if (queue_.empty() && parser_ && !parserFlushed_) {
        parserFlushed_ = true;
        std::uint8_t* out = nullptr;
        int outSize = 0;
        av_parser_parse2(parser_.get(), parserCtx_.get(), &out, &outSize, nullptr, 0,
                         AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (outSize > 0) queuePacket(out, outSize, ptsAtByte(chunkBytes_.back() - outSize));
    }
    return !queue_.empty();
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
        if (swr_alloc_set_opts2(&swr_, &stereo, AV_SAMPLE_FMT_S16, rate_, &f->ch_layout,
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
    const int got = swr_convert(swr_, &out, room,
                                const_cast<const std::uint8_t**>(f->extended_data), f->nb_samples);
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
                start_ =
                    pts == AV_NOPTS_VALUE
                        ? target_
                        : std::llround((double(pts) / streamRate_ + streamStart_ - shift_) * rate_);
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
            qCInfo(lcMedia, "sound: the decoder stops: %s", AvErrorText(r).c_str());
            failed_ = true;
            return false;
        }
        if (draining_) {
            ended_ = true;
            return false;
        }
        if (!fillQueue()) {
            avcodec_send_packet(c, nullptr);
            draining_ = true;
            continue;
        }
        const int s = avcodec_send_packet(c, queue_.front().get());
        if (s == AVERROR(EAGAIN)) continue;  // the decoder still holds output
        queue_.pop_front();
        if (s < 0 && s != AVERROR(EAGAIN)) {
            // A damaged packet is skipped; a stream of nothing else is given up.
            if (++badPackets_ > kMaxBadPackets) {
                qCInfo(lcMedia, "sound: %d packets in a row do not decode: %s", badPackets_,
                       AvErrorText(s).c_str());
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
                std::memset(out + std::size_t(done) * kChannels, 0,
                            std::size_t(n) * kChannels * kBytesPerSample);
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
                    std::size_t(n) * kChannels * kBytesPerSample);
        taken_ += std::size_t(n) * kChannels;
        done += n;
        target_ += n;
    }
    if (done == 0 && failed_) return -1;
    return done;
}

}  // namespace media
