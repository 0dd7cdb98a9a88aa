/*
 * Compresses single pictures to JPEG and decodes single JPEGs through FFmpeg's MJPEG codec, one
 * picture per call. Both create functions allocate the context, frame and packet, set the options,
 * then open the codec, and give null if a step fails, so an object in hand is ready for use. The
 * encoder fills one reused full-range 4:2:0 frame and sends it; the decoder sends a padded copy of
 * the bytes. Results live in members that later calls overwrite, so callers must not share an
 * object between threads without a lock.
 */
#include "platform/media/picture/Mjpeg.h"

#include "platform/media/picture/Log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace media {

std::unique_ptr<MjpegEncoder> MjpegEncoder::create(int width, int height, int qscale) {
    RouteFfmpegLog();
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!codec || width <= 0 || height <= 0) return nullptr;
    std::unique_ptr<MjpegEncoder> e(new MjpegEncoder);
    e->context_.reset(avcodec_alloc_context3(codec));
    e->frame_.reset(av_frame_alloc());
    e->packet_.reset(av_packet_alloc());
    if (!e->context_ || !e->frame_ || !e->packet_) return nullptr;
    AVCodecContext* c = e->context_.get();
    c->width = width;
    c->height = height;
    c->pix_fmt = AV_PIX_FMT_YUVJ420P;
    c->color_range = AVCOL_RANGE_JPEG;
    // FFmpeg will not open a video encoder without a time base; the frames sent here carry no
    // timestamps.
    c->time_base = AVRational{1, 15};
    c->flags |= AV_CODEC_FLAG_QSCALE;
    // FFmpeg counts quality in lambda units, 118 to a qscale step: qscale 4 gives 472.
    c->global_quality = qscale * FF_QP2LAMBDA;
    // Frame threads would hold pictures back, and encode expects the packet right after the one
    // frame it sends.
    c->thread_count = 1;
    if (avcodec_open2(c, codec, nullptr) < 0) return nullptr;
    e->qscale_ = qscale;
    e->frame_->format = AV_PIX_FMT_YUVJ420P;
    e->frame_->width = width;
    e->frame_->height = height;
    if (av_frame_get_buffer(e->frame_.get(), 0) < 0) return nullptr;
    return e;
}

MjpegEncoder::~MjpegEncoder() = default;

const std::vector<std::uint8_t>& MjpegEncoder::encode(const PictureRef& picture) {
    // Cleared first, so every early return below hands back an empty vector, not the previous
    // picture.
    out_.clear();
    AVCodecContext* c = context_.get();
    if (picture.width != c->width || picture.height != c->height) return out_;
    // The encoder may still hold a reference to the last picture's buffer; this gives the frame a
    // buffer of its own before it is overwritten.
    if (av_frame_make_writable(frame_.get()) < 0) return out_;
    if (picture.format == AV_PIX_FMT_YUVJ420P) {
        av_image_copy(frame_->data, frame_->linesize,
                      const_cast<const std::uint8_t**>(picture.planes), picture.strides,
                      AV_PIX_FMT_YUVJ420P, picture.width, picture.height);
    } else if (!converter_.convert(picture, AV_PIX_FMT_YUVJ420P, c->width, c->height, frame_->data,
                                   frame_->linesize, FrameConverter::Quality::Stored)) {
        return out_;
    }
    frame_->quality = qscale_ * FF_QP2LAMBDA;
    frame_->pict_type = AV_PICTURE_TYPE_I;
    if (avcodec_send_frame(c, frame_.get()) < 0) return out_;
    if (avcodec_receive_packet(c, packet_.get()) < 0) return out_;
    out_.assign(packet_->data, packet_->data + packet_->size);
    av_packet_unref(packet_.get());
    return out_;
}

std::unique_ptr<MjpegDecoder> MjpegDecoder::create(int lowres) {
    RouteFfmpegLog();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    if (!codec) return nullptr;
    std::unique_ptr<MjpegDecoder> d(new MjpegDecoder);
    d->context_.reset(avcodec_alloc_context3(codec));
    d->frame_.reset(av_frame_alloc());
    d->packet_.reset(av_packet_alloc());
    if (!d->context_ || !d->frame_ || !d->packet_) return nullptr;
    d->context_->thread_count = 1;
    d->context_->lowres = lowres;
    // A camera's JPEG header may claim any size: no larger than the largest picture the AVI
    // reader decodes, so a hostile frame cannot make the decoder allocate gigabytes.
    d->context_->max_pixels = std::int64_t(4096) * 4096;
    if (avcodec_open2(d->context_.get(), codec, nullptr) < 0) return nullptr;
    return d;
}

MjpegDecoder::~MjpegDecoder() = default;

const AVFrame* MjpegDecoder::decode(const std::uint8_t* data, std::size_t size) {
    // The packet's size is an int, hence the upper limit.
    if (!data || size == 0 || size > 0x7fffffff) return nullptr;
    // The decoder may read past the end: give it a padded copy.
    std::vector<std::uint8_t> padded(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::copy(data, data + size, padded.begin());
    packet_->data = padded.data();
    packet_->size = int(size);
    const int sent = avcodec_send_packet(context_.get(), packet_.get());
    // The packet only borrowed the local copy, which dies on return; cleared here, it keeps no
    // dangling pointer on any path.
    packet_->data = nullptr;
    packet_->size = 0;
    if (sent < 0) return nullptr;
    av_frame_unref(frame_.get());
    if (avcodec_receive_frame(context_.get(), frame_.get()) < 0) return nullptr;
    // A JPEG picture is full-range BT.601 unless it says otherwise (the decoder leaves the
    // matrix unspecified for most of them).
    if (frame_->color_range == AVCOL_RANGE_UNSPECIFIED) frame_->color_range = AVCOL_RANGE_JPEG;
    return frame_.get();
}

}  // namespace media
