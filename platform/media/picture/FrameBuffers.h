#pragma once
// Picture buffers for a decoder, in memory the kernel may back with 2 MB pages.
//
// A process that opens a file and decodes a few hundred pictures spends a good part of its
// time taking page faults on the decoder's fresh buffers: a 720p picture is 340 pages, and a
// fault costs up to 15 us on a virtual machine; a play keeps up to 64 recent pictures, each
// one fresh at first. Pictures of at least `minBytes` are cut from slabs of four or more, each
// slab one mapping on a 2 MB boundary advised as huge pages, which cuts those faults to one per
// 2 MB where the kernel allows it (elsewhere the advice does nothing). Smaller pictures, and
// decoders that take no outside buffers, keep FFmpeg's own.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
}

namespace media {

struct PictureSlab;

class FrameBuffers {
public:
    static constexpr std::size_t kDefaultMinBytes = std::size_t(128) << 10;

    // Pictures of at least `minBytes` come from here. Without an argument, the size set last
    // by SetMinBytes (kDefaultMinBytes unless a test asks for every picture).
    FrameBuffers();
    explicit FrameBuffers(std::size_t minBytes) : minBytes_(minBytes) {}
    static void SetMinBytes(std::size_t bytes);
    // Pictures still in use keep their buffers until they are released.
    ~FrameBuffers();
    FrameBuffers(const FrameBuffers&) = delete;
    FrameBuffers& operator=(const FrameBuffers&) = delete;

    // Buffers cut so far, in this process: tests tell by it that pictures came from here.
    static std::uint64_t BuffersMade();

    // Makes `ctx` take its pictures from here (its opaque pointer is ours). Called before
    // avcodec_open2; this object outlives the context.
    void attach(AVCodecContext* ctx);

private:
    static int GetBuffer(AVCodecContext* ctx, AVFrame* frame, int flags);
    static AVBufferRef* Slice(void* self, std::size_t bytes);
    // A buffer of `bytes` from the pool, made anew when the size changes.
    AVBufferRef* take(std::size_t bytes);

    const std::size_t minBytes_;
    std::mutex mutex_;  // frame threads ask for buffers at the same time
    AVBufferPool* pool_ = nullptr;
    std::size_t poolBytes_ = 0;
    PictureSlab* slab_ = nullptr;  // the one buffers are being cut from
    std::size_t slabUsed_ = 0;
};

// Blocks of 1 MB and more mapped on their own (2 MB boundaries, advised as huge pages), smaller
// ones from the heap; both throw std::bad_alloc on failure.
void* MapLarge(std::size_t bytes);
void UnmapLarge(void* block, std::size_t bytes) noexcept;

// For the large byte buffers a picture passes through once, as a stored frame's DIB does.
template <class T>
struct LargePageAllocator {
    using value_type = T;
    LargePageAllocator() = default;
    template <class U>
    LargePageAllocator(const LargePageAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(MapLarge(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { UnmapLarge(p, n * sizeof(T)); }
    friend bool operator==(const LargePageAllocator&, const LargePageAllocator&) { return true; }
};

using LargeBytes = std::vector<std::uint8_t, LargePageAllocator<std::uint8_t>>;

}  // namespace media
