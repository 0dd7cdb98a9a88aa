#pragma once

#include <QImage>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace mci {

// Picture buffers handed out as images and taken back when the last image using one goes,
// whichever thread lets it go: seeks and plays reuse memory instead of mapping fresh pages.
// At most eight spare buffers are kept (a seek, a frame on screen and a play's queue); more
// are freed as they come back.
class ImagePool : public std::enable_shared_from_this<ImagePool> {
public:
    ImagePool(int width, int height);
    ~ImagePool();
    ImagePool(const ImagePool&) = delete;
    ImagePool& operator=(const ImagePool&) = delete;
    QImage take();
    int width() const { return width_; }
    int height() const { return height_; }

private:
    static void giveBack(void* info);
    const int width_;
    const int height_;
    const qsizetype stride_;
    std::mutex mutex_;  // guards free_
    std::vector<std::uint8_t*> free_;
};

}  // namespace mci
