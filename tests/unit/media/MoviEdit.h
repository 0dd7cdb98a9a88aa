#pragma once
// Editing an ffmpeg-made AVI file's chunks at test time: its 'movi' chunks as a list, the file
// again with another list (and an idx1 when asked), and palette-change chunks, so a test can
// put in the chunk kinds real files hold and the ffmpeg CLI never writes.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/Bytes.h"

namespace fixtures {

struct Chunk {
    std::string id;
    std::vector<std::uint8_t> data;
    bool key = false;
};

inline void Put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(std::uint8_t(x >> (8 * i)));
}

// The data chunks of a file's 'movi' list in order, key flags from its idx1.
inline std::vector<Chunk> MoviChunks(const std::vector<std::uint8_t>& b) {
    std::vector<Chunk> out;
    std::vector<bool> keys;
    for (std::size_t at = 12; at + 12 <= b.size();) {
        const std::uint32_t size = base::Le32(&b[at + 4]);
        if (std::memcmp(&b[at], "LIST", 4) == 0 && std::memcmp(&b[at + 8], "movi", 4) == 0) {
            for (std::size_t c = at + 12; c + 8 <= at + 8 + size && c + 8 <= b.size();) {
                const std::uint32_t n = base::Le32(&b[c + 4]);
                out.push_back({std::string(reinterpret_cast<const char*>(&b[c]), 4),
                               std::vector<std::uint8_t>(b.begin() + std::ptrdiff_t(c + 8),
                                                         b.begin() + std::ptrdiff_t(c + 8 + n))});
                c += 8 + n + (n & 1);
            }
        } else if (std::memcmp(&b[at], "idx1", 4) == 0) {
            for (std::size_t e = at + 8; e + 16 <= at + 8 + size && e + 16 <= b.size(); e += 16)
                keys.push_back(base::Le32(&b[e + 4]) & 0x10);
        }
        at += 8 + size + (size & 1);
    }
    for (std::size_t i = 0; i < out.size() && i < keys.size(); ++i) out[i].key = keys[i];
    return out;
}

// The file with `chunks` as its 'movi' list, its other headers as they were, and an idx1 when
// `index` says so.
inline std::vector<std::uint8_t> WithMovi(const std::vector<std::uint8_t>& b,
                                          const std::vector<Chunk>& chunks, bool index) {
    std::vector<std::uint8_t> hdrl;
    for (std::size_t at = 12; at + 12 <= b.size();) {
        const std::uint32_t size = base::Le32(&b[at + 4]);
        if (std::memcmp(&b[at], "LIST", 4) == 0 && std::memcmp(&b[at + 8], "hdrl", 4) == 0)
            hdrl.assign(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + 8 + size));
        at += 8 + size + (size & 1);
    }
    std::vector<std::uint8_t> movi{'m', 'o', 'v', 'i'}, idx1;
    for (const Chunk& c : chunks) {
        idx1.insert(idx1.end(), c.id.begin(), c.id.end());
        Put32(idx1, c.key ? 0x10 : 0);
        Put32(idx1, std::uint32_t(movi.size()));
        Put32(idx1, std::uint32_t(c.data.size()));
        movi.insert(movi.end(), c.id.begin(), c.id.end());
        Put32(movi, std::uint32_t(c.data.size()));
        movi.insert(movi.end(), c.data.begin(), c.data.end());
        if (c.data.size() & 1) movi.push_back(0);
    }
    std::vector<std::uint8_t> body{'A', 'V', 'I', ' '};
    body.insert(body.end(), hdrl.begin(), hdrl.end());
    body.insert(body.end(), {'L', 'I', 'S', 'T'});
    Put32(body, std::uint32_t(movi.size()));
    body.insert(body.end(), movi.begin(), movi.end());
    if (index) {
        body.insert(body.end(), {'i', 'd', 'x', '1'});
        Put32(body, std::uint32_t(idx1.size()));
        body.insert(body.end(), idx1.begin(), idx1.end());
    }
    std::vector<std::uint8_t> file{'R', 'I', 'F', 'F'};
    Put32(file, std::uint32_t(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// A palette change: `count` entries from `first`, each made by `colour`.
template <class F>
Chunk PaletteChange(int first, int count, F colour) {
    Chunk c{"00pc", {std::uint8_t(first), std::uint8_t(count & 0xFF), 0, 0}};
    for (int i = 0; i < count; ++i) {
        const std::uint32_t rgb = colour(first + i);
        c.data.insert(c.data.end(),
                      {std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb), 0});
    }
    return c;
}

}  // namespace fixtures
