#include "platform/vfw/FrameConvert.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace vfw {

AVPixelFormat PixelFormatToAv(std::uint32_t f) {
    switch (f) {
        case V4L2_PIX_FMT_YUV420:
            return AV_PIX_FMT_YUV420P;
        case V4L2_PIX_FMT_YUV422P:
            return AV_PIX_FMT_YUV422P;
        case V4L2_PIX_FMT_YUYV:
            return AV_PIX_FMT_YUYV422;
        case V4L2_PIX_FMT_UYVY:
            return AV_PIX_FMT_UYVY422;
        case V4L2_PIX_FMT_NV12:
            return AV_PIX_FMT_NV12;
        case V4L2_PIX_FMT_NV21:
            return AV_PIX_FMT_NV21;
        case V4L2_PIX_FMT_RGB24:
            return AV_PIX_FMT_RGB24;
        case V4L2_PIX_FMT_BGR24:
            return AV_PIX_FMT_BGR24;
        case V4L2_PIX_FMT_GREY:
            return AV_PIX_FMT_GRAY8;
        default:
            return AV_PIX_FMT_NONE;
    }
}

bool IsJpeg(std::uint32_t f) {
    return f == V4L2_PIX_FMT_MJPEG || f == V4L2_PIX_FMT_JPEG;
}

bool CopyTight(std::uint32_t pixelFormat, int width, int height, int bytesPerLine,
               const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out) {
    if (IsJpeg(pixelFormat)) {
        out.assign(data, data + size);
        return size > 0;
    }
    const AVPixelFormat av = PixelFormatToAv(pixelFormat);
    const int need = av_image_get_buffer_size(av, width, height, 1);
    if (av == AV_PIX_FMT_NONE || need <= 0) return false;
    int tight[4] = {};
    if (av_image_fill_linesizes(tight, av, width) < 0) return false;
    out.reserve(std::size_t(need) + media::kPicturePadding);
    out.resize(std::size_t(need));
    if (bytesPerLine <= 0 || bytesPerLine == tight[0]) {
        if (size < std::size_t(need)) return false;
        std::memcpy(out.data(), data, std::size_t(need));
        return true;
    }
    if (bytesPerLine < tight[0]) return false;
    // Padded rows: each plane's stride grows in proportion to the first plane's.
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(av);
    std::uint8_t* dst[4] = {};
    int dstStrides[4] = {};
    av_image_fill_arrays(dst, dstStrides, out.data(), av, width, height, 1);
    std::size_t offset = 0;
    for (int p = 0; p < 4 && tight[p] > 0; ++p) {
        const int stride = int(std::int64_t(bytesPerLine) * tight[p] / tight[0]);
        const int rows = (p == 1 || p == 2) ? -((-height) >> desc->log2_chroma_h) : height;
        if (offset + std::size_t(stride) * std::size_t(rows) > size) return false;
        av_image_copy_plane(dst[p], dstStrides[p], data + offset, stride, tight[p], rows);
        offset += std::size_t(stride) * std::size_t(rows);
    }
    return true;
}

CameraConverter::CameraConverter() = default;
CameraConverter::~CameraConverter() = default;

bool CameraConverter::toPicture(const Frame& frame, media::PictureRef* picture, int lowres) {
    if (IsJpeg(frame.pixelFormat)) {
        lowres = std::clamp(lowres, 0, 3);
        auto& decoder = decoders_[lowres];
        if (!decoder) decoder = media::MjpegDecoder::create(lowres);
        const AVFrame* f =
            decoder ? decoder->decode(frame.data.data(), frame.data.size()) : nullptr;
        if (!f) return false;
        *picture = media::PictureOf(f);
        return true;
    }
    // Converting reads a little past the data: a frame without that room (not made by
    // CopyTight) is converted from a copy that has it.
    const std::vector<std::uint8_t>* data = &frame.data;
    if (frame.data.capacity() - frame.data.size() < media::kPicturePadding) {
        padded_.reserve(frame.data.size() + media::kPicturePadding);
        padded_.assign(frame.data.begin(), frame.data.end());
        data = &padded_;
    }
    return media::DescribePacked(PixelFormatToAv(frame.pixelFormat), frame.width, frame.height,
                                 data->data(), data->size(), picture);
}

bool CameraConverter::toDib(const Frame& frame, std::vector<std::uint8_t>* dib) {
    media::PictureRef in;
    return toPicture(frame, &in) && converter_.toDib(in, in.width, in.height, dib, false);
}

bool CameraConverter::copyHere(media::PictureRef* in) {
    const int need = av_image_get_buffer_size(in->format, in->width, in->height, 1);
    if (need <= 0) return false;
    here_.resize(std::size_t(need) + media::kPicturePadding);
    std::uint8_t* planes[4] = {};
    int strides[4] = {};
    if (av_image_fill_arrays(planes, strides, here_.data(), in->format, in->width, in->height, 1) <
        0)
        return false;
    av_image_copy(planes, strides, in->planes, in->strides, in->format, in->width, in->height);
    for (int i = 0; i < 4; ++i) in->planes[i] = planes[i], in->strides[i] = strides[i];
    return true;
}

QImage CameraConverter::toImage(const Frame& frame, QSize size) {
    QImage image;
    return toImage(frame, size, &image) ? image : QImage();
}

bool CameraConverter::toImage(const Frame& frame, QSize size, QImage* image) {
    // A JPEG shown smaller is decoded smaller: most of its cost is the full-size decode.
    int lowres = 0;
    if (IsJpeg(frame.pixelFormat) && !size.isEmpty())
        while (lowres < 3 && (frame.width >> (lowres + 1)) >= size.width() &&
               (frame.height >> (lowres + 1)) >= size.height())
            ++lowres;
    media::PictureRef in;
    if (!toPicture(frame, &in, lowres) || in.width <= 0 || in.height <= 0) return false;
    if (size.isEmpty()) {
        size = QSize(in.width, in.height);
    } else if (size.width() < in.width || size.height() < in.height) {
        // Shown smaller (the preview): every k-th row is enough, and a filter that does not
        // widen with the ratio. A full-size bilinear reduction of a 1920 x 1080 frame costs
        // several times the rest of the capture.
        const int step = std::max(1, in.height / size.height());
        for (int i = 0; i < 4; ++i) in.strides[i] *= step;
        in.height = in.height / step & ~1;
        // A raw frame was written on the capture thread, so its rows sit in another core's
        // cache. swscale's AVX2 scaler reads the source with gathers, which fetch such memory
        // slowly (a 640 x 480 preview frame cost 0.3 ms where the same frame cached costs
        // 0.08); a straight copy of the rows it reads brings them here for a fraction of that.
        if (!IsJpeg(frame.pixelFormat) && !copyHere(&in)) return false;
    }
    // The layout the screen takes without another conversion when it is painted.
    QImage fresh;
    QImage* out = image;
    if (image->size() != size || image->format() != QImage::Format_RGB32 || !image->isDetached()) {
        fresh = QImage(size, QImage::Format_RGB32);
        if (fresh.isNull()) return false;
        out = &fresh;
    }
    std::uint8_t* dst[4] = {out->bits(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {int(out->bytesPerLine()), 0, 0, 0};
    if (!converter_.convert(in, AV_PIX_FMT_BGRA, size.width(), size.height(), dst, dstStride,
                            media::FrameConverter::Quality::Display))
        return false;
    if (out == &fresh) *image = std::move(fresh);
    return true;
}

}  // namespace vfw
