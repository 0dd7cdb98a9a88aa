#pragma once
// One open AVI file as every reader of it sees it: the headers, the chunk tables of its first
// video and first sound stream from one walk of the file, and the streams' codec parameters.
// The video reader, the sound reader, the AVI file services and the playback device share one
// source, so one open reads the file's structure once; readers on other threads read chunks
// through its descriptor with pread, which needs no lock.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/Fd.h"
#include "platform/media/avi/AviLayout.h"
#include "platform/media/picture/Ffmpeg.h"

namespace media {

class AviSource {
public:
    // Walks `path` once. `videoStream` picks another video stream than the first one (its
    // chunks then stand in the video table). nullptr, with the reason in *error, when the file
    // cannot be opened or has no AVI headers we can read.
    static std::shared_ptr<const AviSource> open(const std::string& path, AviError* error = nullptr,
                                                 int videoStream = kFirstStreams);
    AviSource(const AviSource&) = delete;
    AviSource& operator=(const AviSource&) = delete;

    const std::string& path() const { return path_; }
    int fd() const { return fd_.get(); }
    // Headers; the video stream's chunks, palette changes and key marks; the sound's chunks.
    const AviLayout& layout() const { return layout_; }
    int videoStream() const { return layout_.chunkStream; }  // -1: none
    int audioStream() const { return layout_.audioStream; }  // -1: none

    // FFmpeg's codec parameters of the video and the sound stream, from one probe of the file
    // made on the first call (either reader may ask first, on any thread); nullptr when FFmpeg
    // cannot read the stream (*why says why).
    const AVCodecParameters* videoParameters(std::string* why) const;
    const AVCodecParameters* audioParameters(std::string* why) const;

private:
    AviSource() = default;
    void probe() const;

    std::string path_;
    base::UniqueFd fd_;
    AviLayout layout_;
    mutable std::once_flag probed_;
    // Written once under probed_, read only after it.
    mutable ParametersPtr video_;
    mutable ParametersPtr audio_;
    mutable std::string videoWhy_;
    mutable std::string audioWhy_;
};

// Logs why a file is refused; false, for the caller to return.
bool Refused(const std::string& path, const std::string& why);
// FFmpeg's text for an error code.
std::string AvErrorText(int e);

}  // namespace media
