#pragma once
// What an audio stream's format record ('strf', a WAVE format) names: the codec by FFmpeg's own
// RIFF tag tables, so a name is never ours to keep up to date.

#include <cstdint>
#include <string>
#include <vector>

namespace media {

struct AudioCodecName {
    std::uint16_t tag = 0;  // the format tag; for an extensible record, its sub-format's
    std::string name;       // FFmpeg's codec name ("pcm_u8", "adpcm_ms", "mp3"); empty: unknown
    std::string longName;   // FFmpeg's description of it ("ADPCM Microsoft")
};

// The codec of a WAVE format record; a record too short for its tag names none.
AudioCodecName NameAudioCodec(const std::vector<std::uint8_t>& format);

}  // namespace media
