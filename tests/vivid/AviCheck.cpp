/*
 * Measures an AVI file in two independent ways: by walking its RIFF chunks by hand, and by
 * demuxing and decoding the video stream with FFmpeg. ReadAvi runs the header walk, the index
 * search and the decoding in turn and gathers the results in one AviFacts, so header values can be
 * compared with the packets and pictures found. The log callback and its counter are process-wide,
 * so two ReadAvi calls must not overlap. RowShift compares two of the rows that ReadAvi collects.
 */
#include "tests/vivid/AviCheck.h"

#include "platform/media/picture/Ffmpeg.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>

namespace avicheck {
namespace {

using media::CodecFreer;
using media::FormatCloser;
using media::FrameFreer;
using media::PacketFreer;
using media::SwsFreer;

// Error lines that FFmpeg logs while a file is decoded: a damaged JPEG decodes "successfully"
// and only says so in the log.
std::atomic<int> loggedErrors{0};  // written by FFmpeg's log callback, read by ReadAvi

void CountErrors(void* avcl, int level, const char* fmt, va_list args) {
    if (level > AV_LOG_ERROR) return;
    ++loggedErrors;
    av_log_default_callback(avcl, level, fmt, args);
}

// Reads four bytes, lowest first: hex 10 27 00 00 gives 0x2710, or 10000. A read that would run
// past the buffer gives 0. The casts through uint8_t keep a char of 0x80 or more from being
// sign-extended into the higher bytes.
std::uint32_t Le32(const std::vector<char>& b, std::size_t at) {
    if (at + 4 > b.size()) return 0;
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 16 |
           std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}

// 'avih' and the first video 'strh', found in the header list at the start of the file.
void ReadHeaders(const std::string& path, AviFacts& f) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> b(64 * 1024);
    in.read(b.data(), std::streamsize(b.size()));
    b.resize(std::size_t(in.gcount()));
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
        std::memcmp(b.data() + 8, "AVI ", 4) != 0)
        return;
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::uint32_t size = Le32(b, at + 4);
        // Only the LIST id, size and list type are skipped, so the walk descends into nested lists
        // and meets their chunks in one flat loop.
        if (std::memcmp(b.data() + at, "LIST", 4) == 0) {
            at += 12;  // into the list
            continue;
        }
        if (std::memcmp(b.data() + at, "avih", 4) == 0) {
            f.microSecPerFrame = Le32(b, at + 8);
            f.totalFrames = Le32(b, at + 8 + 16);
        } else if (std::memcmp(b.data() + at, "strh", 4) == 0 && f.rate == 0 &&
                   std::memcmp(b.data() + at + 8, "vids", 4) == 0) {
            // The chunk body starts after the 8 bytes of id and size; scale, rate and length sit
            // at offsets 20, 24 and 32 in it. The test for rate 0 above keeps the first video
            // stream that gave a rate.
            f.scale = Le32(b, at + 8 + 20);
            f.rate = Le32(b, at + 8 + 24);
            f.length = Le32(b, at + 8 + 32);
        } else if (std::memcmp(b.data() + at, "movi", 4) == 0) {
            break;
        }
        at += 8 + size + (size & 1);
    }
}

// Whether the RIFF list holds an 'idx1' chunk after 'movi'.
bool HasIndex(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[8];
    std::streamoff at = 12;
    for (;;) {
        in.seekg(at);
        if (!in.read(head, 8)) return false;
        if (std::memcmp(head, "idx1", 4) == 0) return true;
        const std::vector<char> b(head, head + 8);
        const std::uint32_t size = Le32(b, 4);
        // Chunk data is padded to an even length that the size field does not count: size 5 moves
        // on by 8 + 5 + 1 = 14 bytes. Lists are stepped over whole here, so idx1 is looked for
        // beside them, not inside.
        at += 8 + std::streamoff(size) + (size & 1);
    }
}

}  // namespace

AviFacts ReadAvi(const std::string& path, bool keepChunks) {
    AviFacts f;
    ReadHeaders(path, f);
    f.hasIndex = HasIndex(path);
    av_log_set_callback(CountErrors);
    loggedErrors = 0;

    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) {
        f.error = "cannot open";
        return f;
    }
    std::unique_ptr<AVFormatContext, FormatCloser> fmt(raw);
    if (avformat_find_stream_info(fmt.get(), nullptr) < 0) {
        f.error = "no stream info";
        return f;
    }
    const int v = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (v < 0) {
        f.error = "no video stream";
        return f;
    }
    AVStream* st = fmt->streams[v];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) {
        f.error = "no decoder";
        return f;
    }
    f.codec = codec->name;
    std::unique_ptr<AVCodecContext, CodecFreer> dec(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(dec.get(), st->codecpar);
    dec->err_recognition = AV_EF_EXPLODE;
    dec->thread_count = 1;
    if (avcodec_open2(dec.get(), codec, nullptr) < 0) {
        f.error = "cannot open decoder";
        return f;
    }
    f.opened = true;
    f.width = st->codecpar->width;
    f.height = st->codecpar->height;

    std::unique_ptr<AVPacket, PacketFreer> pkt(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> pic(av_frame_alloc());
    std::unique_ptr<AVFrame, FrameFreer> gray(av_frame_alloc());
    std::unique_ptr<SwsContext, SwsFreer> sws;
    // Empties the decoder of finished pictures. EAGAIN means it wants another packet and EOF that
    // it is drained; both are normal ends. Another failure is counted and ends only this round.
    auto take = [&]() {
        for (;;) {
            const int r = avcodec_receive_frame(dec.get(), pic.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
            if (r < 0) {
                ++f.decodeErrors;
                return;
            }
            ++f.decoded;
            // sws_getCachedContext may free the context it is given and return a new one, so
            // ownership is released to it first and the result taken back.
            sws.reset(sws_getCachedContext(sws.release(), pic->width, pic->height,
                                           AVPixelFormat(pic->format), pic->width, pic->height,
                                           AV_PIX_FMT_GRAY8, SWS_POINT, nullptr, nullptr, nullptr));
            // Unref clears the format and size along with the buffer, so they are set again before
            // av_frame_get_buffer needs them.
            av_frame_unref(gray.get());
            gray->format = AV_PIX_FMT_GRAY8;
            gray->width = pic->width;
            gray->height = pic->height;
            if (!sws || av_frame_get_buffer(gray.get(), 0) < 0) {
                ++f.decodeErrors;
                continue;
            }
            sws_scale(sws.get(), pic->data, pic->linesize, 0, pic->height, gray->data,
                      gray->linesize);
            const std::uint8_t* row =
                gray->data[0] + std::ptrdiff_t(pic->height * 6 / 10) * gray->linesize[0];
            f.rows.emplace_back(row, row + pic->width);
        }
    };
    while (av_read_frame(fmt.get(), pkt.get()) >= 0) {
        if (pkt->stream_index == v) {
            ++f.packets;
            if (keepChunks) f.chunks.emplace_back(pkt->data, pkt->data + pkt->size);
            if (avcodec_send_packet(dec.get(), pkt.get()) < 0) ++f.decodeErrors;
            take();
        }
        av_packet_unref(pkt.get());
    }
    // A null packet switches the decoder to draining, so pictures it still holds come out in the
    // last take().
    avcodec_send_packet(dec.get(), nullptr);
    take();
    // One bad packet can count twice, as a failed call and as a logged line, so the total is not a
    // number of damaged pictures.
    f.decodeErrors += loggedErrors.exchange(0);
    av_log_set_callback(av_log_default_callback);
    return f;
}

Shift RowShift(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    Shift best{0, std::numeric_limits<double>::max()};
    const int w = int(a.size());
    if (w == 0 || b.size() != a.size()) return best;
    for (int s = -w / 2 + 1; s <= w / 2; ++s) {
        long sum = 0;
        // The double modulo below wraps a negative index: with w = 8, x = 0 and s = 3, -3 becomes
        // 5.
        for (int x = 0; x < w; ++x)
            sum += std::abs(int(b[std::size_t(x)]) - int(a[std::size_t(((x - s) % w + w) % w)]));
        const double mean = double(sum) / w;
        // Strictly less, so the smallest shift wins a tie: two equal, flat rows of width 8 give -3
        // with residual 0, not shift 0.
        if (mean < best.residual) best = {s, mean};
    }
    return best;
}

}  // namespace avicheck
