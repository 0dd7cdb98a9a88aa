#pragma once
// The capture file as the engine writes it: made under a temporary name in the target's
// folder, so that a capture that cannot start leaves the previous file untouched, and renamed
// over the target once the first frame is in hand (from then on the file being written is the
// target itself, so a capture killed half-way leaves the target playable, as the writer keeps
// it). Raw camera frames are compressed to MJPEG here; JPEG frames pass through as they came.
// A slot the camera left empty gets the last chunk written again: a whole chunk with the same
// picture, not a zero-length "drop" chunk, because only a whole chunk is a frame to every reader
// alike (FFmpeg counts an empty chunk as a packet but decodes no picture from it, so ffprobe's
// frame count, a player's timing and a frame-exact slider would disagree about it).
// From create to finish the file holds its target for itself (CaptureFileLock): a second
// capture of the same name, from this process or another, is refused before it makes anything.

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/avi/AviWriter.h"
#include "platform/media/picture/Mjpeg.h"
#include "platform/vfw/CaptureFileLock.h"
#include "platform/vfw/Driver.h"
#include "platform/vfw/FrameConvert.h"

namespace vfw {

class CaptureFile {
public:
    CaptureFile();
    ~CaptureFile();  // an uncommitted file is removed
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;

    // Takes the target's lock and creates the temporary file next to it. 0 or an errno: EBUSY
    // when another capture holds the target (holder() names its process), else the folder's
    // refusal.
    int create(const std::string& target, const media::AviWriterOptions& options, int qscale);
    long holder() const { return lock_.holder(); }
    // Queues `frame` as a chunk to write (compressing a raw frame). False when it cannot be
    // used (its size is not the file's, or it does not convert).
    bool prepare(const Frame& frame);
    // Puts the file in place of the target: over the file the target names, ignoring case, so
    // that one file of that name remains. 0 or an errno.
    int commit();
    // Appends the oldest prepared chunk, or the last chunk written again. 0 or an errno.
    int writePrepared();
    int writeRepeat();
    // Finishes the file (the temporary one is removed when not committed). 0 or an errno.
    int finish();
    std::uint32_t frameCount() const { return writer_ ? writer_->frameCount() : 0; }

private:
    CaptureFileLock lock_;  // held from create to finish
    std::unique_ptr<media::AviWriter> writer_;
    std::string target_, temporary_;
    bool committed_ = false;
    int qscale_ = 4;
    int width_ = 0, height_ = 0;
    std::unique_ptr<media::MjpegEncoder> encoder_;
    CameraConverter converter_;
    std::deque<std::vector<std::uint8_t>> prepared_;  // oldest first
    std::vector<std::uint8_t> last_;
    std::vector<std::vector<std::uint8_t>> spare_;  // buffers to reuse
};

// Why a capture could not write `target`, asked before a camera is opened: 0 when it can;
// EISDIR for a folder; ENOTSUP for a device, pipe or socket (a capture is renamed over its
// target, which must never replace one of those); EBUSY when another capture holds it (`holder` set
// to its process, -1 when unknown); else the errno of the folder's refusal. Nothing is left behind.
int CaptureFileRefusal(const std::string& target, long* holder);

}  // namespace vfw
