/*
 * Converts one camera frame to a bitmap in memory and writes it to a path, telling decoding
 * failures from write failures.
 */
#include "platform/vfw/StoreImage.h"

#include <cerrno>
#include <vector>

#include "platform/media/picture/Bmp.h"

namespace vfw {

int StoreFrameAsBmp(CameraConverter& converter, const Frame& frame, const std::string& path) {
    std::vector<std::uint8_t> dib;
    if (!converter.toDib(frame, &dib)) return -1;
    const auto* header = reinterpret_cast<const media::BITMAPINFOHEADER*>(dib.data());
    // Cleared so that a failure which sets no errno reports EIO, not a stale value.
    errno = 0;
    if (!media::WriteBmpFile(path, header, dib.size())) return errno ? errno : EIO;
    return 0;
}

}  // namespace vfw
