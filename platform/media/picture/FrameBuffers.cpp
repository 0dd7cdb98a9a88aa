#include "platform/media/picture/FrameBuffers.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define VISTREL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VISTREL_ASAN 1
#endif
#endif
#ifdef VISTREL_ASAN
#include <sanitizer/asan_interface.h>
#endif

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace media {

// Buffers are cut from slabs: one mapping holds four pictures or more, so that pictures well
// under 2 MB share huge pages instead of wasting most of one each.
struct PictureSlab {
    std::uint8_t* base = nullptr;
    std::size_t length = 0;
    std::atomic<int> refs{1};  // the slicer's, and one per buffer cut from it
};

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kPage = 4096;
// Blocks of this size and more (a large DIB) get a mapping of their own.
constexpr std::size_t kLargeBlock = std::size_t(1) << 20;
// Rows and planes start on this boundary, the widest any of FFmpeg's SIMD code asks for.
constexpr std::ptrdiff_t kAlign = 64;
// Room after each plane: SIMD code reads and writes a little past a plane's last row
// (FFmpeg's own buffers leave 16 + 63 bytes).
constexpr std::size_t kPlanePad = 128;

std::size_t RoundUp(std::size_t v, std::size_t to) { return (v + to - 1) / to * to; }

// One mapping on a 2 MB boundary for `bytes`, rounded up to 2 MB and advised as huge pages.
// Under AddressSanitizer the rounding is marked unaddressable, so a read past the end of the
// block is caught as it would be on the heap.
std::uint8_t* MapHuge(std::size_t bytes) {
    const std::size_t length = RoundUp(bytes, kHugePage);
    void* raw = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    auto* start = static_cast<std::uint8_t*>(raw);
    const std::uintptr_t at = RoundUp(reinterpret_cast<std::uintptr_t>(start), kHugePage);
    auto* base = reinterpret_cast<std::uint8_t*>(at);
    if (base > start) ::munmap(start, std::size_t(base - start));
    if (std::uint8_t* end = start + length + kHugePage; base + length < end)
        ::munmap(base + length, std::size_t(end - (base + length)));
#ifdef MADV_HUGEPAGE
    ::madvise(base, length, MADV_HUGEPAGE);  // advice: refused or ignored, pages stay small
#endif
#ifdef VISTREL_ASAN
    ASAN_POISON_MEMORY_REGION(base + bytes, length - bytes);
#endif
    return base;
}

void UnmapHuge(void* base, std::size_t bytes) {
    const std::size_t length = RoundUp(bytes, kHugePage);
#ifdef VISTREL_ASAN
    ASAN_UNPOISON_MEMORY_REGION(base, length);
#endif
    ::munmap(base, length);
}

void Release(PictureSlab* slab) {
    if (slab && --slab->refs == 0) {
        UnmapHuge(slab->base, slab->length);
        delete slab;
    }
}

void FreeSlice(void* slab, std::uint8_t*) { Release(static_cast<PictureSlab*>(slab)); }

std::atomic<std::size_t> minBytesSet{FrameBuffers::kDefaultMinBytes};
std::atomic<std::uint64_t> buffersMade{0};

}  // namespace

// Called by the pool, from take() under mutex_.
AVBufferRef* FrameBuffers::Slice(void* opaque, std::size_t bytes) {
    auto* self = static_cast<FrameBuffers*>(opaque);
    const std::size_t stride = RoundUp(bytes, kPage);
    if (!self->slab_ || self->slabUsed_ + stride > self->slab_->length) {
        Release(self->slab_);
        self->slab_ = nullptr;
        auto* slab = new (std::nothrow) PictureSlab;
        if (!slab) return nullptr;
        slab->length = RoundUp(4 * stride, kHugePage);
        slab->base = MapHuge(slab->length);
        if (!slab->base) {
            delete slab;
            return nullptr;
        }
        self->slab_ = slab;
        self->slabUsed_ = 0;
    }
    PictureSlab* slab = self->slab_;
    std::uint8_t* p = slab->base + self->slabUsed_;
    AVBufferRef* buf = av_buffer_create(p, bytes, FreeSlice, slab, 0);
    if (!buf) return nullptr;
    ++slab->refs;
    ++buffersMade;
    self->slabUsed_ += stride;
#ifdef VISTREL_ASAN
    ASAN_POISON_MEMORY_REGION(p + bytes, stride - bytes);
#endif
    return buf;
}

void* MapLarge(std::size_t bytes) {
    if (bytes < kLargeBlock) return ::operator new(bytes);
    if (bytes > SIZE_MAX - 2 * kHugePage) throw std::bad_alloc();
    if (void* block = MapHuge(bytes)) return block;
    throw std::bad_alloc();
}

void UnmapLarge(void* block, std::size_t bytes) noexcept {
    if (bytes < kLargeBlock)
        ::operator delete(block);
    else
        UnmapHuge(block, bytes);
}

FrameBuffers::FrameBuffers() : minBytes_(minBytesSet.load()) {}

void FrameBuffers::SetMinBytes(std::size_t bytes) { minBytesSet.store(bytes); }

FrameBuffers::~FrameBuffers() {
    av_buffer_pool_uninit(&pool_);
    Release(slab_);
}

std::uint64_t FrameBuffers::BuffersMade() { return buffersMade.load(); }

void FrameBuffers::attach(AVCodecContext* ctx) {
    ctx->opaque = this;
    ctx->get_buffer2 = GetBuffer;
}

AVBufferRef* FrameBuffers::take(std::size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pool_ || poolBytes_ != bytes) {
        // Buffers still held return to the old pool, which goes when they have.
        av_buffer_pool_uninit(&pool_);
        Release(slab_);
        slab_ = nullptr;
        pool_ = av_buffer_pool_init2(bytes, this, Slice, nullptr);
        poolBytes_ = pool_ ? bytes : 0;
        if (!pool_) return nullptr;
    }
    return av_buffer_pool_get(pool_);
}

int FrameBuffers::GetBuffer(AVCodecContext* ctx, AVFrame* frame, int flags) {
    auto* self = static_cast<FrameBuffers*>(ctx->opaque);
    const auto format = AVPixelFormat(frame->format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (!self || ctx->codec_type != AVMEDIA_TYPE_VIDEO || !ctx->codec ||
        !(ctx->codec->capabilities & AV_CODEC_CAP_DR1) || ctx->hw_frames_ctx || !desc ||
        (desc->flags & AV_PIX_FMT_FLAG_HWACCEL) || frame->width <= 0 || frame->height <= 0)
        return avcodec_default_get_buffer2(ctx, frame, flags);

    // The decoder's own padding of the picture, and rows whose every plane is aligned, as
    // FFmpeg lays out its buffers: widen until all planes' rows are.
    int w = frame->width, h = frame->height;
    int rowAlign[AV_NUM_DATA_POINTERS] = {};
    avcodec_align_dimensions2(ctx, &w, &h, rowAlign);
    const std::ptrdiff_t align = std::max<std::ptrdiff_t>(
        kAlign, *std::max_element(rowAlign, rowAlign + AV_NUM_DATA_POINTERS));
    int linesize[4] = {};
    for (bool aligned = false; !aligned;) {
        if (av_image_fill_linesizes(linesize, format, w) < 0 || w > (1 << 16))
            return avcodec_default_get_buffer2(ctx, frame, flags);
        w += w & ~(w - 1);
        aligned = std::all_of(linesize, linesize + 4, [&](int l) { return l % align == 0; });
    }
    std::size_t planeBytes[4] = {};
    const std::ptrdiff_t strides[4] = {linesize[0], linesize[1], linesize[2], linesize[3]};
    if (av_image_fill_plane_sizes(planeBytes, format, h, strides) < 0)
        return avcodec_default_get_buffer2(ctx, frame, flags);
    std::size_t offset[4] = {};
    std::size_t total = 0;
    for (int i = 0; i < 4 && planeBytes[i]; ++i) {
        offset[i] = total;
        total = RoundUp(total + planeBytes[i] + kPlanePad, std::size_t(align));
    }
    if (total < self->minBytes_) return avcodec_default_get_buffer2(ctx, frame, flags);

    AVBufferRef* buf = self->take(total);
    if (!buf) return avcodec_default_get_buffer2(ctx, frame, flags);
    frame->buf[0] = buf;
    for (int i = 0; i < 4; ++i) {
        frame->data[i] = planeBytes[i] ? buf->data + offset[i] : nullptr;
        frame->linesize[i] = planeBytes[i] ? linesize[i] : 0;
    }
    frame->extended_data = frame->data;
    return 0;
}

}  // namespace media
