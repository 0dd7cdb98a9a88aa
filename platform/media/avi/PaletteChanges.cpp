/*
 * Turns a list of palette changes into complete 256-entry palettes, so that finding the colours
 * for a chunk is one binary search. load() builds each version from the one before it, and
 * versionAt() gives the index to pass to palette(). There is always one more palette than start
 * chunks. The search needs ascending start chunks, so load() relies on getting the changes in
 * chunk order.
 */
#include "platform/media/avi/PaletteChanges.h"

#include <algorithm>

#include "platform/base/Fd.h"

namespace media {

void PaletteChanges::load(const std::vector<std::uint32_t>& initial,
                          const std::vector<AviPaletteChange>& changes, int fd) {
    from_.clear();
    palettes_.assign(1, std::vector<std::uint32_t>(256, 0));
    std::copy_n(initial.begin(), std::min<std::size_t>(initial.size(), 256), palettes_[0].begin());
    std::vector<std::uint8_t> payload;
    for (const AviPaletteChange& c : changes) {
        // First entry, number of entries (0: 256), flags, then red, green, blue, flags each.
        if (c.size < 4 || c.size > 4 + 4 * 256) continue;
        payload.resize(c.size);
        if (!base::ReadAllAt(fd, c.offset, payload.data(), c.size)) continue;
        const std::size_t first = payload[0];
        const std::size_t count = payload[1] ? payload[1] : 256;
        // Entries 250 to 259 would run past the table, so such a change is dropped whole.
        if (first + count > 256 || 4 + 4 * count > c.size) continue;
        std::vector<std::uint32_t> next = palettes_.back();
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* e = &payload[4 + 4 * i];
            next[first + i] =
                0xFF000000u | std::uint32_t(e[0]) << 16 | std::uint32_t(e[1]) << 8 | e[2];
        }
        // Two changes before the same chunk: the later one holds.
        if (!from_.empty() && from_.back() == c.chunk) {
            // Nothing is lost by replacing: next began as a copy of this palette.
            palettes_.back() = std::move(next);
        } else {
            from_.push_back(c.chunk);
            palettes_.push_back(std::move(next));
        }
    }
}

std::size_t PaletteChanges::versionAt(std::int64_t chunk) const {
    // Counts the changes starting at or before the chunk: with starts 10 and 50, chunk 9 gives 0,
    // 10 gives 1 and 50 gives 2.
    return std::size_t(std::upper_bound(from_.begin(), from_.end(), chunk) - from_.begin());
}

}  // namespace media
