#pragma once
// Reads a capture file the way a player would, with FFmpeg alone, and the two RIFF headers
// that carry its frame rate and length, so that a test can say what the file really holds.

#include <cstdint>
#include <string>
#include <vector>

namespace avicheck {

struct AviFacts {
    bool opened = false;
    std::string error;
    int width = 0;
    int height = 0;
    std::string codec;
    // 'avih': microseconds per frame and total frames.
    std::uint32_t microSecPerFrame = 0;
    std::uint32_t totalFrames = 0;
    // The video 'strh': rate / scale frames a second, and its length.
    std::uint32_t rate = 0;
    std::uint32_t scale = 0;
    std::uint32_t length = 0;
    bool hasIndex = false;
    std::int64_t packets = 0;  // chunks of the video stream
    std::int64_t decoded = 0;  // pictures that came out of the decoder
    int decodeErrors = 0;      // failed sends or receives, and error lines of the decoder
    // Luma of one row (at 60 % of the height) of every decoded picture.
    std::vector<std::vector<std::uint8_t>> rows;
    // The bytes of every video chunk, in order, when asked for.
    std::vector<std::vector<std::uint8_t>> chunks;

    double fps() const { return scale ? double(rate) / scale : 0; }
};

AviFacts ReadAvi(const std::string& path, bool keepChunks = false);

// The circular horizontal shift s (-width / 2 < s <= width / 2) that best maps row a onto row b
// (b[x] ~ a[x - s]), and the mean absolute difference left at that shift.
struct Shift {
    int pixels = 0;
    double residual = 0;
};
Shift RowShift(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);

}  // namespace avicheck
