/*
 * Streams compressed frames into a file made of a fixed-size header block, a first RIFF and as
 * many AVIX RIFFs as the size limit forces. create() writes the header, writeFrame() appends one
 * chunk and notes its offset and size, and closeRiff() turns those notes into indices before
 * startRiff() opens the next RIFF. end_ is the shared cursor: append() advances it only after a
 * complete write, while counts and sizes are patched in place through writeAt(), which leaves it
 * alone. finish() comes last, and the destructor runs it if the caller did not.
 */
#include "platform/media/avi/AviWriter.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace media {
namespace {

constexpr std::uint32_t kRiff = base::FourCC('R', 'I', 'F', 'F');
constexpr std::uint32_t kList = base::FourCC('L', 'I', 'S', 'T');
constexpr std::uint32_t kChunkId = base::FourCC('0', '0', 'd', 'c');
constexpr std::uint32_t kIx00 = base::FourCC('i', 'x', '0', '0');
constexpr std::uint32_t kIdx1 = base::FourCC('i', 'd', 'x', '1');
constexpr std::uint32_t kAvifHasIndex = 0x10;
constexpr std::uint32_t kAvifIsInterleaved = 0x100;

// Room for this many RIFFs in the super index: 256 GiB at the OpenDML RIFF size.
constexpr std::uint32_t kSuperEntries = 256;
// A 24-byte fixed part, then 16 bytes per entry: 24 + 16 * 256 = 4120.
constexpr std::uint32_t kIndxBytes = 24 + 16 * kSuperEntries;
constexpr std::uint32_t kDmlhBytes = 248;

// Fixed layout of the header block (offsets from the start of the file).
constexpr std::uint64_t kAvihData = 32;
constexpr std::uint64_t kStrlList = 88;
constexpr std::uint64_t kStrhData = 108;
constexpr std::uint64_t kIndx = 212;
// The super index takes its full size from the start, so this list begins at 212 + 8 + 4120 = 4340
// and the header ends at 4608.
constexpr std::uint64_t kOdmlList = kIndx + 8 + kIndxBytes;
constexpr std::uint64_t kDmlhData = kOdmlList + 20;
constexpr std::uint64_t kHeaderEnd = kDmlhData + kDmlhBytes;
constexpr std::uint64_t kFirstMovi = kHeaderEnd;  // "LIST" of the first movi list

// Builds records in memory low byte first, so the file is little-endian whatever the host's order:
// u32(0x10) gives 10 00 00 00.
class Bytes {
public:
    void u8(std::uint8_t v) { data_.push_back(v); }
    void u16(std::uint16_t v) { u8(v & 0xff), u8(v >> 8); }
    void u32(std::uint32_t v) { u16(v & 0xffff), u16(v >> 16); }
    void u64(std::uint64_t v) { u32(std::uint32_t(v)), u32(std::uint32_t(v >> 32)); }
    void zeros(std::size_t n) { data_.insert(data_.end(), n, 0); }
    std::size_t size() const { return data_.size(); }
    const std::uint8_t* data() const { return data_.data(); }

private:
    std::vector<std::uint8_t> data_;
};

}  // namespace

AviWriter::AviWriter(int fd, const AviWriterOptions& options) : fd_(fd), options_(options) {}

std::unique_ptr<AviWriter> AviWriter::create(const std::string& path,
                                             const AviWriterOptions& options, int* error) {
    const int fd =
        ::open(path.c_str(),
               O_WRONLY | O_CREAT | O_CLOEXEC | (options.exclusive ? O_EXCL : O_TRUNC), 0666);
    if (fd < 0) {
        if (error) *error = errno;
        return nullptr;
    }
    std::unique_ptr<AviWriter> writer(new AviWriter(fd, options));
    writer->riff_.start = 0;
    writer->riff_.moviList = kFirstMovi;
    if (const int e = writer->writeHeaders()) {
        if (error) *error = e;
        // Must be set before the writer goes away, or its destructor would run finish() on the
        // closed descriptor.
        writer->finished_ = true;  // nothing worth keeping
        writer->fd_.reset();
        ::unlink(path.c_str());
        return nullptr;
    }
    writer->lastRefresh_ = std::chrono::steady_clock::now();
    return writer;
}

// An errno from finish() is lost here; a caller that needs it has to call finish() itself.
AviWriter::~AviWriter() {
    if (!finished_) finish();
}

int AviWriter::writeAt(std::uint64_t offset, const void* data, std::size_t size) {
    return base::WriteAllAt(fd_.get(), std::int64_t(offset), data, size);
}

int AviWriter::writeRiffSizes(std::uint32_t riffSize, std::uint32_t moviSize) {
    Bytes riff, movi;
    riff.u32(riffSize), movi.u32(moviSize);
    if (const int e = writeAt(riff_.start + 4, riff.data(), riff.size())) return e;
    return writeAt(riff_.moviList + 4, movi.data(), movi.size());
}

// Writes up to three parts as one record at end_. A non-null c makes all three count, even those
// of zero length. After a failure end_ still marks the old end, so leftovers lie past it until
// finish() cuts them off.
int AviWriter::append(const void* a, std::size_t na, const void* b, std::size_t nb, const void* c,
                      std::size_t nc) {
    iovec iov[3] = {
        {const_cast<void*>(a), na}, {const_cast<void*>(b), nb}, {const_cast<void*>(c), nc}};
    const int count = c ? 3 : b ? 2 : 1;
    std::uint64_t bytes = 0;
    for (int i = 0; i < count; ++i) bytes += iov[i].iov_len;
    if (const int e = base::WriteParts(fd_.get(), std::int64_t(end_), iov, count)) return e;
    end_ += bytes;  // only a complete append counts
    return 0;
}

// Rebuilds the header block from the current fields and writes it at offset 0. It has the same
// length on every call, 4620 bytes with the first 12 of the movi list, so a rewrite never touches
// a frame. rate and scale must not be zero, as both are divisors.
int AviWriter::writeHeaders() {
    // Adding half the divisor rounds to the nearest microsecond: rate 15 and scale 1 give 66667.
    const std::uint32_t usPerFrame =
        std::uint32_t((1000000ull * options_.scale + options_.rate / 2) / options_.rate);
    const bool firstOpen = done_.empty();
    // Sizes of the first RIFF and its movi list: running while it is open, fixed once closed.
    std::uint32_t riffSize, moviSize;
    if (firstOpen) {
        // On the first call end_ is still 0, so the sizes are those of an empty movi list: 4612
        // and 4.
        const std::uint64_t e = end_ < kHeaderEnd + 12 ? kHeaderEnd + 12 : end_;
        riffSize = std::uint32_t(e - 8);
        moviSize = std::uint32_t(e - kFirstMovi - 8);
    } else {
        riffSize = firstRiffSize_;
        moviSize = firstMoviSize_;
    }

    Bytes h;
    h.u32(kRiff), h.u32(riffSize), h.u32(base::FourCC('A', 'V', 'I', ' '));
    h.u32(kList), h.u32(std::uint32_t(kHeaderEnd - 20)), h.u32(base::FourCC('h', 'd', 'r', 'l'));
    h.u32(base::FourCC('a', 'v', 'i', 'h')), h.u32(56);
    h.u32(usPerFrame);
    h.u32(maxChunk_ * options_.rate / options_.scale);
    h.u32(0);
    h.u32(kAvifHasIndex | kAvifIsInterleaved);
    // Counts the first RIFF only, which is all a reader without OpenDML support reaches; the
    // stream header and dmlh carry the total.
    h.u32(firstOpen ? totalFrames_ : firstRiffFrames_);
    h.u32(0);
    h.u32(1);
    h.u32(maxChunk_ + 8);
    h.u32(std::uint32_t(options_.width)), h.u32(std::uint32_t(options_.height));
    h.zeros(16);
    h.u32(kList), h.u32(std::uint32_t(kOdmlList - kStrlList - 8)),
        h.u32(base::FourCC('s', 't', 'r', 'l'));
    h.u32(base::FourCC('s', 't', 'r', 'h')), h.u32(56);
    h.u32(kVideoStream), h.u32(options_.handler);
    h.u32(0), h.u16(0), h.u16(0), h.u32(0);
    h.u32(options_.scale), h.u32(options_.rate), h.u32(0);
    h.u32(totalFrames_);
    h.u32(maxChunk_ + 8);
    h.u32(0xffffffffu), h.u32(0);
    h.u16(0), h.u16(0), h.u16(std::uint16_t(options_.width)), h.u16(std::uint16_t(options_.height));
    h.u32(base::FourCC('s', 't', 'r', 'f')), h.u32(40);
    h.u32(40), h.u32(std::uint32_t(options_.width)), h.u32(std::uint32_t(options_.height));
    h.u16(1), h.u16(options_.bitCount), h.u32(options_.handler);
    h.u32(std::uint32_t(options_.width) * std::uint32_t(options_.height) * 3);
    h.zeros(16);
    // Super index over the ix00 chunks of the closed RIFFs.
    h.u32(base::FourCC('i', 'n', 'd', 'x')), h.u32(kIndxBytes);
    h.u16(4), h.u8(0), h.u8(0);
    h.u32(std::uint32_t(superEntries_.size()));
    h.u32(kChunkId), h.zeros(12);
    // Unused slots are filled with zeros so that whatever follows the index keeps its offset as
    // entries are added.
    for (std::size_t i = 0; i < kSuperEntries; ++i) {
        if (i < superEntries_.size()) {
            h.u64(superEntries_[i].first), h.u32(superEntries_[i].second),
                h.u32(superDurations_[i]);
        } else {
            h.zeros(16);
        }
    }
    h.u32(kList), h.u32(std::uint32_t(kHeaderEnd - kOdmlList - 8)),
        h.u32(base::FourCC('o', 'd', 'm', 'l'));
    h.u32(base::FourCC('d', 'm', 'l', 'h')), h.u32(kDmlhBytes);
    h.u32(totalFrames_), h.zeros(kDmlhBytes - 4);
    h.u32(kList), h.u32(moviSize), h.u32(base::FourCC('m', 'o', 'v', 'i'));
    static_assert(kAvihData + 16 == 48 && kStrhData + 32 == 140);

    if (const int e = writeAt(0, h.data(), h.size())) return e;
    // Only the first call moves end_, to just after "movi", where the first frame goes.
    if (end_ < h.size()) end_ = h.size();
    return 0;
}

int AviWriter::refreshCounts() {
    if (const int e = writeHeaders()) return e;
    if (riff_.start != 0) {  // an AVIX RIFF is open: its own sizes
        if (const int e = writeRiffSizes(std::uint32_t(end_ - riff_.start - 8),
                                         std::uint32_t(end_ - riff_.moviList - 8)))
            return e;
    }
    lastRefresh_ = std::chrono::steady_clock::now();
    return 0;
}

// The sizes 16 and 4 describe a RIFF with an empty movi list; refreshCounts() and closeRiff()
// patch them later. riff_ is replaced only once these 24 bytes are in the file.
int AviWriter::startRiff() {
    Riff r;
    r.start = end_;
    r.moviList = end_ + 12;
    Bytes b;
    b.u32(kRiff), b.u32(16), b.u32(base::FourCC('A', 'V', 'I', 'X'));
    b.u32(kList), b.u32(4), b.u32(base::FourCC('m', 'o', 'v', 'i'));
    if (const int e = append(b.data(), b.size())) return e;
    riff_ = std::move(r);
    return 0;
}

// Ends the open RIFF: ix00 inside the movi list, then idx1 after it for the first RIFF only, then
// the sizes. If either index fails to write, both are dropped and end_ goes back to the last
// frame.
int AviWriter::closeRiff() {
    if (superEntries_.size() >= kSuperEntries) return EFBIG;
    const std::uint64_t before = end_;
    const std::uint64_t moviFourCC = riff_.moviList + 8;
    // ix00 at the end of the movi list.
    Bytes ix;
    // The size field leaves out the 8-byte chunk header: 100 frames give 824 here and 832 bytes in
    // all.
    ix.u32(kIx00), ix.u32(std::uint32_t(24 + 8 * riff_.chunks.size()));
    ix.u16(2), ix.u8(0), ix.u8(1);
    ix.u32(std::uint32_t(riff_.chunks.size()));
    ix.u32(kChunkId);
    ix.u64(moviFourCC);
    ix.u32(0);
    // These offsets point at the frame data, 8 bytes past the chunk header that the noted offset
    // and idx1 refer to.
    for (const auto& [offset, sizeKey] : riff_.chunks) ix.u32(offset + 8), ix.u32(sizeKey);
    const std::uint64_t ixAt = end_;
    int e = append(ix.data(), ix.size());
    // Taken before idx1 is appended, because idx1 belongs to the RIFF's size but not to the movi
    // list's.
    const std::uint64_t moviEnd = end_;
    if (e == 0 && riff_.start == 0) {
        Bytes idx;
        idx.u32(kIdx1), idx.u32(std::uint32_t(16 * idx1_.size()));
        for (const auto& [offset, sizeKey] : idx1_) {
            idx.u32(kChunkId);
            idx.u32((sizeKey & kNotKeyBit) ? 0 : kAviifKeyFrame);
            idx.u32(offset);
            idx.u32(sizeKey & ~kNotKeyBit);
        }
        e = append(idx.data(), idx.size());
    }
    if (e != 0) {
        // No room for the indices: the frames stay, the file is read without them.
        end_ = before;
        ::ftruncate(fd_.get(), off_t(end_));
        if (riff_.start == 0) {
            firstRiffFrames_ = riff_.frames;
            firstRiffSize_ = std::uint32_t(end_ - 8);
            firstMoviSize_ = std::uint32_t(end_ - kFirstMovi - 8);
        }
        if (riff_.start != 0)
            writeRiffSizes(std::uint32_t(end_ - riff_.start - 8),
                           std::uint32_t(end_ - riff_.moviList - 8));
        return e;
    }
    // writeHeaders() reads both vectors with the same index, so they must grow together.
    superEntries_.emplace_back(ixAt, std::uint32_t(ix.size()));
    superDurations_.push_back(riff_.frames);
    const std::uint32_t riffSize = std::uint32_t(end_ - riff_.start - 8);
    const std::uint32_t moviSize = std::uint32_t(moviEnd - riff_.moviList - 8);
    if (riff_.start == 0) {
        firstRiffFrames_ = riff_.frames;
        firstRiffSize_ = riffSize;
        firstMoviSize_ = moviSize;
    } else {
        if (const int w = writeRiffSizes(riffSize, moviSize)) return w;
    }
    // Once done_ has an entry, writeHeaders() takes the first RIFF's stored values instead of
    // end_, so those must be set by now.
    done_.push_back(Riff{riff_.start, riff_.moviList, riff_.frames, {}});
    riff_.chunks.clear();
    return 0;
}

int AviWriter::writeFrame(const void* data, std::size_t size, bool keyFrame) {
    if (finished_) return EBADF;
    if (failed_) return failed_;
    // Keeps the top bit of the 32-bit size free, where an OpenDML index entry marks a frame that
    // is not a key frame.
    if (size > 0x7fffffffu) return EINVAL;
    // RIFF chunks start at even offsets: an odd frame gets one zero byte, which the chunk's size
    // field does not count.
    const std::size_t padded = size + (size & 1);
    // Room that closing this RIFF will need for its indices.
    const std::uint64_t indexRoom =
        32 + 8 * (riff_.chunks.size() + 1) + (riff_.start == 0 ? 8 + 16 * (idx1_.size() + 1) : 0);
    // The indices count towards the limit: frame 100 of the first RIFF reserves 32 + 800 bytes for
    // ix00 and 8 + 1600 for idx1. An empty RIFF takes its frame whatever the size, or an oversized
    // one would never find a place.
    if (end_ + 8 + padded + indexRoom - riff_.start > options_.riffLimit && riff_.frames > 0) {
        int e = closeRiff();
        if (e == 0) e = startRiff();
        if (e == 0) e = refreshCounts();
        if (e != 0) return failed_ = e;
    }
    Bytes head;
    head.u32(kChunkId), head.u32(std::uint32_t(size));
    const std::uint8_t pad = 0;
    const std::uint64_t chunkAt = end_;
    if (const int e = append(head.data(), head.size(), data, size, &pad, padded - size))
        return failed_ = e;
    const std::uint32_t sizeKey = std::uint32_t(size) | (keyFrame ? 0 : kNotKeyBit);
    // Measured from the "movi" FourCC, so the first frame of a RIFF gets 4.
    const std::uint32_t rel = std::uint32_t(chunkAt - (riff_.moviList + 8));
    riff_.chunks.emplace_back(rel, sizeKey);
    if (riff_.start == 0) idx1_.emplace_back(rel, sizeKey);
    ++riff_.frames;
    ++totalFrames_;
    if (size > maxChunk_) maxChunk_ = std::uint32_t(size);
    if (std::chrono::steady_clock::now() - lastRefresh_ >= options_.headerRefresh) {
        if (const int e = refreshCounts()) return failed_ = e;
    }
    return 0;
}

int AviWriter::finish() {
    if (finished_) return 0;
    finished_ = true;
    // Whatever a failed append left past the last complete frame goes.
    if (::ftruncate(fd_.get(), off_t(end_)) != 0 && failed_ == 0) failed_ = errno;
    // Both steps run even after an earlier failure, so the header still gets the counts of the
    // frames that are there; the earliest error is the one returned.
    const int closeError = closeRiff();
    const int headerError = refreshCounts();
    const int result = failed_ ? failed_ : closeError ? closeError : headerError;
    const int closed = fd_.reset();
    return result ? result : closed;
}

}  // namespace media
