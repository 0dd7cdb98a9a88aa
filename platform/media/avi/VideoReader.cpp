#include "platform/media/avi/VideoReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

extern "C" {
#include <libavcodec/codec_desc.h>
#include <libavutil/cpu.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
}

#include "platform/media/avi/KeyFrames.h"
#include "platform/media/picture/Dib.h"
#include "platform/media/picture/Log.h"

namespace media {

namespace {

// Packets one seek may send to the decoder: a long GOP is fine, an endless one is not.
constexpr std::int64_t kMaxPacketsPerSeek = 20000;
// Units before the target whose unreferenced pictures may be skipped leave this many units
// decoded in full before it: more than any reorder delay and frame-thread queue.
constexpr std::int64_t kSkipMargin = 24;
// Decoding threads at most. Frame threads buy speed up to about four (the device's decode-ahead
// of H.264 720p on five cores: 640 fps at one, 1880 at four, no more at five to eight), and
// each costs processor time of its own: 1.6 ms a frame at one, 2.0 at four, as much as ffmpeg
// spends with as many; past four that cost grows and the speed does not.
constexpr int kMaxDecodingThreads = 4;
// Pictures kept for turning back while a play goes forward: a step or two back from where it
// stops. More keep FFmpeg's buffers out of its pool, so each new picture lands in memory long
// out of the processor's caches (a fifth more processor time per frame at 64).
constexpr std::size_t kPlayingRecent = 4;
// Largest compressed frame we read.
constexpr std::uint32_t kMinPacketCap = 8u << 20;
// Largest picture we decode: 4096 x 4096 pixels, above 4K UHD. A header that claims more is
// refused, so a hostile file cannot make one frame cost more than about 200 MB (the decoded
// picture at up to 8 bytes a pixel and its 24-bit DIB); the DIB rules' own limit is 4 times that.
constexpr std::int64_t kMaxFramePixels = std::int64_t(4096) * 4096;
// The picture type an H.263 (or H.263+) picture header gives: 1 intra, 0 not, -1 unknown.
// FFmpeg's H.263 parser only finds where pictures end.
int H263Intra(const std::uint8_t* p, std::size_t size) {
    std::size_t bit = 0;
    const auto take = [&](int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++bit) {
            if (bit / 8 >= size) return ~0u;
            v = v << 1 | ((p[bit / 8] >> (7 - bit % 8)) & 1u);
        }
        return v;
    };
    // Picture start code (22 bits), temporal reference (8), then PTYPE.
    if (take(22) != 0x20) return -1;
    take(8);
    const std::uint32_t ptype = take(8);  // 1, 0, split screen, camera, freeze, format (3)
    if (ptype == ~0u || (ptype & 0xC0) != 0x80) return -1;
    const std::uint32_t format = ptype & 7;
    if (format == 0 || format == 6) return -1;
    if (format != 7) {
        const std::uint32_t inter = take(1);
        return inter == ~0u ? -1 : inter == 0;
    }
    // PLUSPTYPE: the update flag, the optional part when it is there, then the picture type.
    const std::uint32_t ufep = take(3);
    if (ufep == 1)
        take(18);
    else if (ufep != 0)
        return -1;
    const std::uint32_t type = take(3);
    if (type == ~0u) return -1;
    return type == 0 ? 1 : 0;  // 0 is I; 4 (EI) belongs to a scalable layer
}

PictureHeader ParseHeader(AVCodecParserContext* parser, AVCodecContext* ctx, const AVPacket* pkt) {
    // FFmpeg starts every parser with "intra" as the picture type, and some parsers (H.263's)
    // never set it: what a parser leaves untouched says nothing.
    parser->pict_type = AV_PICTURE_TYPE_NONE;
    parser->key_frame = -1;
    std::uint8_t* out = nullptr;
    int outSize = 0;
    av_parser_parse2(parser, ctx, &out, &outSize, pkt->data, pkt->size, AV_NOPTS_VALUE,
                     AV_NOPTS_VALUE, 0);
    return {parser->pict_type, parser->key_frame};
}

bool Fail(const std::string& path, const std::string& why) {
    return Refused(path, why);
}
std::nullptr_t Refuse(const std::string& path, const std::string& why) {
    Refused(path, why);
    return nullptr;
}

}  // namespace

VideoReader::~VideoReader() = default;

VideoReader::VideoReader(std::shared_ptr<const AviSource> source)
    : source_(std::move(source)), layout_(source_->layout()), fd_(source_->fd()) {}

std::unique_ptr<VideoReader> VideoReader::open(const std::string& path, int streamIndex) {
    if (streamIndex < 0) return Refuse(path, "no stream asked for");
    auto source = AviSource::open(path, nullptr, streamIndex);
    if (!source) return Refuse(path, "not an AVI file we can read (RIFF structure or headers)");
    return open(std::move(source));
}

std::unique_ptr<VideoReader> VideoReader::open(std::shared_ptr<const AviSource> source) {
    if (!source) return nullptr;
    const std::string& path = source->path();
    const int streamIndex = source->videoStream();
    if (streamIndex < 0 || std::size_t(streamIndex) >= source->layout().streams.size())
        return Refuse(path, "the file has no video stream");
    const AviStream& s = source->layout().streams[std::size_t(streamIndex)];
    if (s.header.fccType != kVideoStream) return Refuse(path, "the stream is not video");
    std::unique_ptr<VideoReader> r(new VideoReader(std::move(source)));
    r->index_ = streamIndex;
    if (!r->openDecoder(path)) return nullptr;

    // Units are the chunks that carry data; an empty chunk shows the unit before it.
    const auto& chunks = r->layout_.chunks;
    r->chunkUnit_.resize(chunks.size(), -1);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        if (chunks[i].size > 0) r->unitChunk_.push_back(std::int64_t(i));
        r->chunkUnit_[i] = std::int64_t(r->unitChunk_.size()) - 1;
    }
    if (!r->palette_.empty()) r->palettes_.load(r->palette_, r->layout_.paletteChanges, r->fd_);
    r->findKeyFrames();
    r->noPicture_.assign(r->unitChunk_.size(), false);
    // Some writers put junk in the format record's codec data while every key frame carries
    // its own parameter sets: decode as ffmpeg does, without the junk.
    if (r->params_->extradata_size > 0 && !r->unitChunk_.empty() && !r->decodesFirstKeyFrame()) {
        qCInfo(lcMedia,
               "%s: the first key frame does not decode with the codec data of the "
               "format record; trying without it",
               path.c_str());
        if (!r->openCodec(false) || !r->decodesFirstKeyFrame()) {
            if (!r->openCodec(true)) return Refuse(path, "the decoder does not open again");
        }
    }
    return r;
}

bool VideoReader::openDecoder(const std::string& path) {
    const AviStream& s = layout_.streams[std::size_t(index_)];
    // The 'strf' header bounds what FFmpeg will be asked to allocate.
    if (s.format.size() < 40)
        return Fail(path, "the format record is shorter than a bitmap header");
    const std::int64_t w = std::int32_t(base::Le32(s.format.data() + 4));
    const std::int64_t h = std::int32_t(base::Le32(s.format.data() + 8));
    const std::int64_t ah = h < 0 ? -h : h;
    if (w <= 0 || ah <= 0 || w > kMaxDimension || ah > kMaxDimension || w * ah > kMaxFramePixels)
        return Fail(path, "picture size " + std::to_string(w) + "x" + std::to_string(h) +
                              " is out of bounds");
    const unsigned bits = s.format[14] | s.format[15] << 8;
    if (bits <= 8 && bits > 0) {
        const std::uint32_t used = base::Le32(s.format.data() + 32);
        std::size_t entries = used ? used : (1u << bits);
        const std::size_t biSize = base::Le32(s.format.data());
        if (biSize >= 40 && biSize <= s.format.size()) {
            entries = std::min<std::size_t>({entries, 256, (s.format.size() - biSize) / 4});
            for (std::size_t i = 0; i < entries; ++i)
                palette_.push_back(0xFF000000u | base::Le32(s.format.data() + biSize + 4 * i));
        }
    }

    // Codec parameters from the source's one probe of the file.
    std::string why;
    const AVCodecParameters* par = source_->videoParameters(&why);
    if (!par) return Fail(path, why);
    width_ = par->width;
    height_ = par->height;
    if (width_ <= 0 || height_ <= 0 || width_ > kMaxDimension || height_ > kMaxDimension ||
        std::int64_t(width_) * height_ > kMaxFramePixels)
        return Fail(path, "the decoder's picture size is out of bounds");
    delay_ = std::max(0, par->video_delay);

    params_.reset(avcodec_parameters_alloc());
    if (!params_ || avcodec_parameters_copy(params_.get(), par) < 0)
        return Fail(path, "out of memory");
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!frame_ || !packet_) return Fail(path, "out of memory");
    return openCodec(true) || Fail(path, "no decoder opens for this codec");
}

namespace {
std::atomic<int> decodingThreads{0};
}  // namespace

void VideoReader::setDecodingThreads(int count) {
    decodingThreads.store(std::max(0, count));
}

bool VideoReader::openCodec(bool withExtradata) {
    codec_.reset();
    const AVCodec* decoder = avcodec_find_decoder(params_->codec_id);
    if (!decoder) return false;
    codec_.reset(avcodec_alloc_context3(decoder));
    if (!codec_ || avcodec_parameters_to_context(codec_.get(), params_.get()) < 0) return false;
    if (!withExtradata) {
        av_freep(&codec_->extradata);
        codec_->extradata_size = 0;
    }
    // Frame threads keep each picture tied to the packet that carried it, which is how
    // pictures are numbered; slice threads where a codec has no frame threads.
    // One thread per core this process may use (FFmpeg's count follows taskset and cgroup
    // limits, the standard library's does not), up to the measured bound.
    const int threads = decodingThreads.load();
    codec_->thread_count =
        threads > 0 ? threads : std::clamp(av_cpu_count(), 1, kMaxDecodingThreads);
    codec_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    codec_->max_pixels = kMaxFramePixels;
    if (avcodec_open2(codec_.get(), decoder, nullptr) < 0) return false;
    recent_.clear();
    // Codecs whose decoders skip exactly the pictures no other picture refers to.
    const AVCodecID id = params_->codec_id;
    canSkip_ = id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_HEVC || id == AV_CODEC_ID_MPEG4 ||
               id == AV_CODEC_ID_MPEG2VIDEO || id == AV_CODEC_ID_MPEG1VIDEO;
    skipBefore_ = -1;
    // Recent pictures are kept for turning back within about 48 MB (decoded 4:2:0 sizes).
    const std::int64_t pictureBytes =
        std::max<std::int64_t>(1, std::int64_t(width_) * height_ * 3 / 2);
    recentCap_ =
        std::size_t(std::clamp<std::int64_t>((std::int64_t(48) << 20) / pictureBytes, 4, 64));
    held_ = -1;
    lastNumber_ = -1;
    nextUnit_ = 0;
    draining_ = false;
    ended_ = false;
    needPalette_ = true;
    return true;
}

bool VideoReader::decodesFirstKeyFrame() {
    restart(0);
    std::int64_t number = -1;
    return pull(&number);
}

void VideoReader::findKeyFrames() {
    const std::size_t units = unitChunk_.size();
    unitKey_.assign(units, false);
    keyChecked_.assign(units, false);
    decoderKey_.assign(units, -1);
    if (units == 0) return;
    // An index's key flags come first: FFV1 counts as intra-only, yet its frames between key
    // frames carry on from the state of the frame before.
    const AVCodecDescriptor* desc = avcodec_descriptor_get(params_->codec_id);
    const bool intra = desc && (desc->props & AV_CODEC_PROP_INTRA_ONLY);
    if (intra) {
        for (std::size_t u = 0; u < units; ++u) {
            const std::int8_t key = layout_.chunks[std::size_t(unitChunk_[u])].key;
            unitKey_[u] = key != 0;
        }
        unitKey_[0] = true;
        return;
    }
    unitKey_[0] = true;  // decoding has to start somewhere
    // An index that calls every frame of an inter-frame codec a key frame says nothing.
    indexKeysAll_ = units > 1;
    for (std::size_t u = 0; u < units && indexKeysAll_; ++u)
        indexKeysAll_ = layout_.chunks[std::size_t(unitChunk_[u])].key == 1;
    for (std::size_t u = 0; u < units; ++u) {
        const AviChunk& c = layout_.chunks[std::size_t(unitChunk_[u])];
        if (c.key >= 0) {
            unitKey_[u] = unitKey_[u] || c.key == 1;
            continue;
        }
        // No index entry: the codec's own frames may say whether a decode can start there.
        if (const int own = ownKeyMark(std::int64_t(u)); own >= 0) {
            unitKey_[u] = unitKey_[u] || own == 1;
            keyChecked_[u] = true;
            continue;
        }
        // No index entry: ask the bitstream whether the picture is a key frame.
        if (!readsHeaders()) continue;
        PacketPtr pkt(av_packet_alloc());
        if (!pkt || !readUnit(std::int64_t(u), pkt.get())) continue;
        const PictureHeader h = headerOf(pkt.get());
        if (h.key == 1 || (h.key == -1 && h.type == AV_PICTURE_TYPE_I)) {
            unitKey_[u] = true;
            keyChecked_[u] = true;
        }
    }
}

bool VideoReader::isKeyFrame(std::int64_t n) const {
    if (n < 0 || n >= frameCount() || chunkUnit_[std::size_t(n)] < 0) return false;
    const std::int64_t u = chunkUnit_[std::size_t(n)];
    return unitKey_[std::size_t(u)] && unitChunk_[std::size_t(u)] == n;
}

bool VideoReader::readUnit(std::int64_t unit, AVPacket* pkt) {
    const AviChunk& c = layout_.chunks[std::size_t(unitChunk_[std::size_t(unit)])];
    const std::uint64_t cap =
        std::max<std::uint64_t>(kMinPacketCap, std::uint64_t(width_) * height_ * 4 + 4096);
    if (c.size == 0 || c.size > cap) return false;
    av_packet_unref(pkt);
    if (av_new_packet(pkt, int(c.size)) < 0) return false;
    if (!base::ReadAllAt(fd_, c.offset, pkt->data, c.size)) return false;
    pkt->dts = unit;
    pkt->pts = AV_NOPTS_VALUE;
    // The decoder hands the position on to the picture this packet carries (pkt_pos), which
    // tells whose key mark the picture's own answers.
    pkt->pos = unit;
    pkt->flags = unitKey_.empty() || unitKey_[std::size_t(unit)] ? AV_PKT_FLAG_KEY : 0;
    return true;
}

void VideoReader::restart(std::int64_t unit) {
    avcodec_flush_buffers(codec_.get());
    nextUnit_ = unit;
    trustFrom_ = unit;
    // A picture pushed out without a time by the drain follows on from here.
    lastNumber_ = unit - 1;
    draining_ = false;
    ended_ = false;
    needPalette_ = true;
    runFrom_ = unit;
    runLast_ = -1;
    runBefore_ = -1;
    runRefuted_ = false;
}

void VideoReader::judgeKey(std::int64_t carrier, bool first) {
    // Without the packet that carried it, the picture says nothing of a key mark.
    if (carrier < 0 || carrier >= std::int64_t(unitKey_.size())) return;
    const bool key = frame_->key_frame || frame_->pict_type == AV_PICTURE_TYPE_I;
    // A decode started at a key frame shows that frame's picture first. When another comes
    // first (the start decoded to nothing, as a partial update does in a fresh decoder), the
    // start is no key frame; the decode still holds from that picture on when the decoder
    // calls it one.
    if (first && carrier != runFrom_) refute(runFrom_, !key);
    const std::size_t u = std::size_t(carrier);
    if (decoderKey_[u] >= 0 || !unitKey_[u]) return;
    if (key)
        decoderKey_[u] = 1;
    else
        refute(carrier, carrier == runFrom_);
}

void VideoReader::refute(std::int64_t unit, bool spoilsRun) {
    // The stream's start is where decoding begins whatever its picture says.
    if (unit <= 0 || decoderKey_[std::size_t(unit)] == 1) return;
    if (unitKey_[std::size_t(unit)])
        qCDebug(lcMedia, "frame %lld: the index calls it a key frame, the decoder does not",
                static_cast<long long>(unitChunk_[std::size_t(unit)]));
    decoderKey_[std::size_t(unit)] = 0;
    unitKey_[std::size_t(unit)] = false;
    if (spoilsRun) runRefuted_ = true;
}

std::int64_t VideoReader::keyBeforeRefuted(std::int64_t key, std::int64_t* spent) {
    *spent += nextUnit_ - runFrom_;
    // A long walk back over key frames the decoder refutes (a hostile index, or a decoder
    // that finds no picture for long after each) goes to the stream's start instead, which
    // bounds a seek's cost by the frames before it, as a file without key frames has.
    return *spent > kMaxPacketsPerSeek ? 0 : keyUnitAtOrBefore(key);
}

bool VideoReader::pull(std::int64_t* number) {
    const std::int64_t units = std::int64_t(unitChunk_.size());
    for (std::int64_t sent = 0; sent <= kMaxPacketsPerSeek;) {
        if (cancelled_ && cancelled_()) {
            interrupted_ = true;
            return false;
        }
        const int r = avcodec_receive_frame(codec_.get(), frame_.get());
        held_ = -1;  // receiving empties the frame whatever the outcome
        if (r == 0) {
            const std::int64_t ts = frame_->best_effort_timestamp;
            // The last pictures of a stream with reordering carry no time: they follow on.
            *number = ts == AV_NOPTS_VALUE ? lastNumber_ + 1 : ts - delay_;
            lastNumber_ = *number;
            if (frame_->width <= 0 || frame_->height <= 0 || frame_->width > kMaxDimension ||
                frame_->height > kMaxDimension)
                return false;
            held_ = *number;
            const bool first = runLast_ < 0;
            runBefore_ = runLast_;
            runLast_ = *number;
            judgeKey(frame_->pkt_pos, first);
            // Pictures of a stretch with skipped ones may be numbered wrongly: kept only from
            // where no skipped unit lies within the margin before them. A decode from a
            // refuted key frame shows what the decoder held before it: never kept.
            if (*number >= trustFrom_ && !runRefuted_) remember(*number);
            return true;
        }
        if (r != AVERROR(EAGAIN)) {
            if (r == AVERROR_EOF) ended_ = true;
            return false;
        }
        if (nextUnit_ < units) {
            const std::int64_t unit = nextUnit_++;
            ++sent;
            // Far before the frame asked for, pictures nothing refers to need not be decoded.
            const bool skip = canSkip_ && unit < skipBefore_;
            codec_->skip_frame = skip ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
            if (skip) trustFrom_ = std::max(trustFrom_, unit + 1 + kSkipMargin);
            if (!readUnit(unit, packet_.get())) continue;  // a damaged chunk is skipped
            // The palette travels with the first packet after a start and with each change.
            const std::size_t version =
                palette_.empty() ? 0 : palettes_.versionAt(unitChunk_[std::size_t(unit)]);
            if (!palette_.empty() && (needPalette_ || version != sentPalette_)) {
                std::uint8_t* side =
                    av_packet_new_side_data(packet_.get(), AV_PKT_DATA_PALETTE, AVPALETTE_SIZE);
                if (side) std::memcpy(side, palettes_.palette(version).data(), AVPALETTE_SIZE);
                sentPalette_ = version;
            }
            needPalette_ = false;
            // A packet the decoder rejects is dropped, as a player would.
            avcodec_send_packet(codec_.get(), packet_.get());
            ++packetsSent_;
        } else if (!draining_) {
            draining_ = true;
            if (avcodec_send_packet(codec_.get(), nullptr) < 0) return false;
        } else {
            return false;
        }
    }
    return false;
}

std::int64_t VideoReader::keyUnitAtOrBefore(std::int64_t unit) {
    if (unit >= std::int64_t(unitKey_.size())) unit = std::int64_t(unitKey_.size()) - 1;
    for (std::int64_t u = unit; u > 0; --u) {
        if (!unitKey_[std::size_t(u)]) continue;
        // Some writers flag every frame of an index as a key frame; a decode started at a
        // predicted picture shows garbage, so the flag is checked where a decode would start.
        if (!keyChecked_[std::size_t(u)]) {
            keyChecked_[std::size_t(u)] = true;
            if (!headerAllowsKey(u)) {
                unitKey_[std::size_t(u)] = false;
                continue;
            }
        }
        return u;
    }
    return 0;
}

int VideoReader::ownKeyMark(std::int64_t unit) {
    if (StartsPicture(params_->codec_id, params_->bits_per_coded_sample, width_, height_, nullptr,
                      0) < 0)
        return -1;
    PacketPtr pkt(av_packet_alloc());
    if (!pkt || !readUnit(unit, pkt.get())) return 0;
    return StartsPicture(params_->codec_id, params_->bits_per_coded_sample, width_, height_,
                         pkt->data, std::size_t(pkt->size));
}

bool VideoReader::headerAllowsKey(std::int64_t unit) {
    const AVCodecDescriptor* desc = avcodec_descriptor_get(params_->codec_id);
    if (desc && (desc->props & AV_CODEC_PROP_INTRA_ONLY)) return true;
    if (const int own = ownKeyMark(unit); own >= 0) return own == 1;
    // Without a reader for the codec's headers, an index is believed unless it calls every
    // frame a key frame; then decodes start from the stream's start.
    if (!readsHeaders()) return !indexKeysAll_;
    PacketPtr pkt(av_packet_alloc());
    if (!pkt || !readUnit(unit, pkt.get())) return true;
    const PictureHeader h = headerOf(pkt.get());
    const bool predicted = h.type == AV_PICTURE_TYPE_P || h.type == AV_PICTURE_TYPE_B ||
                           h.type == AV_PICTURE_TYPE_S || h.type == AV_PICTURE_TYPE_SP ||
                           h.type == AV_PICTURE_TYPE_BI;
    return h.key == 1 || !predicted;
}

bool VideoReader::isH263() const {
    return params_->codec_id == AV_CODEC_ID_H263 || params_->codec_id == AV_CODEC_ID_H263P;
}

bool VideoReader::readsHeaders() {
    if (isH263()) return true;
    if (!keyParser_ && !keyParserTried_) {
        keyParserTried_ = true;
        // Primed with the first unit: it carries the sequence headers the others refer to.
        keyParser_.reset(av_parser_init(params_->codec_id));
        keyParserCtx_.reset(avcodec_alloc_context3(nullptr));
        PacketPtr first(av_packet_alloc());
        if (!keyParser_ || !keyParserCtx_ || !first ||
            avcodec_parameters_to_context(keyParserCtx_.get(), params_.get()) < 0 ||
            !readUnit(0, first.get())) {
            keyParser_.reset();
        } else {
            keyParser_->flags |= PARSER_FLAG_COMPLETE_FRAMES;
            ParseHeader(keyParser_.get(), keyParserCtx_.get(), first.get());
        }
    }
    return bool(keyParser_);
}

PictureHeader VideoReader::headerOf(const AVPacket* pkt) {
    if (isH263()) {
        const int intra = H263Intra(pkt->data, std::size_t(pkt->size));
        return {intra < 0 ? AV_PICTURE_TYPE_NONE
                : intra   ? AV_PICTURE_TYPE_I
                          : AV_PICTURE_TYPE_P,
                -1};
    }
    if (!readsHeaders()) return {AV_PICTURE_TYPE_NONE, -1};
    return ParseHeader(keyParser_.get(), keyParserCtx_.get(), pkt);
}

void VideoReader::remember(std::int64_t number) {
    const std::size_t cap = playing_ ? std::min(recentCap_, kPlayingRecent) : recentCap_;
    if (cap == 0) return;
    while (recent_.size() > cap) recent_.pop_front();
    FramePtr copy;
    if (recent_.size() >= cap) {
        copy = std::move(recent_.front().frame);  // reuse the oldest entry's frame
        recent_.pop_front();
        av_frame_unref(copy.get());
    } else {
        copy.reset(av_frame_alloc());
    }
    if (copy && av_frame_ref(copy.get(), frame_.get()) == 0)
        recent_.push_back(Recent{number, std::move(copy)});
}

std::int64_t VideoReader::shownFor(std::int64_t number) const {
    while (number >= 0 && number < std::int64_t(noPicture_.size()) &&
           noPicture_[std::size_t(number)])
        --number;
    if (number < 0 && delay_ > 0) return firstPicture_;
    return number;
}

bool VideoReader::hold(std::int64_t number) {
    if (held_ == number) return true;
    for (const Recent& r : recent_) {
        if (r.number != number) continue;
        av_frame_unref(frame_.get());
        if (av_frame_ref(frame_.get(), r.frame.get()) < 0) return false;
        held_ = number;
        return true;
    }
    return false;
}

VideoReader::Settled VideoReader::settleMissing(std::int64_t target, std::int64_t next,
                                                const AVFrame** out) {
    const std::int64_t units = std::int64_t(noPicture_.size());
    // The picture received before `next` (at the end: the last one) in this decode.
    const std::int64_t before = next >= 0 ? runBefore_ : runLast_;
    const std::int64_t end = next >= 0 ? std::min(next, units) : units;
    if (before >= 0 && before < target) {
        // Pictures are numbered in order once the first has come out; only skipping could
        // hide one, and nothing was skipped near pictures numbered from trustFrom_ on.
        if (before < trustFrom_) return Settled::Skipped;
        for (std::int64_t n = before + 1; n < end; ++n) noPicture_[std::size_t(n)] = true;
        if (!hold(before)) return Settled::Unknown;
        *out = frame_.get();
        return Settled::Shown;
    }
    if (before < 0 && runFrom_ == 0 && next > target) {
        // Decoded from the stream's start: nothing comes before its first picture.
        for (std::int64_t n = 0; n < end; ++n) noPicture_[std::size_t(n)] = true;
        firstPicture_ = next;
        *out = delay_ > 0 ? frame_.get() : nullptr;
        return Settled::Shown;
    }
    return Settled::Unknown;
}

const AVFrame* VideoReader::decodeUnit(std::int64_t target) {
    target = shownFor(target);
    if (target < 0) return nullptr;
    if (held_ == target) return frame_.get();
    interrupted_ = false;
    // A picture decoded a moment ago (a drag that turns back) needs no decode from its key frame.
    if (hold(target)) return frame_.get();
    // Going on from where the decoder stands decodes each frame once (a drain still holds the
    // stream's last pictures until it ends); starting again pays off only when the key frame to
    // start from lies beyond what was already sent.
    std::int64_t key = keyUnitAtOrBefore(target + delay_);
    const bool forward = lastNumber_ >= 0 && lastNumber_ < target && !ended_ && key <= nextUnit_ &&
                         target - lastNumber_ <= kMaxPacketsPerSeek;
    if (!forward) restart(key);
    skipBefore_ = target - kSkipMargin;
    std::int64_t refutedCost = 0;  // packets sent in decodes the decoder refuted
    for (int attempt = 0; attempt < 5;) {
        std::int64_t number = -1;
        bool overshot = false;
        while (pull(&number) && !runRefuted_) {
            if (number == target) return frame_.get();
            if (number > target) {
                overshot = true;
                break;
            }
        }
        if (interrupted_) return nullptr;
        // A start that gave no picture at all (a partial update in a fresh decoder, up to the
        // end) is no key frame either.
        if (runLast_ < 0) refute(runFrom_, true);
        // Past the frame with the start refuted on the way (its decode began at a later
        // picture): the same walk back.
        const bool refutedStart = runFrom_ > 0 && decoderKey_[std::size_t(runFrom_)] == 0;
        if (runRefuted_ || (overshot && refutedStart)) {
            // The decoder calls the picture it started from no key frame (a partial update
            // an index calls one): from the latest key frame left, at no cost of an attempt,
            // as each refutation takes a key frame away for good.
            key = keyBeforeRefuted(key, &refutedCost);
            restart(key);
            continue;
        }
        ++attempt;
        // No picture carries the number: a chunk that decodes to none (a drop frame, a "no
        // change" or not-coded chunk, one the decoder rejects) shows the picture before it.
        const bool ended = !overshot && draining_ && nextUnit_ >= std::int64_t(unitChunk_.size());
        const AVFrame* shown = nullptr;
        const Settled settled = overshot || ended
                                    ? settleMissing(target, overshot ? number : -1, &shown)
                                    : Settled::Unknown;
        if (settled == Settled::Shown) return shown;
        if (settled == Settled::Skipped) {
            // A long stretch without pictures (a recorder's not-coded chunks at the end)
            // cannot be told from skipped pictures: the same decode again, skipping none.
            skipBefore_ = -1;
            restart(key);
            continue;
        }
        // Overshot (an open GOP drops the pictures before its key frame) or failed: start
        // from the key frame before, and at the stream's start decode every picture.
        if (key == 0) {
            if (skipBefore_ < 0) return nullptr;
            skipBefore_ = -1;
        } else {
            key = keyUnitAtOrBefore(key - 1);
        }
        restart(key);
    }
    return nullptr;
}

const AVFrame* VideoReader::frame(std::int64_t n) {
    if (n < 0 || n >= frameCount()) return nullptr;
    const std::int64_t unit = chunkUnit_[std::size_t(n)];
    // Empty chunks before the first that carries data: the first picture where pictures
    // are reordered (a writer's placeholders for the delay), else none.
    if (unit < 0) return delay_ > 0 && !unitChunk_.empty() ? decodeUnit(0) : nullptr;
    return decodeUnit(unit);
}

const AVFrame* VideoReader::keyFrame(std::int64_t n, std::int64_t* shown) {
    if (n < 0 || n >= frameCount()) return nullptr;
    const std::int64_t unit = chunkUnit_[std::size_t(n)];
    if (unit < 0) return nullptr;
    std::int64_t key = keyUnitAtOrBefore(unit);
    skipBefore_ = -1;
    const AVFrame* f = nullptr;
    if (held_ == key) {
        f = frame_.get();
    } else {
        std::int64_t refutedCost = 0;
        for (;;) {
            restart(key);
            std::int64_t number = -1;
            const bool got = pull(&number);
            // Refuted by the decoder: the key frame before it.
            if (runRefuted_) {
                key = keyBeforeRefuted(key, &refutedCost);
                continue;
            }
            if (got && number <= unit && number >= 0) f = frame_.get();
            break;
        }
    }
    if (!f) {
        // The picture that came out is not at or before n: fall back to the exact frame.
        f = decodeUnit(unit);
        if (f) *shown = n;
        return f;
    }
    *shown = unitChunk_[std::size_t(held_)];
    return f;
}

}  // namespace media
