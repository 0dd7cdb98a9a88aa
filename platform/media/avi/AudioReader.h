#pragma once
// Decodes the first audio stream of a file, whatever FFmpeg decodes, to 16-bit stereo at
// 48 kHz, from any time of the file's timeline to the sample. It opens its own demuxer, so
// it runs on whichever thread plays the sound, apart from the video's reader.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/picture/Ffmpeg.h"

struct SwrContext;

namespace media {

class AudioReader {
public:
    static constexpr int kRate = 48000;
    static constexpr int kChannels = 2;

    // nullptr (and the reason in *why) when the file has no audio stream or none that decodes.
    static std::unique_ptr<AudioReader> open(const std::string& path, std::string* why);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    // What the stream is, for the developer log ("mp3 44100 Hz 2 ch").
    const std::string& description() const { return description_; }
    // The next read starts at `seconds` of the file's timeline; before the stream's first
    // sample the sound is silence. False when the stream cannot be read there.
    bool seek(double seconds);
    // Up to `frames` stereo frames into `out`: how many were written, 0 at the end of the
    // stream, -1 when it cannot be decoded any further.
    long read(std::int16_t* out, long frames);

private:
    AudioReader() = default;
    // Decodes the next frame into pending_; false at the end or on failure (failed_).
    bool decodeMore();
    bool convert(AVFrame* frame);
    // Moves what the converter still holds into pending_ and lets it go.
    void flushConverter();

    FormatPtr format_;
    CodecPtr codec_;
    PacketPtr packet_;
    FramePtr frame_;
    SwrContext* swr_ = nullptr;
    int swrRate_ = 0;
    int swrFormat_ = -1;
    AVChannelLayout swrLayout_{};
    int stream_ = -1;
    double timeBase_ = 0;
    double shift_ = 0;  // seconds the decoder's output runs late (MP3's encoder delay)
    std::string description_;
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
