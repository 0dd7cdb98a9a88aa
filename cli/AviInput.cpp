/*
 * Opens an AVI file, its first video stream and a frame decoder through the AVI services, and
 * turns each failure into a text. open() must have found a stream before openDecoder() is called,
 * which decodes that stream and names its codec from info_. The handles stay in members, so after
 * a failure part way the destructor gives back what was opened.
 */
#include "cli/AviInput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/Fd.h"
#include "platform/base/Path.h"

namespace cli {

AviInput::AviInput() {
    AVIFileInit();
}

AviInput::~AviInput() {
    if (decoder_) AVIStreamGetFrameClose(decoder_);
    if (stream_) AVIStreamRelease(stream_);
    if (file_) AVIFileRelease(file_);
    AVIFileExit();
}

bool AviInput::open(const std::string& path, bool needVideo) {
    path_ = path;
    // The AVI services answer "cannot open" alone; the reason comes from the system.
    const std::string resolved = base::ResolveIgnoringCase(path);
    struct stat st {};
    if (::stat(resolved.c_str(), &st) != 0) {
        error_ = path + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        error_ = path + ": " + std::strerror(EISDIR);
        return false;
    }
    // Opened only to learn from errno why reading is refused, such as missing permission.
    if (const base::UniqueFd fd(::open(resolved.c_str(), O_RDONLY | O_CLOEXEC)); !fd) {
        error_ = path + ": " + std::strerror(errno);
        return false;
    }
    switch (AVIFileOpenA(&file_, path.c_str(), OF_READ, nullptr)) {
        case AVIERR_OK:
            break;
        case AVIERR_BADFORMAT:
            error_ = path + ": not an AVI file";
            return false;
        case AVIERR_FILEREAD:
            error_ = path + ": cannot be read";
            return false;
        default:
            error_ = path + ": cannot be opened";
            return false;
    }
    if (AVIFileGetStream(file_, &stream_, streamtypeVIDEO, 0) != AVIERR_OK) {
        // Null keeps the destructor from releasing it, and info_ stays zeroed, so frames() answers
        // 0. The error text is set even when the result is true.
        stream_ = nullptr;
        error_ = path + ": no video stream";
        return !needVideo;
    }
    if (AVIStreamInfo(stream_, &info_, sizeof info_) != AVIERR_OK) {
        error_ = path + ": the video stream cannot be read";
        return false;
    }
    return true;
}

bool AviInput::openDecoder() {
    decoder_ = AVIStreamGetFrameOpen(stream_, nullptr);
    if (!decoder_)
        error_ = path_ + ": the video (" + FourccText(info_.fccHandler) + ") cannot be decoded";
    return decoder_ != nullptr;
}

std::string FourccText(std::uint32_t code) {
    std::string out;
    // The lowest byte comes first: 0x34363248 gives "H264".
    for (int i = 0; i < 4; ++i) {
        const char c = char((code >> (8 * i)) & 0xff);
        out += (c >= 32 && c < 127) ? c : '?';
    }
    return out;
}

}  // namespace cli
