/*
 * Writes one camera frame as a BMP file, and tests whether a capture could create files beside its
 * target.
 */
#include "platform/vfw/StoreImage.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "platform/media/picture/Bmp.h"
#include "platform/base/Fd.h"

namespace vfw {

int StoreFrameAsBmp(CameraConverter& converter, const Frame& frame, const std::string& path) {
    std::vector<std::uint8_t> dib;
    if (!converter.toDib(frame, &dib)) return -1;
    const auto* header = reinterpret_cast<const media::BITMAPINFOHEADER*>(dib.data());
    // Cleared so that a failure which sets no errno is reported as EIO, not as some older error.
    errno = 0;
    if (!media::WriteBmpFile(path, header, dib.size())) return errno ? errno : EIO;
    return 0;
}

bool CaptureFileAccepted(const std::string& path) {
    if (path.empty() || std::filesystem::is_directory(path)) return false;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // For a bare name such as clip.avi the folder is empty and the probe goes to the current
    // directory.
    const std::string probe = (folder / ("." + std::to_string(::getpid()) + ".probe")).string();
    media::UniqueFd fd(::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd && errno != EEXIST) return false;
    if (fd) {
        fd.reset();
        ::unlink(probe.c_str());
    }
    return true;
}

}  // namespace vfw
