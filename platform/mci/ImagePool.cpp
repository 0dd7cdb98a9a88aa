/*
 * Lends malloc'd RGB32 buffers to QImage without copying: take() reuses a spare or allocates, and
 * giveBack(), which Qt calls as the image's cleanup function, keeps or frees the buffer.
 */
#include "platform/mci/ImagePool.h"

#include <cstdlib>

namespace mci {

namespace {

// Kept spare buffers: a seek, a frame on screen and a play's queue.
constexpr std::size_t kSpareImages = 8;

// Holds the pool alive while an image is out, even after its other owners let go.
struct Loan {
    std::shared_ptr<ImagePool> pool;
    std::uint8_t* data;
};

}  // namespace

ImagePool::ImagePool(int width, int height)
    : width_(width), height_(height), stride_(qsizetype(width) * 4) {}

ImagePool::~ImagePool() {
    for (std::uint8_t* p : free_) std::free(p);
}

QImage ImagePool::take() {
    std::uint8_t* data = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (!free_.empty()) {
            data = free_.back();
            free_.pop_back();
        }
    }
    if (!data) data = static_cast<std::uint8_t*>(std::malloc(std::size_t(stride_) * height_));
    if (!data) return QImage();
    auto* loan = new Loan{shared_from_this(), data};
    return QImage(data, width_, height_, stride_, QImage::Format_RGB32, &ImagePool::giveBack, loan);
}

void ImagePool::giveBack(void* info) {
    // Declared before the lock: it may release the last hold on the pool, so it must go after the
    // mutex is unlocked.
    std::unique_ptr<Loan> loan(static_cast<Loan*>(info));
    ImagePool& pool = *loan->pool;
    {
        std::lock_guard lock(pool.mutex_);
        if (pool.free_.size() < kSpareImages) {
            pool.free_.push_back(loan->data);
            return;
        }
    }
    std::free(loan->data);
}

}  // namespace mci
