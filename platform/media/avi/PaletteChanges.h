#pragma once
// The palettes of a palettised AVI video stream over its chunks: the format record's, then
// each palette change ('##pc' chunk) from the data chunk after it on. A decode that starts
// anywhere hands the decoder the palette in effect there, so colours after a change are
// right also after a seek.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/media/avi/AviLayout.h"

namespace media {

class PaletteChanges {
public:
    // `initial`: the format record's entries as FFmpeg holds them (0xAARRGGBB). A change that
    // cannot be read, or that FFmpeg's demuxer would not apply either, is left out.
    void load(const std::vector<std::uint32_t>& initial,
              const std::vector<AviPaletteChange>& changes, int fd);
    // The palette in effect at data chunk `chunk`: 0 is the format record's.
    std::size_t versionAt(std::int64_t chunk) const;
    // 256 entries.
    const std::vector<std::uint32_t>& palette(std::size_t version) const {
        return palettes_[version];
    }

private:
    std::vector<std::int64_t> from_;                    // first chunk of palettes_[i + 1]
    std::vector<std::vector<std::uint32_t>> palettes_;  // [0]: the format record's
};

}  // namespace media
