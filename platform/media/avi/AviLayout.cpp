#include "platform/media/avi/AviLayout.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/base/Fd.h"
#include "platform/media/picture/Log.h"

namespace media {

namespace {

class File {
public:
    File(const std::string& path, int fd)
        : own_(fd < 0 ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1),
          fd_(fd < 0 ? own_.get() : fd) {}
    bool ok() const { return fd_ >= 0; }
    std::int64_t size() const {
        struct stat st {};
        return ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
    }
    // True when all `n` bytes were read.
    bool read(std::int64_t at, void* to, std::size_t n) const {
        return base::ReadAllAt(fd_, at, to, n);
    }

private:
    base::UniqueFd own_;
    int fd_;
};

// Headers larger than this are not believed.
constexpr std::uint32_t kMaxHeaderChunk = 1u << 20;
// A format block is a bitmap header with its palette or a few hundred bytes of codec data.
constexpr std::uint32_t kMaxFormat = 256u << 10;
constexpr std::int64_t kMaxIdx1Entries = std::int64_t(kMaxChunks) * 4;

// One stream whose chunks are listed.
struct Listed {
    int stream = -1;
    bool all = false;  // every chunk type of the stream (not just video frames)
    std::vector<AviChunk>* chunks = nullptr;
    bool* hasIndex = nullptr;
    std::vector<std::uint8_t> superIndex{};  // its 'indx'
    bool fromOdml = false;                   // listed from the OpenDML indexes
};

struct Reader {
    Reader(const File& f, std::int64_t size, AviLayout* layout)
        : file(f), fileSize(size), out(layout) {
        lists[0].chunks = &layout->chunks;
        lists[0].hasIndex = &layout->hasIndex;
        lists[1].chunks = &layout->audioChunks;
        lists[1].hasIndex = &layout->audioHasIndex;
    }
    const File& file;
    std::int64_t fileSize;
    AviLayout* out;
    bool firstStreams = false;  // the streams to list are chosen as the headers are read
    Listed lists[2];            // [0] the stream asked for (video), [1] the first sound stream
    bool headersDone = false;
    std::int64_t firstMovi = -1;  // payload start of the first 'movi' list
    std::int64_t idx1Offset = -1;
    std::uint32_t idx1Size = 0;
    std::size_t visited = 0;  // chunk headers read in 'movi' lists, against endless junk
    bool odmlTried = false;

    bool listing() const { return lists[0].stream >= 0 || lists[1].stream >= 0; }
    // Whether any stream's chunks still have to be found by walking the data.
    bool needWalk() const {
        for (const Listed& l : lists)
            if (l.stream >= 0 && !l.fromOdml) return true;
        return false;
    }

    bool parseStrl(std::int64_t at, std::int64_t end) {
        AviStream stream;
        bool sawHeader = false;
        const int index = int(out->streams.size());
        while (at + 8 <= end) {
            std::uint8_t h[8];
            if (!file.read(at, h, 8)) return false;
            const std::uint32_t id = base::Le32(h), size = base::Le32(h + 4);
            if (size > kMaxHeaderChunk || at + 8 + size > end) return false;
            if (id == base::FourCC("strh")) {
                if (size < 48) return false;
                std::uint8_t b[64] = {};
                if (!file.read(at + 8, b, size < 64 ? size : 64)) return false;
                AviStreamHeader& s = stream.header;
                s.fccType = base::Le32(b);
                s.fccHandler = base::Le32(b + 4);
                s.flags = base::Le32(b + 8);
                s.priority = base::Le16(b + 12);
                s.language = base::Le16(b + 14);
                s.initialFrames = base::Le32(b + 16);
                s.scale = base::Le32(b + 20);
                s.rate = base::Le32(b + 24);
                s.start = base::Le32(b + 28);
                s.length = base::Le32(b + 32);
                s.suggestedBufferSize = base::Le32(b + 36);
                s.quality = base::Le32(b + 40);
                s.sampleSize = base::Le32(b + 44);
                if (size >= 56)
                    for (int i = 0; i < 4; ++i)
                        s.frame[i] = std::int16_t(base::Le16(b + 48 + 2 * i));
                if (!sawHeader && firstStreams && index < kMaxStreams) {
                    if (s.fccType == kVideoStream && lists[0].stream < 0) lists[0].stream = index;
                    if (s.fccType == kAudioStream && lists[1].stream < 0) lists[1].stream = index;
                }
                sawHeader = true;
            } else if (id == base::FourCC("strf")) {
                if (size > kMaxFormat) return false;
                stream.format.resize(size);
                if (size && !file.read(at + 8, stream.format.data(), size)) return false;
            } else if (id == base::FourCC("indx")) {
                for (Listed& l : lists) {
                    if (l.stream != index) continue;
                    l.superIndex.resize(size);
                    if (size && !file.read(at + 8, l.superIndex.data(), size)) l.superIndex.clear();
                }
            } else if (id == base::FourCC("strn") && size <= 256) {
                std::string name(size, '\0');
                if (size && !file.read(at + 8, name.data(), size)) return false;
                stream.name = name.c_str();
            }
            at += 8 + std::int64_t(size) + (size & 1);
        }
        if (!sawHeader) return false;
        if (out->streams.size() >= std::size_t(kMaxStreams)) return false;
        out->streams.push_back(std::move(stream));
        return true;
    }

    bool parseHdrl(std::int64_t at, std::int64_t end) {
        while (at + 12 <= end) {
            std::uint8_t h[12];
            if (!file.read(at, h, 12)) return false;
            const std::uint32_t id = base::Le32(h), size = base::Le32(h + 4);
            const std::int64_t next = at + 8 + std::int64_t(size) + (size & 1);
            if (id == base::FourCC("LIST") && base::Le32(h + 8) == base::FourCC("strl")) {
                if (at + 8 + std::int64_t(size) > end) return false;
                if (!parseStrl(at + 12, at + 8 + size)) return false;
            }
            at = next;
        }
        headersDone = true;
        return !out->streams.empty();
    }

    // A data chunk id is two decimal digits (the stream) and two characters (the kind).
    static int streamOf(std::uint32_t id) {
        const int a = int(id & 0xFF) - '0', b = int((id >> 8) & 0xFF) - '0';
        if (a < 0 || a > 9 || b < 0 || b > 9) return -1;
        return a * 10 + b;
    }

    static bool wanted(const Listed& l, std::uint32_t id) {
        if (l.stream < 0 || streamOf(id) != l.stream) return false;
        const std::uint32_t kind = id >> 16;
        if (l.all) return kind != (base::FourCC("00pc") >> 16);  // palette changes are no samples
        return kind == (base::FourCC("00dc") >> 16) || kind == (base::FourCC("00db") >> 16);
    }

    // Lists the wanted chunks of one 'movi' list (and its 'rec ' lists). False once a chunk
    // runs past the end of the file: the rest of the file is not read.
    bool walkMovi(std::int64_t at, std::int64_t end) {
        if (firstMovi < 0) firstMovi = at;
        std::int64_t outer = -1;  // end of the enclosing movi while inside a 'rec ' list
        Listed& video = lists[0];
        for (;;) {
            if (at + 8 > end) {
                if (outer < 0) return true;
                at = end;
                end = outer;
                outer = -1;
                continue;
            }
            if (++visited > 4 * kMaxChunks) return false;
            std::uint8_t h[12];
            if (!file.read(at, h, 8)) return false;
            const std::uint32_t id = base::Le32(h), size = base::Le32(h + 4);
            if (id == base::FourCC("LIST")) {
                if (!file.read(at + 8, h + 8, 4)) return false;
                if (base::Le32(h + 8) == base::FourCC("rec ") && outer < 0) {
                    std::int64_t recEnd = at + 8 + std::int64_t(size);
                    if (recEnd > end) recEnd = end;
                    outer = end;
                    end = recEnd;
                    at += 12;
                    continue;
                }
            } else if (video.stream >= 0 && !video.all && !video.fromOdml &&
                       streamOf(id) == video.stream && (id >> 16) == (base::FourCC("00pc") >> 16)) {
                if (at + 8 + std::int64_t(size) > fileSize) return false;  // cut short
                if (out->paletteChanges.size() < kMaxPaletteChanges)
                    out->paletteChanges.push_back(
                        AviPaletteChange{std::int64_t(video.chunks->size()), at + 8, size});
            } else {
                for (Listed& l : lists) {
                    if (l.fromOdml || !wanted(l, id)) continue;
                    if (at + 8 + std::int64_t(size) > fileSize) return false;  // cut short
                    if (l.chunks->size() >= kMaxChunks) {
                        out->capped = true;
                        return false;
                    }
                    l.chunks->push_back(AviChunk{at + 8, size, -1});
                }
            }
            at += 8 + std::int64_t(size) + (size & 1);
        }
    }

    // Walks the chunks of one RIFF form ('AVI ' or 'AVIX').
    bool walkRiff(std::int64_t at, std::int64_t end) {
        while (at + 8 <= end) {
            std::uint8_t h[12];
            if (!file.read(at, h, 8)) return headersDone;
            const std::uint32_t id = base::Le32(h), size = base::Le32(h + 4);
            std::int64_t chunkEnd = at + 8 + std::int64_t(size);
            if (id == base::FourCC("LIST")) {
                if (!file.read(at + 8, h + 8, 4)) return headersDone;
                const std::uint32_t kind = base::Le32(h + 8);
                if (kind == base::FourCC("hdrl") && !headersDone) {
                    if (size > kMaxHeaderChunk * 16 || chunkEnd > fileSize) return false;
                    if (!parseHdrl(at + 12, chunkEnd)) return false;
                    for (Listed& l : lists)
                        if (l.stream >= 0 && std::size_t(l.stream) < out->streams.size())
                            l.all =
                                out->streams[std::size_t(l.stream)].header.fccType != kVideoStream;
                        else
                            l.stream = -1;
                    out->chunkStream = lists[0].stream;
                    out->audioStream = lists[1].stream;
                } else if (kind == base::FourCC("movi")) {
                    if (!headersDone) return false;
                    if (!odmlTried && listing()) {
                        odmlTried = true;
                        for (Listed& l : lists) {
                            if (l.stream < 0 || readOdmlIndex(l)) continue;
                            l.chunks->clear();
                            if (&l == &lists[0]) out->capped = false;
                        }
                    }
                    // A capture that was killed leaves the list size unwritten.
                    if (size < 4 || chunkEnd > fileSize) chunkEnd = fileSize;
                    // Headers only, or chunks already listed from the indexes: the data is
                    // not walked.
                    if (!needWalk()) {
                        at = chunkEnd + (size & 1);
                        continue;
                    }
                    if (!walkMovi(at + 12, chunkEnd)) return true;
                }
            } else if (id == base::FourCC("idx1") && idx1Offset < 0) {
                idx1Offset = at + 8;
                idx1Size = size;
            }
            at = chunkEnd + (size & 1);
        }
        return headersDone;
    }

    // The chunks of one part, from its 'ix##' standard index; false when it does not hold.
    bool readPartIndex(Listed& l, std::int64_t at, std::uint32_t chunkId) {
        std::uint8_t h[32];
        if (!file.read(at, h, 32)) return false;
        const std::uint32_t size = base::Le32(h + 4);
        const std::uint16_t longsPerEntry = base::Le16(h + 8);
        const std::uint32_t entries = base::Le32(h + 12);
        const std::int64_t base = std::int64_t(base::Le64(h + 20));
        // 'ix' and the stream's two digits.
        const int stream = (h[2] - '0') * 10 + (h[3] - '0');
        if (h[0] != 'i' || h[1] != 'x' || h[2] < '0' || h[2] > '9' || h[3] < '0' || h[3] > '9' ||
            stream != l.stream || h[11] != 1 /* index of chunks */ || longsPerEntry != 2 ||
            base::Le32(h + 16) != chunkId || base < 0 ||
            std::int64_t(entries) * 8 > std::int64_t(size) - 24)
            return false;
        std::vector<std::uint8_t> block(8 * 4096);
        for (std::uint32_t i = 0; i < entries;) {
            const std::uint32_t n = std::min<std::uint32_t>(4096, entries - i);
            if (!file.read(at + 32 + 8 * std::int64_t(i), block.data(), 8 * std::size_t(n)))
                return false;
            for (std::uint32_t j = 0; j < n; ++j) {
                const std::int64_t offset = base + base::Le32(&block[8 * j]);
                const std::uint32_t word = base::Le32(&block[8 * j + 4]);
                const std::uint32_t length = word & ~kNotKeyBit;
                if (offset + std::int64_t(length) > fileSize) return true;  // cut short
                if (l.chunks->size() >= kMaxChunks) {
                    out->capped = true;
                    return true;
                }
                l.chunks->push_back(
                    AviChunk{offset, length, std::int8_t((word & kNotKeyBit) ? 0 : 1)});
            }
            i += n;
        }
        return true;
    }

    // Lists a stream's chunks from the OpenDML indexes. False when there are none or they
    // disagree with the file (then the chunks are walked).
    bool readOdmlIndex(Listed& l) {
        const auto& x = l.superIndex;
        if (x.size() < 24 || base::Le16(x.data()) != 4 || x[3] != 0 /* index of indexes */)
            return false;
        const std::uint32_t parts = base::Le32(x.data() + 4);
        const std::uint32_t chunkId = base::Le32(x.data() + 8);
        if (parts == 0 || std::int64_t(parts) * 16 > std::int64_t(x.size()) - 24) return false;
        // Room for the chunks the parts say they index, within what the file can hold (each
        // chunk has an 8-byte header): one allocation instead of a doubling for each.
        std::int64_t claimed = 0;
        for (std::uint32_t i = 0; i < parts; ++i)
            claimed += base::Le32(x.data() + 24 + 16 * std::size_t(i) + 12);
        l.chunks->reserve(std::size_t(std::min({claimed, std::int64_t(kMaxChunks), fileSize / 8})));
        for (std::uint32_t i = 0; i < parts; ++i) {
            const std::int64_t at = std::int64_t(base::Le64(x.data() + 24 + 16 * std::size_t(i)));
            if (at < 0 || at + 32 > fileSize) return false;  // cut short: walk the chunks
            const std::size_t before = l.chunks->size();
            if (!readPartIndex(l, at, chunkId)) return false;
            if (out->capped || l.chunks->size() == before) break;
        }
        if (l.chunks->empty()) return false;
        // The first and the last chunk listed must be where the index says.
        for (const AviChunk* c : {&l.chunks->front(), &l.chunks->back()}) {
            std::uint8_t h[8];
            if (c->offset < 8 || !file.read(c->offset - 8, h, 8) || !wanted(l, base::Le32(h)) ||
                base::Le32(h + 4) != c->size)
                return false;
        }
        l.fromOdml = true;
        *l.hasIndex = true;
        if (&l == &lists[0]) out->fromOdmlIndex = true;
        return true;
    }

    // Key flags from the 'idx1' index, for every stream listed by the walk; one read of it.
    void applyIdx1() {
        if (idx1Offset < 0) return;
        struct Entries {
            std::vector<std::int8_t> keys;
            std::vector<std::int64_t> offsets;
        } found[2];
        bool any = false;
        for (const Listed& l : lists)
            any = any || (l.stream >= 0 && !l.fromOdml && !l.chunks->empty());
        if (!any) return;
        std::int64_t entries = idx1Size / 16;
        if (idx1Offset + entries * 16 > fileSize) entries = (fileSize - idx1Offset) / 16;
        if (entries > kMaxIdx1Entries) entries = kMaxIdx1Entries;
        std::vector<std::uint8_t> block(16 * 4096);
        for (std::int64_t i = 0; i < entries;) {
            const std::int64_t n = std::min<std::int64_t>(4096, entries - i);
            if (!file.read(idx1Offset + 16 * i, block.data(), std::size_t(16 * n))) return;
            for (std::int64_t j = 0; j < n; ++j) {
                const std::uint8_t* e = &block[std::size_t(16 * j)];
                for (int k = 0; k < 2; ++k) {
                    const Listed& l = lists[k];
                    if (l.fromOdml || !wanted(l, base::Le32(e)) ||
                        found[k].keys.size() >= l.chunks->size())
                        continue;
                    found[k].keys.push_back((base::Le32(e + 4) & kAviifKeyFrame) ? 1 : 0);
                    found[k].offsets.push_back(base::Le32(e + 8));
                }
            }
            i += n;
        }
        for (int k = 0; k < 2; ++k) {
            const Listed& l = lists[k];
            const auto& keys = found[k].keys;
            const auto& offsets = found[k].offsets;
            if (keys.empty()) continue;
            std::vector<AviChunk>& chunks = *l.chunks;
            // Offsets count from the 'movi' fourcc or from the file start; either way the
            // chunk header lies 8 bytes before the payload.
            const std::int64_t first = chunks[0].offset - 8;
            const std::int64_t base = offsets[0] == first ? 0 : first - offsets[0];
            bool agrees = true;
            for (std::size_t c = 0; c < keys.size() && agrees; ++c)
                agrees = offsets[c] + base == chunks[c].offset - 8;
            if (!agrees) continue;  // the index disagrees: its flags say nothing
            for (std::size_t c = 0; c < keys.size(); ++c) chunks[c].key = keys[c];
            *l.hasIndex = keys.size() == chunks.size();
        }
    }
};

}  // namespace

namespace {
std::atomic<std::int64_t> g_walks{0};
}  // namespace

std::int64_t AviWalks() {
    return g_walks.load();
}

AviError ReadAviLayout(const std::string& path, int chunkStream, AviLayout* layout, int fd) {
    ++g_walks;
    *layout = AviLayout{};
    File file(path, fd);
    if (!file.ok()) return AviError::Open;
    const std::int64_t fileSize = file.size();
    if (fileSize < 0) return AviError::Open;
    layout->fileSize = fileSize;
    std::uint8_t h[12];
    if (!file.read(0, h, 12)) return AviError::Format;
    if (base::Le32(h) != base::FourCC("RIFF") || base::Le32(h + 8) != base::FourCC("AVI "))
        return AviError::Format;

    Reader r(file, fileSize, layout);
    r.firstStreams = chunkStream == kFirstStreams;
    if (chunkStream >= 0) r.lists[0].stream = chunkStream;
    std::int64_t at = 0;
    bool first = true;
    // The first form is 'AVI '; OpenDML files continue in 'AVIX' forms.
    while (at + 12 <= fileSize) {
        if (!file.read(at, h, 12)) break;
        const std::uint32_t size = base::Le32(h + 4);
        if (base::Le32(h) != base::FourCC("RIFF") ||
            base::Le32(h + 8) != base::FourCC(first ? "AVI " : "AVIX"))
            break;
        std::int64_t end = at + 8 + std::int64_t(size);
        if (size < 4 || end > fileSize) end = fileSize;
        if (!r.walkRiff(at + 12, end)) return AviError::Format;
        if (first) r.applyIdx1();
        first = false;
        at = end + (size & 1);
    }
    if (!r.headersDone || layout->streams.empty()) return AviError::Format;
    // Never a silent cut: this is said even while the developer log is quiet.
    if (layout->capped)
        qCCritical(lcMedia,
                   "%s holds more than %zu frames in a stream; only the first %zu are read",
                   path.c_str(), kMaxChunks, kMaxChunks);
    return AviError::None;
}

}  // namespace media
