#pragma once
// What a position of an AVI file should show, from FFmpeg's own linear decode: ffprobe gives
// each picture's timestamp (its chunk number, as FFmpeg's AVI demuxer counts chunks, empty
// ones included) and the ffmpeg CLI its pixels. A picture holds until the next one; where the
// codec reorders pictures, a picture's place is its timestamp less the decoder's delay,
// counted in chunks that carry data, and the places before the first picture show it.
// Pictures are kept as digests: a hash of their BGR24 rows (lossless codecs must match it)
// and the means of 4 x 4 blocks (lossy codecs must be nearer their own reference picture
// than its neighbours).

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace realavi {

// The video chunks of the first video stream that the file holds whole, by a walk of its
// own (no index): the frames every service must count.
struct Chunks {
    int stream = -1;                   // in file order; -1: no video stream
    std::vector<std::uint32_t> sizes;  // one a whole chunk
};

inline std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

inline Chunks WalkChunks(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), {});
    Chunks out;
    const std::int64_t n = std::int64_t(b.size());
    const auto is = [&](std::int64_t at, const char* tag) {
        return at + 4 <= n && std::memcmp(&b[std::size_t(at)], tag, 4) == 0;
    };
    int streams = 0;
    bool cut = false;
    // Walks [at, end); lists go in, other chunks are looked at by kind.
    std::function<void(std::int64_t, std::int64_t, bool)> walk = [&](std::int64_t at,
                                                                     std::int64_t end, bool movi) {
        while (!cut && at + 8 <= end) {
            const std::uint32_t size = Le32(&b[std::size_t(at + 4)]);
            std::int64_t next = at + 8 + std::int64_t(size) + (size & 1);
            if (is(at, "LIST") && at + 12 <= n) {
                std::int64_t listEnd = at + 8 + std::int64_t(size);
                if (size < 4 || listEnd > end) listEnd = end;
                if (is(at + 8, "movi") || is(at + 8, "rec ")) {
                    walk(at + 12, listEnd, true);
                } else if (is(at + 8, "hdrl") || is(at + 8, "strl")) {
                    walk(at + 12, listEnd, false);
                }
                next = listEnd + (size & 1);
            } else if (is(at, "strh") && at + 12 <= n) {
                if (out.stream < 0 && is(at + 8, "vids")) out.stream = streams;
                ++streams;
            } else if (movi && out.stream >= 0) {
                const std::uint8_t* id = &b[std::size_t(at)];
                const bool video = id[2] == 'd' && (id[3] == 'c' || id[3] == 'b');
                if (video && (id[0] - '0') * 10 + (id[1] - '0') == out.stream) {
                    if (at + 8 + std::int64_t(size) > n) {
                        cut = true;
                        return;
                    }
                    out.sizes.push_back(size);
                }
            }
            at = next;
        }
    };
    for (std::int64_t at = 0; at + 12 <= n && !cut;) {
        if (!is(at, "RIFF") || !(is(at + 8, "AVI ") || is(at + 8, "AVIX"))) break;
        const std::uint32_t size = Le32(&b[std::size_t(at + 4)]);
        std::int64_t end = at + 8 + std::int64_t(size);
        if (size < 4 || end > n) end = n;
        walk(at + 12, end, false);
        at = end + (size & 1);
    }
    return out;
}

struct Digest {
    std::uint64_t hash = 0;
    std::vector<float> blocks;  // means of 4 x 4 blocks of B, G and R
};

// Digest of top-down BGR24 rows.
inline Digest DigestOf(const std::uint8_t* rows, int w, int h, std::size_t stride) {
    Digest d;
    std::uint64_t hash = 1469598103934665603ull;
    const int bw = (w + 3) / 4, bh = (h + 3) / 4;
    std::vector<float> sum(std::size_t(bw) * bh * 3, 0.f), count(std::size_t(bw) * bh, 0.f);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = rows + stride * std::size_t(y);
        for (int x = 0; x < 3 * w; ++x) hash = (hash ^ row[x]) * 1099511628211ull;
        for (int x = 0; x < w; ++x) {
            const std::size_t cell = std::size_t(y / 4) * bw + std::size_t(x / 4);
            for (int c = 0; c < 3; ++c) sum[cell * 3 + std::size_t(c)] += row[3 * x + c];
            count[cell] += 1;
        }
    }
    for (std::size_t i = 0; i < sum.size(); ++i) sum[i] /= count[i / 3];
    d.hash = hash;
    d.blocks = std::move(sum);
    return d;
}

// Digest of a packed DIB: 8-bit with its table or 24-bit, either row order.
inline Digest DigestOfDib(const void* p, int* width = nullptr, int* height = nullptr) {
    const auto* dib = static_cast<const std::uint8_t*>(p);
    const std::uint32_t biSize = Le32(dib);
    const std::int32_t w = std::int32_t(Le32(dib + 4));
    std::int32_t h = std::int32_t(Le32(dib + 8));
    const int bits = dib[14] | dib[15] << 8;
    const std::uint32_t used = Le32(dib + 32);
    const bool topDown = h < 0;
    if (topDown) h = -h;
    if (width) *width = w;
    if (height) *height = h;
    if (bits != 8 && bits != 24) return {};
    const std::size_t table = bits == 8 ? 4 * std::size_t(used ? used : 256) : 0;
    const std::size_t stride = (std::size_t(w) * std::size_t(bits) + 31) / 32 * 4;
    const std::uint8_t* pixels = dib + biSize + table;
    std::vector<std::uint8_t> rows(std::size_t(w) * 3 * std::size_t(h));
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* src = pixels + stride * std::size_t(topDown ? y : h - 1 - y);
        std::uint8_t* dst = &rows[std::size_t(y) * std::size_t(w) * 3];
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* px =
                bits == 8 ? dib + biSize + 4 * std::size_t(src[x]) : src + 3 * x;
            std::memcpy(dst + 3 * x, px, 3);
        }
    }
    return DigestOf(rows.data(), w, h, std::size_t(w) * 3);
}

inline Digest DigestOfImage(const QImage& image) {
    const QImage bgr = image.convertToFormat(QImage::Format_BGR888);  // B, G, R in memory
    return DigestOf(bgr.constBits(), bgr.width(), bgr.height(), std::size_t(bgr.bytesPerLine()));
}

// Mean absolute difference of two digests' blocks; large when their sizes differ.
inline double Distance(const Digest& a, const Digest& b) {
    if (a.blocks.size() != b.blocks.size() || a.blocks.empty()) return 1e9;
    double sum = 0;
    for (std::size_t i = 0; i < a.blocks.size(); ++i) sum += std::fabs(a.blocks[i] - b.blocks[i]);
    return sum / double(a.blocks.size());
}

inline std::string Capture(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

struct Reference {
    int width = 0, height = 0;
    int delay = 0;                    // the decoder's reorder delay, in pictures
    std::vector<std::int64_t> place;  // chunk from which each picture shows, display order
    std::vector<Digest> pictures;     // of the pictures asked for (others stay empty)
    std::string error;                // why there is no reference

    // The picture shown at chunk k; -1 when none is.
    long at(std::int64_t k) const {
        long found = -1;
        for (std::size_t j = 0; j < place.size(); ++j)
            if (place[j] <= k) found = long(j);
        if (found < 0 && delay > 0 && !place.empty()) found = 0;
        return found;
    }
};

// FFmpeg's decode of `path`, keeping the pictures shown at the chunks in `positions` and
// their neighbours.
inline Reference Decode(const std::string& path, const Chunks& chunks,
                        const std::vector<std::int64_t>& positions) {
    Reference r;
    const std::string quoted = "'" + path + "'";
    std::istringstream info(
        Capture("ffprobe -v error -select_streams v:0 -show_entries "
                "stream=width,height,has_b_frames -of csv=p=0 " +
                quoted));
    char comma;
    if (!(info >> r.width >> comma >> r.height >> comma >> r.delay)) {
        r.error = "ffprobe reads no video stream";
        return r;
    }
    // Units: chunks that carry data, as FFmpeg's packets are; timestamps count every chunk.
    std::vector<std::int64_t> unitOfChunk(chunks.sizes.size(), -1), chunkOfUnit;
    for (std::size_t c = 0; c < chunks.sizes.size(); ++c) {
        if (chunks.sizes[c] == 0) continue;
        unitOfChunk[c] = std::int64_t(chunkOfUnit.size());
        chunkOfUnit.push_back(std::int64_t(c));
    }
    std::istringstream times(
        Capture("ffprobe -v error -threads 1 -select_streams v:0 "
                "-show_entries frame=best_effort_timestamp -of default=nw=1 " +
                quoted));
    std::vector<bool> kept;  // per picture decoded: one of the file's whole chunks
    std::string line;
    std::int64_t lastUnit = -1;
    const std::string key = "best_effort_timestamp=";
    while (std::getline(times, line)) {
        if (line.rfind(key, 0) != 0) continue;  // side data of a picture
        line = line.substr(key.size());
        std::int64_t unit = lastUnit + 1;
        if (!line.empty() && line != "N/A") {
            const std::int64_t ts = std::stoll(line);
            unit = ts >= 0 && ts < std::int64_t(unitOfChunk.size()) &&
                           unitOfChunk[std::size_t(ts)] >= 0
                       ? unitOfChunk[std::size_t(ts)] - r.delay
                       : std::int64_t(chunkOfUnit.size());  // from a chunk the file cuts short
        }
        unit = std::max<std::int64_t>(unit, 0);
        lastUnit = unit;
        const bool whole = unit < std::int64_t(chunkOfUnit.size());
        kept.push_back(whole);
        if (whole) r.place.push_back(chunkOfUnit[std::size_t(unit)]);
    }
    // Which pictures are needed.
    std::set<long> wanted;
    for (std::int64_t k : positions) {
        const long j = r.at(k);
        for (long n = j - 1; n <= j + 1; ++n)
            if (j >= 0 && n >= 0 && n < long(r.place.size())) wanted.insert(n);
    }
    r.pictures.resize(r.place.size());
    const std::size_t bytes = std::size_t(r.width) * std::size_t(r.height) * 3;
    // Only the pictures needed are converted and sent, in decode order: runs of decoded
    // pictures, summed in groups (FFmpeg's expressions take about a hundred terms a sum).
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    for (std::size_t d = 0, j = 0; d < kept.size(); ++d) {
        if (!kept[d]) continue;  // a picture from a chunk the file cuts short: never shown
        if (wanted.count(long(j))) {
            if (!runs.empty() && runs.back().second + 1 == d)
                runs.back().second = d;
            else
                runs.emplace_back(d, d);
        }
        ++j;
    }
    if (runs.empty()) return r;
    std::string select;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        select += i == 0 ? "(" : i % 40 == 0 ? ")+(" : "+";
        select += "between(n\\," + std::to_string(runs[i].first) + "\\," +
                  std::to_string(runs[i].second) + ")";
    }
    select += ")";
    FILE* p = popen(("ffmpeg -v error -threads 1 -i " + quoted + " -map 0:v:0 -vf select='" +
                     select + "' -vsync passthrough -pix_fmt bgr24 -f rawvideo -")
                        .c_str(),
                    "r");
    if (!p) {
        r.error = "the ffmpeg CLI does not start";
        return r;
    }
    std::vector<std::uint8_t> frame(bytes);
    std::size_t got = 0;
    for (long j : wanted) {
        if (!bytes || std::fread(frame.data(), 1, bytes, p) != bytes) break;
        r.pictures[std::size_t(j)] =
            DigestOf(frame.data(), r.width, r.height, std::size_t(r.width) * 3);
        ++got;
    }
    pclose(p);
    if (got != wanted.size())
        r.error = "the ffmpeg CLI gives " + std::to_string(got) + " of the " +
                  std::to_string(wanted.size()) + " pictures wanted";
    return r;
}

}  // namespace realavi
