/*
 * Wraps FFmpeg's MJPEG codec and swscale to compress, decompress or convert one picture at a time.
 * Raw bytes become a PictureRef in DescribePacked, which Encode and ConvertPicture read without
 * owning the pixels. Both take their swscale context from CachedConverter, which leaves it in an
 * SwsPtr kept between calls. Encoder and decoder each reuse one frame and one packet, so a result
 * lasts only until the next call on the same object, and one object cannot serve two threads at
 * once.
 */
#include "platform/media/Mjpeg.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace media {

// Copies no pixels: the planes in `out` point into `data`, which has to outlive them. A 640x480
// YUV420P picture needs 460800 bytes and gets strides 640, 320, 320 and 0. On false `out` is left
// as it was.
bool DescribePacked(AVPixelFormat format, int width, int height, const std::uint8_t* data,
                    std::size_t size, PictureRef* out) {
    const int need = av_image_get_buffer_size(format, width, height, 1);
    if (need <= 0 || std::size_t(need) > size) return false;
    std::uint8_t* planes[4] = {};
    int strides[4] = {};
    if (av_image_fill_arrays(planes, strides, data, format, width, height, 1) < 0) return false;
    out->format = format;
    out->width = width;
    out->height = height;
    for (int i = 0; i < 4; ++i) out->planes[i] = planes[i], out->strides[i] = strides[i];
    return true;
}

namespace {

// Swaps a JPEG-range format for the plain one with the same memory layout and reports the lost
// range through `fullRange`, as the format alone no longer tells it.
AVPixelFormat PlainTwin(AVPixelFormat f, bool* fullRange) {
    *fullRange = true;
    switch (f) {
    case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: return AV_PIX_FMT_YUV411P;
    default: *fullRange = false; return f;
    }
}

}  // namespace

SwsContext* CachedConverter(SwsPtr& cached, AVPixelFormat in, AVPixelFormat out, int width, int height,
                            int outWidth, int outHeight, int flags) {
    bool inFull = false, outFull = false;
    const AVPixelFormat plainIn = PlainTwin(in, &inFull), plainOut = PlainTwin(out, &outFull);
    // One missing dimension is enough to drop both, so the picture is then not scaled at all.
    if (outWidth <= 0 || outHeight <= 0) outWidth = width, outHeight = height;
    // sws_getCachedContext either returns the old context or frees it and makes another. Hence
    // release() before and reset() after: `cached` would otherwise free a context that is already
    // gone. The caller gets a borrowed pointer.
    SwsContext* s = sws_getCachedContext(cached.release(), width, height, plainIn, outWidth, outHeight,
                                         plainOut, flags, nullptr, nullptr, nullptr);
    cached.reset(s);
    if (!s) return nullptr;
    int* invTable = nullptr;
    int* table = nullptr;
    int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
    if (sws_getColorspaceDetails(s, &invTable, &srcRange, &table, &dstRange, &brightness, &contrast,
                                 &saturation) >= 0) {
        // RGB is always full range; YUV is limited unless it came as a JPEG format.
        const AVPixFmtDescriptor* di = av_pix_fmt_desc_get(plainIn);
        const AVPixFmtDescriptor* dout = av_pix_fmt_desc_get(plainOut);
        // From YUV420P to YUVJ420P this gives src 0 and dst 1, so luma 16 to 235 is stretched to 0
        // to 255. With YUVJ420P on both sides it is 1 and 1, and the levels stay.
        const int src = (di->flags & AV_PIX_FMT_FLAG_RGB) ? 1 : inFull ? 1 : 0;
        const int dst = (dout->flags & AV_PIX_FMT_FLAG_RGB) ? 1 : outFull ? 1 : 0;
        sws_setColorspaceDetails(s, invTable, src, table, dst, brightness, contrast, saturation);
    }
    return s;
}

bool ConvertPicture(const PictureRef& in, AVPixelFormat format, FramePtr& out, SwsPtr& sws) {
    if (in.width <= 0 || in.height <= 0) return false;
    // A frame that already fits is reused; otherwise the old one is freed here, along with any
    // pointer into it.
    if (!out || out->width != in.width || out->height != in.height || out->format != format) {
        out.reset(av_frame_alloc());
        if (!out) return false;
        out->format = format;
        out->width = in.width;
        out->height = in.height;
        if (av_frame_get_buffer(out.get(), 0) < 0) return false;
    }
    SwsContext* s = CachedConverter(sws, in.format, format, in.width, in.height);
    if (!s) return false;
    // If someone else still holds a reference to the buffer, this moves `out` to a buffer of its
    // own, so their picture is not overwritten.
    if (av_frame_make_writable(out.get()) < 0) return false;
    return sws_scale(s, in.planes, in.strides, 0, in.height, out->data, out->linesize) == in.height;
}

std::unique_ptr<MjpegEncoder> MjpegEncoder::Create(int width, int height, int qscale) {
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
    c->time_base = AVRational{1, 15};
    // Asks for a fixed quantiser instead of a bit rate. Quality is counted in lambda units, 118 to
    // a step, so qscale 4 becomes 472.
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = qscale * FF_QP2LAMBDA;
    // Encode expects the packet right after sending its frame; several threads could hold it back.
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

// The result refers to out_, which the next call overwrites. It is cleared first, so each early
// return hands back an empty vector. A picture of another size is refused, not scaled.
const std::vector<std::uint8_t>& MjpegEncoder::Encode(const PictureRef& picture) {
    out_.clear();
    AVCodecContext* c = context_.get();
    if (picture.width != c->width || picture.height != c->height) return out_;
    // The codec may still hold a reference to the frame sent last time.
    if (av_frame_make_writable(frame_.get()) < 0) return out_;
    // Only this format already has the encoder's layout and range. Plain YUV420P has the same
    // layout but goes through the converter for its range.
    if (picture.format == AV_PIX_FMT_YUVJ420P) {
        av_image_copy(frame_->data, frame_->linesize, const_cast<const std::uint8_t**>(picture.planes),
                      picture.strides, AV_PIX_FMT_YUVJ420P, picture.width, picture.height);
    } else {
        SwsContext* s = CachedConverter(sws_, picture.format, AV_PIX_FMT_YUVJ420P, c->width, c->height);
        if (!s) return out_;
        if (sws_scale(s, picture.planes, picture.strides, 0, picture.height, frame_->data,
                      frame_->linesize) != picture.height)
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

std::unique_ptr<MjpegDecoder> MjpegDecoder::Create(int lowres) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    if (!codec) return nullptr;
    std::unique_ptr<MjpegDecoder> d(new MjpegDecoder);
    d->context_.reset(avcodec_alloc_context3(codec));
    d->frame_.reset(av_frame_alloc());
    d->packet_.reset(av_packet_alloc());
    if (!d->context_ || !d->frame_ || !d->packet_) return nullptr;
    d->context_->thread_count = 1;
    // At 2, a 1280x720 JPEG comes out as a 320x180 frame.
    d->context_->lowres = lowres;
    if (avcodec_open2(d->context_.get(), codec, nullptr) < 0) return nullptr;
    return d;
}

MjpegDecoder::~MjpegDecoder() = default;

const AVFrame* MjpegDecoder::Decode(const std::uint8_t* data, std::size_t size) {
    // The upper bound is the largest int, the type of the packet's size.
    if (!data || size == 0 || size > 0x7fffffff) return nullptr;
    // The decoder may read past the end: give it a padded copy.
    std::vector<std::uint8_t> padded(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::copy(data, data + size, padded.begin());
    packet_->data = padded.data();
    packet_->size = int(size);
    const int sent = avcodec_send_packet(context_.get(), packet_.get());
    // The packet only borrowed `padded`, which dies on return. It has no reference-counted buffer,
    // so the codec made its own copy while sending.
    packet_->data = nullptr;
    packet_->size = 0;
    if (sent < 0) return nullptr;
    av_frame_unref(frame_.get());
    if (avcodec_receive_frame(context_.get(), frame_.get()) < 0) return nullptr;
    // Each call returns this same frame object, so an earlier pointer now shows the new picture.
    return frame_.get();
}

}  // namespace media
