/*
 * Writes one capture into an AVI file that only takes the target's name once it is worth keeping.
 * create locks the target and opens a temporary file, prepare turns camera frames into chunks in a
 * queue, and writePrepared moves them from that queue into the file. commit renames the file over
 * the target and may come before or after chunks are written. finish closes the file, and deletes
 * it if commit never succeeded.
 */
#include "platform/vfw/CaptureFile.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/base/Path.h"

namespace vfw {
namespace {

// ".<name>.<pid>-<n>.part" in the target's folder: hidden, and never a name the program uses.
std::string TemporaryName(const std::string& target) {
    // The process number separates processes and the atomic counter separates calls within one:
    // for out/clip.avi, process 812 gets out/.clip.avi.812-1.part first, then -2.
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path p(target);
    const std::string name = "." + p.filename().string() + "." + std::to_string(::getpid()) + "-" +
                             std::to_string(++counter) + ".part";
    return p.has_parent_path() ? (p.parent_path() / name).string() : name;
}

// A folder or a special file (a device, a pipe, a socket) cannot take a capture's rename.
int UnfitTarget(const std::string& target) {
    if (target.empty()) return ENOENT;
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(base::ResolveIgnoringCase(target), ec);
    // A missing target is fine, and a failed lookup is left for the lock or the file creation to
    // report.
    if (ec || !std::filesystem::exists(status)) return 0;
    if (std::filesystem::is_directory(status)) return EISDIR;
    if (std::filesystem::is_regular_file(status) || std::filesystem::is_symlink(status)) return 0;
    return ENOTSUP;
}

}  // namespace

CaptureFile::CaptureFile() = default;

CaptureFile::~CaptureFile() {
    finish();
}

int CaptureFile::create(const std::string& target, const media::AviWriterOptions& options,
                        int qscale) {
    target_ = target;
    qscale_ = qscale;
    width_ = options.width;
    height_ = options.height;
    if (const int e = UnfitTarget(target)) return e;
    if (const int e = lock_.acquire(target)) return e;
    media::AviWriterOptions o = options;
    o.exclusive = true;
    // Starting at EEXIST lets the loop begin; only a name already taken earns another try, up to
    // eight.
    int error = EEXIST;
    for (int attempt = 0; attempt < 8 && error == EEXIST; ++attempt) {
        temporary_ = TemporaryName(target);
        writer_ = media::AviWriter::create(temporary_, o, &error);
        if (writer_) return 0;
    }
    lock_.release();
    return error ? error : EIO;
}

bool CaptureFile::prepare(const Frame& frame) {
    if (frame.width != width_ || frame.height != height_) return false;
    std::vector<std::uint8_t> chunk;
    if (!spare_.empty()) {
        chunk = std::move(spare_.back());
        spare_.pop_back();
    }
    if (IsJpeg(frame.pixelFormat)) {
        chunk.assign(frame.data.begin(), frame.data.end());
    } else {
        if (!encoder_) encoder_ = media::MjpegEncoder::create(width_, height_, qscale_);
        media::PictureRef picture;
        if (!encoder_ || !converter_.toPicture(frame, &picture)) return false;
        const auto& bytes = encoder_->encode(picture);
        chunk.assign(bytes.begin(), bytes.end());
    }
    // writeRepeat reads an empty last_ as nothing written yet, so an empty chunk must not enter
    // the queue.
    if (chunk.empty()) return false;
    prepared_.push_back(std::move(chunk));
    return true;
}

int CaptureFile::commit() {
    // A repeated commit answers 0 without renaming, as the temporary name is gone by then.
    if (!writer_ || committed_) return writer_ ? 0 : EBADF;
    // Over the file the program will read back, whatever the case of its letters.
    const std::string into = base::ResolveIgnoringCase(target_);
    if (std::rename(temporary_.c_str(), into.c_str()) != 0) return errno;
    committed_ = true;
    return 0;
}

int CaptureFile::writePrepared() {
    if (!writer_ || prepared_.empty()) return EBADF;
    // On failure the chunk stays at the front of the queue and last_ is unchanged.
    if (const int e = writer_->writeFrame(prepared_.front().data(), prepared_.front().size()))
        return e;
    // The chunk before last gives its buffer to prepare; beyond four spares it is freed by the
    // next assignment.
    if (spare_.size() < 4) spare_.push_back(std::move(last_));
    last_ = std::move(prepared_.front());
    prepared_.pop_front();
    return 0;
}

int CaptureFile::writeRepeat() {
    if (!writer_ || last_.empty()) return EBADF;
    return writer_->writeFrame(last_.data(), last_.size());
}

int CaptureFile::finish() {
    if (!writer_) {
        lock_.release();
        return 0;
    }
    const int e = writer_->finish();
    writer_.reset();
    // Deleted before the lock is released; its write error no longer matters, so the answer is 0.
    if (!committed_) ::unlink(temporary_.c_str());
    lock_.release();
    return committed_ ? e : 0;
}

int CaptureFileRefusal(const std::string& target, long* holder) {
    *holder = 0;
    if (const int e = UnfitTarget(target)) return e;
    // Taking the lock for a moment proves the folder takes a new file and nobody holds it.
    CaptureFileLock lock;
    const int e = lock.acquire(target);
    *holder = lock.holder();
    // The lock ends with this return, so the answer holds only for now and create checks again.
    return e;
}

}  // namespace vfw
