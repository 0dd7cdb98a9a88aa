#pragma once
// The AVI services as the playback window uses them, opened once for a subcommand: the file,
// its first video stream, and (on demand) a frame decoder; everything is given back in reverse
// order when the object goes. Errors are texts naming the file and the reason.

#include <cstdint>
#include <string>

#include "platform/avifile/AviFile.h"

namespace cli {

class AviInput {
public:
    AviInput();
    ~AviInput();
    AviInput(const AviInput&) = delete;
    AviInput& operator=(const AviInput&) = delete;

    // Opens `path` and its first video stream; false with error() set when it cannot. Without
    // `needVideo`, a file that has no video stream opens too, with no stream (0 frames).
    bool open(const std::string& path, bool needVideo = true);
    // Opens the frame decoder; false with error() set when the stream cannot be decoded.
    bool openDecoder();

    // The stream's length as the playback slider takes it (AVIStreamLength); 0 without one.
    std::int32_t frames() const { return info_.dwLength; }
    PGETFRAME decoder() const { return decoder_; }
    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }

private:
    std::string path_;
    std::string error_;
    PAVIFILE file_ = nullptr;
    PAVISTREAM stream_ = nullptr;
    PGETFRAME decoder_ = nullptr;
    AVISTREAMINFOA info_{};
};

// The four characters of a FourCC, with unprintable ones as '?'.
std::string FourccText(std::uint32_t code);

}  // namespace cli
