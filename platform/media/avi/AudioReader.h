#pragma once
// Decodes the first audio stream of a file, whatever FFmpeg decodes, to 16-bit stereo at
// 48 kHz, from any time of the file's timeline to the sample. Its packets are the stream's
// chunks from the source's table, read by position: no demuxer seeks, so a file without an
// index, with an index that leaves the sound out, or with its sound in 'rec ' lists plays from
// anywhere. It runs on whichever thread plays the sound, apart from the video's reader.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/avi/AviSource.h"
#include "platform/media/picture/Ffmpeg.h"

struct SwrContext;

namespace media {

class AudioReader {
public:
    static constexpr int kRate = 48000;
    static constexpr int kChannels = 2;
    static constexpr std::size_t kBytesPerSample = sizeof(std::int16_t);  // signed 16-bit

    // nullptr (and the reason in *why) when the file has no audio stream or none that decodes.
    // This one opens a source of its own.
    static std::unique_ptr<AudioReader> open(const std::string& path, std::string* why);
    // The source's sound stream, at `rate` frames a second (0: the stream's own rate).
    static std::unique_ptr<AudioReader> open(std::shared_ptr<const AviSource> source,
                                             std::string* why, int rate = kRate);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    // What the stream is, for the developer log ("mp3 44100 Hz 2 ch").
    const std::string& description() const { return description_; }
    // Frames a second of what read() gives.
    int rate() const { return rate_; }
    // The next read starts at `seconds` of the file's timeline; before the stream's first
    // sample the sound is silence. False when the stream cannot be read there.
    bool seek(double seconds);
    // Up to `frames` stereo frames into `out`: how many were written, 0 at the end of the
    // stream, -1 when it cannot be decoded any further.
    long read(std::int16_t* out, long frames);

private:
    AudioReader() = default;
    // The time of each chunk, in the stream's samples, by the stream's own rule.
    void placeChunks();
    // The chunk to decode from for stream time `samples` (lossy codecs: a little before).
    std::size_t chunkBefore(double samples) const;
    // Queues the next chunk's packets (what the parser makes of it); false at the end.
    bool fillQueue();
    bool queuePacket(const std::uint8_t* data, int size, std::int64_t pts);
    // The time, in stream samples, of a byte of the stream's data.
    std::int64_t ptsAtByte(std::int64_t byte) const;
    // Decodes the next frame into pending_; false at the end or on failure (failed_).
    bool decodeMore();
    bool convert(AVFrame* frame);
    // Moves what the converter still holds into pending_ and lets it go.
    void flushConverter();

    std::shared_ptr<const AviSource> source_;
    const std::vector<AviChunk>* chunks_ = nullptr;  // the source's sound table
    std::vector<std::int64_t> chunkStart_;           // stream samples before each chunk, and in all
    std::vector<std::int64_t> chunkBytes_;           // stream bytes before each chunk, and in all
    double streamStart_ = 0;                         // seconds of the timeline before the stream
    int streamRate_ = 0;                             // the codec's samples a second
    int rate_ = kRate;
    CodecPtr codec_;
    ParserPtr parser_;  // joins frames that chunks split (MP3, AAC, AC-3), none for PCM
    CodecPtr parserCtx_;
    bool parserFlushed_ = false;
    std::deque<PacketPtr> queue_;  // packets made, not yet taken by the decoder
    FramePtr frame_;
    std::vector<std::uint8_t> chunk_;  // the chunk being parsed
    SwrContext* swr_ = nullptr;
    int swrRate_ = 0;
    int swrFormat_ = -1;
    AVChannelLayout swrLayout_{};
    double shift_ = 0;  // seconds the decoder's output runs late (MP3's encoder delay)
    std::string description_;
    std::size_t next_ = 0;               // next chunk to send
    std::vector<std::int16_t> pending_;  // converted frames not yet read, interleaved
    std::size_t taken_ = 0;              // samples of pending_ already read
    std::int64_t target_ = 0;            // output frame the next read starts at, timeline-wide
    std::int64_t start_ = 0;             // timeline frame of pending_[taken_] until aligned_
    bool placed_ = false;                // start_ is known (the first frame after a seek)
    bool aligned_ = false;               // pending_ starts at target_ (silence or drop done)
    bool draining_ = false;
    bool ended_ = false;
    bool failed_ = false;
    int badPackets_ = 0;  // in a row
};

}  // namespace media
