#pragma once
// Reads the RIFF structure of an AVI file ourselves: the stream headers exactly as written,
// and the data chunks of one stream in file order. FFmpeg hides or rewrites both (its
// nb_frames is the header's guess, its seeks fail without an index), so frame numbering,
// counting and seeking start from this table.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/Bytes.h"

namespace media {

// A video stream's type ('strh' fccType), and a sound stream's.
constexpr std::uint32_t kVideoStream = base::FourCC("vids");
constexpr std::uint32_t kAudioStream = base::FourCC("auds");
// An 'idx1' entry's flag for a key frame, and the bit of an OpenDML index entry's size that
// marks a frame that is not one.
constexpr std::uint32_t kAviifKeyFrame = 0x10;
constexpr std::uint32_t kNotKeyBit = 0x80000000u;

struct AviStreamHeader {  // 'strh', little-endian fields as stored
    std::uint32_t fccType = 0;
    std::uint32_t fccHandler = 0;
    std::uint32_t flags = 0;
    std::uint16_t priority = 0;
    std::uint16_t language = 0;
    std::uint32_t initialFrames = 0;
    std::uint32_t scale = 0;
    std::uint32_t rate = 0;
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::uint32_t suggestedBufferSize = 0;
    std::uint32_t quality = 0;
    std::uint32_t sampleSize = 0;
    std::int16_t frame[4] = {0, 0, 0, 0};  // left, top, right, bottom
};

struct AviStream {
    AviStreamHeader header;
    std::vector<std::uint8_t> format;  // 'strf' payload (a BITMAPINFOHEADER for video)
    std::string name;                  // 'strn'
};

struct AviChunk {
    std::int64_t offset = 0;  // of the payload
    std::uint32_t size = 0;
    std::int8_t key = -1;  // 1 key frame, 0 not, -1 unknown (no index entry)
};

// A palette change ('##pc' chunk) of a palettised video stream.
struct AviPaletteChange {
    std::int64_t chunk = 0;   // the first data chunk it applies to
    std::int64_t offset = 0;  // of the payload
    std::uint32_t size = 0;
};

struct AviLayout {
    std::vector<AviStream> streams;                // in file order
    int chunkStream = -1;                          // the stream listed in `chunks` (-1: none)
    std::vector<AviChunk> chunks;                  // of the stream asked for, complete chunks only
    std::vector<AviPaletteChange> paletteChanges;  // of a video stream asked for, when walked
    bool hasIndex = false;       // an idx1 or OpenDML index whose entries matched the chunks
    bool fromOdmlIndex = false;  // chunks listed from the OpenDML per-part indexes
    bool capped = false;         // the stream holds more than kMaxChunks chunks
    // A second stream listed in the same walk (the first sound stream, for the one source).
    int audioStream = -1;
    std::vector<AviChunk> audioChunks;
    bool audioHasIndex = false;  // an index gave (or confirmed) every one of them
    std::int64_t fileSize = 0;
};

// Bounds on what a header may claim.
constexpr int kMaxStreams = 64;
constexpr std::size_t kMaxChunks = 1u << 20;      // 19 hours at 15 frames a second
constexpr std::size_t kMaxPaletteChanges = 4096;  // later ones are not applied

enum class AviError { None, Open, Read, Format };

// `chunkStream` for the first video stream, with the first sound stream listed beside it.
constexpr int kFirstStreams = -2;

// Parses the headers and, when `chunkStream` >= 0, lists that stream's data chunks (video:
// 'NNdb'/'NNdc'; other types: every 'NN..' chunk except index chunks). Stops listing at
// the first chunk that runs past the end of the file. An OpenDML file's per-part indexes
// ('indx' and its 'ix##' chunks) give the chunks and key frames without reading the data;
// a file without usable ones is walked chunk by chunk. With kFirstStreams, the first video
// stream's chunks go to `chunks` and the first sound stream's to `audioChunks`, from the same
// indexes or the same walk. `fd`, when not -1, is read instead of opening `path`.
AviError ReadAviLayout(const std::string& path, int chunkStream, AviLayout* layout, int fd = -1);

// How many times this process has read a file's structure with ReadAviLayout: one open of
// the playback device should cost one.
std::int64_t AviWalks();

}  // namespace media
