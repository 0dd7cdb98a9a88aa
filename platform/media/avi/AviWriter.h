#pragma once
// Writes one video stream into an AVI file: MJPEG (or any compressed handler) chunks with an
// idx1 index, and OpenDML (AVIX RIFFs, a super index and ix00 standard indices) once the first
// RIFF would pass its size limit. Crash safety: the headers' counts and sizes are rewritten in
// place about every second, after the frames they count, so a process killed mid-capture
// leaves a file whose header agrees with the frames present up to that interval.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Fd.h"
#include "platform/media/avi/AviLayout.h"

namespace media {

struct AviWriterOptions {
    int width = 0;
    int height = 0;
    std::uint32_t handler = base::FourCC('M', 'J', 'P', 'G');
    std::uint16_t bitCount = 24;
    std::uint32_t rate = 15;  // frames per `scale` seconds
    std::uint32_t scale = 1;
    // A RIFF is closed before it grows past this many bytes (the OpenDML limit is 1 GiB).
    std::uint64_t riffLimit = std::uint64_t(1) << 30;
    std::chrono::milliseconds headerRefresh{1000};
    // Only a new file: an existing one makes create() fail with EEXIST (for temporary names).
    bool exclusive = false;
};

class AviWriter {
public:
    // Creates `path`, replacing any file of that name (unless `exclusive`). nullptr with *error =
    // errno on failure.
    static std::unique_ptr<AviWriter> create(const std::string& path,
                                             const AviWriterOptions& options, int* error);
    ~AviWriter();
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    // Appends one frame. 0, or the errno of a failed write (ENOSPC, EFBIG, EIO, ...); after a
    // failure the frame is not in the file and every later call answers that errno again.
    int writeFrame(const void* data, std::size_t size, bool keyFrame = true);
    // Cuts a half-written frame off, writes the indices and final counts and closes the file.
    // The frames written before any failure stay playable even when the indices cannot be
    // written (a full disk): then the file keeps its headers and no idx1. 0 or an errno.
    int finish();

    std::uint32_t frameCount() const { return totalFrames_; }
    std::uint64_t fileBytes() const { return end_; }

private:
    struct Riff {
        std::uint64_t start = 0;     // offset of "RIFF"
        std::uint64_t moviList = 0;  // offset of "LIST" of the movi list
        std::uint32_t frames = 0;
        std::vector<std::pair<std::uint32_t, std::uint32_t>>
            chunks;  // offset from movi data base, size|key bit
    };
    explicit AviWriter(int fd, const AviWriterOptions& options);
    int writeHeaders();
    int refreshCounts();
    int closeRiff();
    int startRiff();
    int writeAt(std::uint64_t offset, const void* data, std::size_t size);
    // The sizes in the headers of the open RIFF and of its movi list.
    int writeRiffSizes(std::uint32_t riffSize, std::uint32_t moviSize);
    int append(const void* a, std::size_t na, const void* b = nullptr, std::size_t nb = 0,
               const void* c = nullptr, std::size_t nc = 0);

    base::UniqueFd fd_;
    AviWriterOptions options_;
    std::uint64_t end_ = 0;  // bytes of the file that are complete
    std::uint32_t totalFrames_ = 0;
    std::uint32_t firstRiffFrames_ = 0;  // once the first RIFF is closed
    std::uint32_t firstRiffSize_ = 0;
    std::uint32_t firstMoviSize_ = 0;
    std::uint32_t maxChunk_ = 0;
    int failed_ = 0;
    bool finished_ = false;
    Riff riff_;
    std::vector<Riff> done_;  // closed RIFFs: start, size, frames (chunks cleared)
    std::vector<std::pair<std::uint64_t, std::uint32_t>> superEntries_;  // ix00 offset, size
    std::vector<std::uint32_t> superDurations_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>>
        idx1_;  // first RIFF: offset from "movi", size|key
    std::chrono::steady_clock::time_point lastRefresh_;
};

}  // namespace media
