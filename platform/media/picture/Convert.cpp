#include "platform/media/picture/Convert.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/media/picture/Dib.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace media {

PictureRef PictureOf(const AVFrame* f) {
    PictureRef p;
    if (!f) return p;
    p.format = AVPixelFormat(f->format);
    p.width = f->width;
    p.height = f->height;
    for (int i = 0; i < 4; ++i) p.planes[i] = f->data[i], p.strides[i] = f->linesize[i];
    p.colorspace = f->colorspace;
    p.range = f->color_range;
    return p;
}

bool DescribePacked(AVPixelFormat format, int width, int height, const std::uint8_t* data,
                    std::size_t size, PictureRef* out) {
    const int need = av_image_get_buffer_size(format, width, height, 1);
    if (need <= 0 || std::size_t(need) > size) return false;
    std::uint8_t* planes[4] = {};
    int strides[4] = {};
    if (av_image_fill_arrays(planes, strides, data, format, width, height, 1) < 0) return false;
    *out = PictureRef{};
    out->format = format;
    out->width = width;
    out->height = height;
    for (int i = 0; i < 4; ++i) out->planes[i] = planes[i], out->strides[i] = strides[i];
    return true;
}

namespace {

// swscale wants the "J" formats under their plain names, with the range said separately.
AVPixelFormat PlainTwin(AVPixelFormat f, bool* full) {
    *full = true;
    switch (f) {
        case AV_PIX_FMT_YUVJ420P:
            return AV_PIX_FMT_YUV420P;
        case AV_PIX_FMT_YUVJ422P:
            return AV_PIX_FMT_YUV422P;
        case AV_PIX_FMT_YUVJ444P:
            return AV_PIX_FMT_YUV444P;
        case AV_PIX_FMT_YUVJ440P:
            return AV_PIX_FMT_YUV440P;
        case AV_PIX_FMT_YUVJ411P:
            return AV_PIX_FMT_YUV411P;
        default:
            *full = false;
            return f;
    }
}

bool IsRgb(AVPixelFormat f) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f);
    return d && (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL));
}

int BytesPerPixel(AVPixelFormat f) {
    return f == AV_PIX_FMT_BGR24 || f == AV_PIX_FMT_RGB24 ? 3 : f == AV_PIX_FMT_PAL8 ? 1 : 4;
}

// The swscale matrix of a frame's colour space: BT.601 unless it says otherwise.
int SwsSpace(AVColorSpace space) {
    switch (space) {
        case AVCOL_SPC_BT709:
            return SWS_CS_ITU709;
        case AVCOL_SPC_FCC:
            return SWS_CS_FCC;
        case AVCOL_SPC_SMPTE240M:
            return SWS_CS_SMPTE240M;
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL:
            return SWS_CS_BT2020;
        default:
            return SWS_CS_ITU601;
    }
}

}  // namespace

FrameConverter::FrameConverter() = default;
FrameConverter::~FrameConverter() = default;

bool FrameConverter::convert(const PictureRef& in, AVPixelFormat to, int width, int height,
                             std::uint8_t* const planes[4], const int strides[4], Quality quality) {
    if (in.width <= 0 || in.height <= 0 || width <= 0 || height <= 0 || !in.planes[0]) return false;
    if (in.format == to && in.width == width && in.height == height &&
        (to == AV_PIX_FMT_BGR24 || to == AV_PIX_FMT_RGB24 || to == AV_PIX_FMT_RGB32 ||
         to == AV_PIX_FMT_PAL8)) {
        const std::size_t row = std::size_t(width) * BytesPerPixel(to);
        for (int y = 0; y < height; ++y)
            std::memcpy(planes[0] + std::ptrdiff_t(y) * strides[0],
                        in.planes[0] + std::ptrdiff_t(y) * in.strides[0], row);
        return true;
    }
    bool inJ = false, outJ = false;
    const AVPixelFormat src = PlainTwin(in.format, &inJ);
    const AVPixelFormat dst = PlainTwin(to, &outJ);
    int flags = quality == Quality::Stored ? SWS_BICUBIC : SWS_FAST_BILINEAR;
    // swscale turns full horizontal chroma on by itself for RGB output of an odd width, and of
    // chroma that is not subsampled unless the filter is the fast one; it then no longer knows
    // its own context when asked again: the next frame got a new one, maybe at the old address,
    // without the range set below (a full-range MJPEG 869 pixels wide played too bright).
    const AVPixFmtDescriptor* srcDesc = av_pix_fmt_desc_get(src);
    const bool wholeChroma = srcDesc && srcDesc->log2_chroma_w == 0 && srcDesc->log2_chroma_h == 0;
    if (IsRgb(dst) && (width % 2 || (wholeChroma && flags != SWS_FAST_BILINEAR)))
        flags |= SWS_FULL_CHR_H_INT;
    SwsContext* before = sws_.get();
    SwsContext* s = sws_getCachedContext(sws_.release(), in.width, in.height, src, width, height,
                                         dst, flags, nullptr, nullptr, nullptr);
    sws_.reset(s);
    if (!s) return false;
    // A new context (even at the old address) starts with swscale's default details.
    const Key key{in.width, in.height, src, width, height, dst, flags};
    if (s != before || !(key_ == key)) space_ = -1;
    key_ = key;
    const int space = SwsSpace(in.colorspace);
    const int srcRange = IsRgb(src) || inJ || in.range == AVCOL_RANGE_JPEG ? 1 : 0;
    const int dstRange = IsRgb(dst) || outJ ? 1 : 0;
    if (space != space_ || srcRange != srcRange_ || dstRange != dstRange_) {
        // Output YUV (the encoder's) is BT.601, as JPEG files are.
        sws_setColorspaceDetails(s, sws_getCoefficients(space), srcRange,
                                 sws_getCoefficients(SWS_CS_ITU601), dstRange, 0, 1 << 16, 1 << 16);
        space_ = space, srcRange_ = srcRange, dstRange_ = dstRange;
    }
    // swscale's x86 YUV-to-RGB shortcut writes whole groups of pixels, past the end of each row
    // of a picture whose width is not a multiple of 16: the rows of a packed picture are
    // written into a buffer with room to spare and copied out. Other widths, and planar
    // outputs (the encoder's padded frame), are written in place.
    const bool packed = !planes[1] && av_pix_fmt_count_planes(dst) == 1;
    if (!packed || width % 16 == 0)
        return sws_scale(s, in.planes, in.strides, 0, in.height, planes, strides) == height;
    const int row = av_image_get_linesize(dst, width, 0);
    if (row <= 0 || std::abs(strides[0]) < row) return false;
    const int stride = FFALIGN(row, 64) + 64;
    padded_.resize(std::size_t(stride) * std::size_t(height) + 64);
    std::uint8_t* const rows[4] = {padded_.data(), nullptr, nullptr, nullptr};
    const int rowStrides[4] = {stride, 0, 0, 0};
    if (sws_scale(s, in.planes, in.strides, 0, in.height, rows, rowStrides) != height) return false;
    for (int y = 0; y < height; ++y)
        std::memcpy(planes[0] + std::ptrdiff_t(y) * strides[0],
                    padded_.data() + std::size_t(y) * stride, std::size_t(row));
    return true;
}

bool FrameConverter::toDib(const PictureRef& in, int width, int height,
                           std::vector<std::uint8_t>* dib, bool keepPalette) {
    if (!DimensionsAllowed(width, height)) return false;
    const bool pal = keepPalette && in.format == AV_PIX_FMT_PAL8 && in.planes[1] &&
                     in.width == width && in.height == height;
    const unsigned bits = pal ? 8 : 24;
    const std::size_t stride = DibStride(width, bits);
    const std::size_t table = pal ? 1024 : 0;
    const BITMAPINFOHEADER h = MakeDibHeader(width, height, bits, false, pal ? 256 : 0);
    dib->assign(sizeof h + table + stride * std::size_t(height), 0);
    std::memcpy(dib->data(), &h, sizeof h);
    std::uint8_t* pixels = dib->data() + sizeof h + table;
    if (pal) {
        // FFmpeg's palette entries are 0xAARRGGBB; a colour table holds B, G, R, 0.
        const std::uint8_t* p = in.planes[1];
        std::uint8_t* e = dib->data() + sizeof h;
        for (int i = 0; i < 256; ++i) {
            std::uint32_t v;
            std::memcpy(&v, p + 4 * i, 4);
            e[4 * i] = std::uint8_t(v);
            e[4 * i + 1] = std::uint8_t(v >> 8);
            e[4 * i + 2] = std::uint8_t(v >> 16);
            e[4 * i + 3] = 0;
        }
    }
    // DIBs are stored bottom-up: the converter starts at the last row and steps back.
    std::uint8_t* planes[4] = {pixels + std::size_t(height - 1) * stride, nullptr, nullptr,
                               nullptr};
    const int strides[4] = {-int(stride), 0, 0, 0};
    return convert(in, pal ? AV_PIX_FMT_PAL8 : AV_PIX_FMT_BGR24, width, height, planes, strides,
                   Quality::Stored);
}

bool FrameConverter::toDib(const AVFrame* f, int width, int height, std::vector<std::uint8_t>* dib,
                           bool keepPalette) {
    return f && toDib(PictureOf(f), width, height, dib, keepPalette);
}

bool FrameConverter::toRgb32(const PictureRef& in, int width, int height, std::uint8_t* dst,
                             int dstStride, Quality quality) {
    std::uint8_t* planes[4] = {dst, nullptr, nullptr, nullptr};
    const int strides[4] = {dstStride, 0, 0, 0};
    return convert(in, AV_PIX_FMT_RGB32, width, height, planes, strides, quality);
}

bool FrameConverter::toRgb32(const AVFrame* f, int width, int height, std::uint8_t* dst,
                             int dstStride) {
    return f && toRgb32(PictureOf(f), width, height, dst, dstStride);
}

}  // namespace media
