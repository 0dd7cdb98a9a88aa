/*
 * Ties each FFmpeg object to a unique_ptr whose deleter calls the FFmpeg function that releases
 * that kind of object, so an early return frees whatever was already allocated.
 */
#pragma once
// Owning handles for FFmpeg objects.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace media {

// Suits contexts opened for reading, not ones allocated for output. The FFmpeg function nulls the
// pointer whose address it gets; here that is only the parameter, a copy of what the unique_ptr
// held.
struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsFreer {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct ParserCloser {
    void operator()(AVCodecParserContext* p) const { av_parser_close(p); }
};
struct ParametersFreer {
    void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};

using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFreer>;
using ParserPtr = std::unique_ptr<AVCodecParserContext, ParserCloser>;
using ParametersPtr = std::unique_ptr<AVCodecParameters, ParametersFreer>;

}  // namespace media
