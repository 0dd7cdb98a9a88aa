/*
 * Converts decoded FFmpeg frames into packed DIBs or 32-bit display rows. Both public methods go
 * through scale(), which copies rows when size and format already match and otherwise uses
 * swscale. The swscale context is kept in sws_ between calls, so a run of like frames reuses it,
 * while alternating between the two outputs on one converter rebuilds it. That shared context also
 * means one converter must not be used by two threads at once.
 */
#include "platform/media/Convert.h"

#include <algorithm>
#include <cstring>

#include "platform/gdi/Gdi.h"
#include "platform/media/Dib.h"

namespace media {

bool FrameConverter::scale(const AVFrame* f, int width, int height, AVPixelFormat to,
                           std::uint8_t* dst, int dstStride, int flags) {
    if (!f || f->width <= 0 || f->height <= 0 || width <= 0 || height <= 0) return false;
    const auto from = static_cast<AVPixelFormat>(f->format);
    // Nothing to convert: rows are copied one by one because the two strides may differ. For PAL8
    // only the indices are copied; the caller handles the palette.
    if (from == to && f->width == width && f->height == height) {
        const int bpp = to == AV_PIX_FMT_BGR24 ? 3 : to == AV_PIX_FMT_PAL8 ? 1 : 4;
        for (int y = 0; y < height; ++y)
            std::memcpy(dst + std::ptrdiff_t(y) * dstStride, f->data[0] + std::ptrdiff_t(y) * f->linesize[0],
                        std::size_t(width) * bpp);
        return true;
    }
    // The "J" formats are full-range YUV under another name; swscale wants the plain name
    // and the range said separately.
    AVPixelFormat src = from;
    bool fullRange = f->color_range == AVCOL_RANGE_JPEG;
    switch (from) {
        case AV_PIX_FMT_YUVJ420P: src = AV_PIX_FMT_YUV420P; fullRange = true; break;
        case AV_PIX_FMT_YUVJ422P: src = AV_PIX_FMT_YUV422P; fullRange = true; break;
        case AV_PIX_FMT_YUVJ444P: src = AV_PIX_FMT_YUV444P; fullRange = true; break;
        case AV_PIX_FMT_YUVJ440P: src = AV_PIX_FMT_YUV440P; fullRange = true; break;
        case AV_PIX_FMT_YUVJ411P: src = AV_PIX_FMT_YUV411P; fullRange = true; break;
        default: break;
    }
    // sws_getCachedContext either returns the context it is given or frees it and makes another,
    // so sws_ must give up ownership first; otherwise reset() would free the old one a second
    // time.
    SwsContext* s = sws_.release();
    s = sws_getCachedContext(s, f->width, f->height, src, width, height, to, flags,
                             nullptr, nullptr, nullptr);
    sws_.reset(s);
    if (!s) return false;
    const int space = f->colorspace == AVCOL_SPC_UNSPECIFIED || f->colorspace == AVCOL_SPC_RGB
                          ? SWS_CS_DEFAULT
                          : int(f->colorspace);
    const int* coeffs = sws_getCoefficients(space);
    // Set on every call, since a reused context may carry the matrix or range of an earlier frame.
    // The output is full range; brightness 0 and 1 << 16 (1.0 in 16.16 fixed point) for contrast
    // and saturation leave the picture unadjusted.
    sws_setColorspaceDetails(s, coeffs, fullRange ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                             0, 1 << 16, 1 << 16);
    std::uint8_t* planes[4] = {dst, nullptr, nullptr, nullptr};
    int strides[4] = {dstStride, 0, 0, 0};
    return sws_scale(s, f->data, f->linesize, 0, f->height, planes, strides) == height;
}

bool FrameConverter::toDib(const AVFrame* f, int width, int height, std::vector<std::uint8_t>* dib,
                           bool keepPalette) {
    if (!f || width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension ||
        std::int64_t(width) * height > kMaxPixels)
        return false;
    // The palette is kept only at the original size: indices cannot be blended by a scaler. This
    // also guarantees that scale() takes its plain copy path for PAL8.
    const bool pal = keepPalette && f->format == AV_PIX_FMT_PAL8 && f->data[1] && f->width == width &&
                     f->height == height;
    const unsigned bits = pal ? 8 : 24;
    const std::size_t stride = DibStride(width, bits);
    const std::size_t table = pal ? 1024 : 0;
    // Everything starts as zero, and the stride includes padding: 5 pixels at 24 bits need 15
    // bytes and take 16. If scale() fails later, the vector keeps this size and its header, so its
    // contents count only when true is returned.
    dib->assign(sizeof(BITMAPINFOHEADER) + table + stride * std::size_t(height), 0);
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = WORD(bits);
    h.biCompression = BI_RGB;
    h.biSizeImage = DWORD(stride * std::size_t(height));
    h.biClrUsed = pal ? 256 : 0;
    std::memcpy(dib->data(), &h, sizeof h);
    std::uint8_t* pixels = dib->data() + sizeof h + table;
    if (pal) {
        // FFmpeg's palette entries are 0xAARRGGBB; a colour table holds B, G, R, 0.
        const auto* p = reinterpret_cast<const std::uint32_t*>(f->data[1]);
        std::uint8_t* e = dib->data() + sizeof h;
        // Entry 0xFF102030 is stored as the bytes 30 20 10 00.
        for (int i = 0; i < 256; ++i) {
            e[4 * i] = std::uint8_t(p[i]);
            e[4 * i + 1] = std::uint8_t(p[i] >> 8);
            e[4 * i + 2] = std::uint8_t(p[i] >> 16);
            e[4 * i + 3] = 0;
        }
    }
    // Convert top-down, then turn the rows over: DIBs are stored bottom-up.
    // Bicubic, as the ffmpeg tool converts: a stored frame matches its output.
    if (!scale(f, width, height, pal ? AV_PIX_FMT_PAL8 : AV_PIX_FMT_BGR24, pixels, int(stride),
               SWS_BICUBIC))
        return false;
    std::vector<std::uint8_t> tmp(stride);
    // Rows swap in pairs from the outside in; with height 5, rows 0 and 4 then 1 and 3 change
    // places, and row 2 stays.
    for (int y = 0; y < height / 2; ++y) {
        std::uint8_t* a = pixels + std::size_t(y) * stride;
        std::uint8_t* b = pixels + std::size_t(height - 1 - y) * stride;
        std::memcpy(tmp.data(), a, stride);
        std::memcpy(a, b, stride);
        std::memcpy(b, tmp.data(), stride);
    }
    return true;
}

bool FrameConverter::toRgb32(const AVFrame* f, int width, int height, std::uint8_t* dst,
                             int dstStride) {
    // Display only: the fast filter keeps playback cheap.
    return scale(f, width, height, AV_PIX_FMT_RGB32, dst, dstStride, SWS_FAST_BILINEAR);
}

}  // namespace media
