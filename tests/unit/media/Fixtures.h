/*
 * Avi makes a named file on first use, either by running ffmpeg or by calling itself for another
 * fixture and patching that file's bytes. The path is cached, and the folder from Dir is deleted
 * at exit. For picture checks, DiffToFfmpeg reads the size from the DIB header, Reference cuts
 * frame k out of the output cached by DecodeAll, and MeanAbsDiff compares the two. A fixture that
 * cannot be made gives an empty path, and a frame that does not exist gives a difference of 1e9.
 * The caches are static maps without a lock, so calls from several threads must not overlap.
 */
#pragma once
// AVI fixtures made by the ffmpeg CLI at test time, and ffmpeg's own decode of a frame as
// the reference picture. Shared by the media, avifile and mci tests.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fixtures {

inline const std::string& Dir() {
    // Never destroyed: the cleanup at exit still needs it.
    static const std::string* dir = [] {
        std::string templ =
            (std::filesystem::temp_directory_path() / "vistrel-avi-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs writable storage, and afterwards templ
        // holds the real folder name.
        if (!mkdtemp(templ.data())) std::abort();
        return new std::string(templ);
    }();
    return *dir;
}

// Avi holds the one instance as a function static, so the folder is removed at exit of a process
// that has called Avi. The error_code overload keeps a failed removal from throwing out of the
// destructor.
struct Cleanup {
    ~Cleanup() {
        std::error_code ec;
        std::filesystem::remove_all(Dir(), ec);
    }
};

// A missing program counts as failure too, because the shell then exits with a nonzero status.
inline bool Run(const std::string& cmd) {
    return std::system(cmd.c_str()) == 0;
}

// A file that cannot be opened gives an empty vector, just like an empty file.
inline std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}
// The stream is a temporary, closed at the end of the statement, so the bytes can be read back as
// soon as this returns.
inline void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// An MPEG-4 AVI with B-frames (one VOP a chunk, as ffmpeg writes it) rewritten the way DivX 5
// and XviD stored B-frames ("packed bitstream"): the chunk before a B-VOP carries it too, an
// N-VOP (a P-VOP header saying "not coded") takes its place, and a DivX signature says so.
// Empty when the input is not such a file.
inline std::vector<std::uint8_t> PackBFrames(const std::vector<std::uint8_t>& b) {
    const auto le32 = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, &b[at], 4);
        return v;
    };
    // The vector's size stands for "not found", so callers compare the result with it before
    // indexing.
    const auto find = [](const std::vector<std::uint8_t>& v, const std::string& what,
                         std::size_t from) {
        for (std::size_t i = from; i + what.size() <= v.size(); ++i)
            if (std::memcmp(&v[i], what.data(), what.size()) == 0) return i;
        return v.size();
    };
    std::vector<std::uint8_t> hdrl;
    std::vector<std::vector<std::uint8_t>> frames;
    // Top-level chunks start after the 12 bytes of "RIFF", size and "AVI ". Each takes 8 header
    // bytes plus its data, padded to even length: a size of 5 advances by 14.
    for (std::size_t at = 12; at + 12 <= b.size();) {
        const std::uint32_t size = le32(at + 4);
        // A chunk that runs past the end of the file means a cut file, which is not packed.
        if (at + 8 + size > b.size()) return {};
        // The list is kept with its own 8-byte header so that it can be written back unchanged.
        if (std::memcmp(&b[at], "LIST", 4) == 0 && std::memcmp(&b[at + 8], "hdrl", 4) == 0)
            hdrl.assign(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + 8 + size));
        if (std::memcmp(&b[at], "LIST", 4) == 0 && std::memcmp(&b[at + 8], "movi", 4) == 0) {
            for (std::size_t c = at + 12; c + 8 <= at + 8 + size;) {
                const std::uint32_t n = le32(c + 4);
                // Only the last two letters are compared; the first two are the stream number.
                if (b[c + 2] == 'd' && b[c + 3] == 'c')
                    frames.emplace_back(b.begin() + std::ptrdiff_t(c + 8),
                                        b.begin() + std::ptrdiff_t(c + 8 + n));
                c += 8 + n + (n & 1);
            }
        }
        at += 8 + size + (size & 1);
    }
    if (hdrl.empty() || frames.empty()) return {};
    // The lengths are given because the codes begin with zero bytes, at which a plain literal
    // would end.
    const std::string vopCode("\0\0\1\xB6", 4), volCode("\0\0\1\x20", 4);
    const auto vopType = [&](const std::vector<std::uint8_t>& f) {
        // The type is in the top two bits after the first VOP code: 0x50 is 01010000, so type 1. A
        // chunk holding two VOPs is judged by its first.
        const std::size_t i = find(f, vopCode, 0);
        return i + 4 < f.size() ? f[i + 4] >> 6 : -1;  // 0 I, 1 P, 2 B
    };
    // The VOL header gives the width of a VOP's time field.
    std::vector<std::uint8_t>& first = frames[0];
    const std::size_t vol = find(first, volCode, 0);
    if (vol >= first.size()) return {};
    std::size_t bit = (vol + 4) * 8;
    // Bits are read from the highest down, and the position moves on with each call. Past the end
    // of the frame it yields zeros.
    const auto get = [&](int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++bit)
            v = v << 1 | (bit / 8 < first.size() ? (first[bit / 8] >> (7 - bit % 8)) & 1 : 0);
        return v;
    };
    get(9);
    // These fields are read only to get past them. Some are present only if the flag or value
    // before them says so, so a skipped or reordered read would shift the resolution that follows.
    if (get(1)) get(7);
    if (get(4) == 15) get(16);
    if (get(1)) {
        get(3);
        if (get(1)) get(79);
    }
    get(3);
    const std::uint32_t resolution = get(16);
    // The smallest width, at least 1, whose range covers the resolution: for 15 it grows through
    // 2, 4 and 8 to 16, giving 4 bits.
    int timeBits = 1;
    while ((1u << timeBits) < resolution) ++timeBits;
    // N-VOP: type P, no seconds, marker, time 0, marker, not coded, then stuffing.
    std::string nbits =
        "01"
        "0"
        "1" +
        std::string(std::size_t(timeBits), '0') +
        "1"
        "0"
        "0";
    while (nbits.size() % 8) nbits += '1';
    // With 4 time bits the string is 01010000 10011111, so the VOP is its start code followed by
    // 0x50 0x9F. The last "0" of the literal begins the stuffing and the ones fill up the byte.
    std::vector<std::uint8_t> nvop(vopCode.begin(), vopCode.end());
    for (std::size_t i = 0; i < nbits.size(); i += 8)
        nvop.push_back(std::uint8_t(std::stoi(nbits.substr(i, 8), nullptr, 2)));
    // The literal is split because 'D' is a hex digit and would otherwise be read as part of the
    // \xB2 escape. The length is 4 code bytes plus 13 characters.
    const std::string divx(
        "\0\0\1\xB2"
        "DivX503b1393p",
        17);
    // Searching from behind the VOL code finds the start code that follows the VOL header, and the
    // signature goes in front of it. `first` refers to frames[0], so this must be done before the
    // frames are copied to `out`.
    const std::size_t next = find(first, std::string("\0\0\1", 3), vol + 4);
    first.insert(first.begin() + std::ptrdiff_t(next), divx.begin(), divx.end());

    std::vector<std::vector<std::uint8_t>> out;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        // Chunks I P B P B become I, P+B, N, P+B, N. The count stays the same, so the frame counts
        // in the copied header lists still hold.
        if (k + 1 < frames.size() && vopType(frames[k + 1]) == 2) {
            out.push_back(frames[k]);
            out.back().insert(out.back().end(), frames[k + 1].begin(), frames[k + 1].end());
            out.push_back(nvop);
            // The B-frame has already been written as part of the chunk before it.
            ++k;
        } else {
            out.push_back(frames[k]);
        }
    }
    std::vector<std::uint8_t> movi{'m', 'o', 'v', 'i'}, idx1;
    // Appends a chunk id and a little-endian 32-bit size, whatever the byte order of the machine.
    const auto put = [](std::vector<std::uint8_t>& v, const char* fcc, std::uint32_t x) {
        v.insert(v.end(), fcc, fcc + 4);
        for (int i = 0; i < 4; ++i) v.push_back(std::uint8_t(x >> (8 * i)));
    };
    const auto put32 = [](std::vector<std::uint8_t>& v, std::uint32_t x) {
        for (int i = 0; i < 4; ++i) v.push_back(std::uint8_t(x >> (8 * i)));
    };
    for (const auto& f : out) {
        // Index offsets count from the "movi" tag, which is already in the vector, so the first
        // frame is at 4.
        const std::uint32_t offset = std::uint32_t(movi.size());
        put(movi, "00dc", std::uint32_t(f.size()));
        movi.insert(movi.end(), f.begin(), f.end());
        // The pad byte keeps chunks at even positions but is not counted in the size.
        if (f.size() & 1) movi.push_back(0);
        // An index entry has 16 bytes: id, flags, offset and size. Only a chunk whose first VOP is
        // an I-VOP gets the key frame flag.
        put(idx1, "00dc", vopType(f) == 0 ? 0x10 : 0);
        put32(idx1, offset);
        put32(idx1, std::uint32_t(f.size()));
    }
    std::vector<std::uint8_t> body{'A', 'V', 'I', ' '};
    body.insert(body.end(), hdrl.begin(), hdrl.end());
    put(body, "LIST", std::uint32_t(movi.size()));
    body.insert(body.end(), movi.begin(), movi.end());
    put(body, "idx1", std::uint32_t(idx1.size()));
    body.insert(body.end(), idx1.begin(), idx1.end());
    std::vector<std::uint8_t> file;
    // The RIFF size covers everything after it, "AVI " included, so the body has to be complete
    // first.
    put(file, "RIFF", std::uint32_t(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// Named fixtures: `name`.avi in the fixture folder, made once per process.
inline std::string Avi(const std::string& name) {
    static std::map<std::string, std::string> made;
    static Cleanup cleanup;
    // Only finished fixtures are in the map, so a name that failed is tried again on the next
    // call.
    if (auto it = made.find(name); it != made.end()) return it->second;
    const std::string path = Dir() + "/" + name + ".avi";
    const std::string ff = "ffmpeg -v error -y -f lavfi -i ";
    const std::string src = ff + "testsrc2=size=160x120:rate=15 -frames:v 30 ";
    std::string cmd;
    if (name == "raw")
        cmd = src + "-c:v rawvideo -pix_fmt bgr24";
    else if (name == "pal8")
        cmd = src + "-c:v rawvideo -pix_fmt pal8";
    else if (name == "mjpeg")
        cmd = src + "-c:v mjpeg -q:v 4";
    else if (name == "odd")
        cmd = ff + "testsrc=size=321x241:rate=15 -frames:v 7 -c:v rawvideo -pix_fmt bgr24";
    else if (name == "oddmjpeg")
        cmd = ff + "testsrc=size=321x241:rate=15 -frames:v 7 -c:v mjpeg";
    // A header and no frame: a camera that stopped, a capture killed at once.
    else if (name == "noframes")
        cmd = ff + "testsrc2=size=160x120:rate=15 -frames:v 0 -c:v mjpeg";
    else if (name == "one")
        cmd = ff + "testsrc2=size=160x120:rate=15 -frames:v 1 -c:v mjpeg";
    else if (name == "mpeg4")
        cmd = ff + "testsrc2=size=160x120:rate=15 -frames:v 60 -c:v mpeg4 -g 250 -bf 0 -q:v 4";
    else if (name == "mpeg4b")
        cmd = ff + "testsrc2=size=160x120:rate=15 -frames:v 60 -c:v mpeg4 -g 20 -bf 2 -q:v 4";
    else if (name == "h264")
        cmd = ff +
              "testsrc2=size=160x120:rate=15 -frames:v 60 -c:v libx264 -preset veryfast -g 20 -bf "
              "2 -pix_fmt yuv420p";
    else if (name == "mpeg4long")
        cmd = ff + "testsrc2=size=160x120:rate=15 -frames:v 60 -c:v mpeg4 -g 250 -bf 2 -q:v 4";
    else if (name == "h264long")
        cmd = ff +
              "testsrc2=size=160x120:rate=15 -frames:v 60 -c:v libx264 -preset veryfast -g 250 -bf "
              "3 -pix_fmt yuv420p";
    else if (name == "msvideo1")
        cmd = ff + "testsrc2=size=160x120:rate=15 -frames:v 30 -c:v msvideo1 -g 10";
    else if (name == "ffv1gop")
        cmd = ff + "testsrc2=size=160x120:rate=15 -frames:v 30 -c:v ffv1 -g 10";
    else if (name == "mpeg4b1")
        cmd = ff + "testsrc2=size=160x120:rate=15 -frames:v 30 -c:v mpeg4 -bf 1 -g 12 -q:v 4";
    else if (name == "h263")
        cmd = ff + "testsrc2=size=176x144:rate=15 -frames:v 30 -c:v h263 -g 10";
    else if (name == "h263p")
        cmd = ff + "testsrc2=size=160x120:rate=15 -frames:v 30 -c:v h263p -g 10";
    else if (name == "audiofirst")
        cmd = ff +
              "sine=frequency=440:sample_rate=8000 -f lavfi -i testsrc2=size=160x120:rate=15 "
              "-map 0:a -map 1:v -frames:v 15 -t 1 -c:a pcm_s16le -c:v mjpeg";
    else if (name == "hd")
        cmd = ff +
              "testsrc2=size=1280x720:rate=15 -frames:v 12 -c:v libx264 -preset ultrafast -g 6 -bf "
              "2 -pix_fmt yuv420p";
    else if (name == "vga")
        cmd = ff + "testsrc2=size=640x480:rate=15 -frames:v 150 -c:v mjpeg -q:v 4";
    else if (name == "vgampeg4")
        cmd = ff + "testsrc2=size=640x480:rate=15 -frames:v 150 -c:v mpeg4 -g 250 -bf 0 -q:v 4";
    if (!cmd.empty()) {
        if (!Run(cmd + " " + path)) return "";
    } else if (name == "truncated" || name == "truncatedb" || name == "noindex" ||
               name == "noindexb" || name == "noindexh263" || name == "noindexh263p") {
        const bool b = name == "noindexb" || name == "truncatedb";
        const bool h263 = name.rfind("noindexh263", 0) == 0;
        // The source fixture is made on demand by the recursive call. Dropping the 7 letters of
        // "noindex" leaves the source's name: "noindexh263p" gives "h263p".
        auto bytes = ReadFile(Avi(b ? "mpeg4b" : h263 ? name.substr(7) : "mjpeg"));
        if (name == "truncated" || name == "truncatedb") {
            // Keeping 60 percent loses the later frames and the index behind them, while the
            // header still claims the full count.
            bytes.resize(bytes.size() * 6 / 10);
        } else {
            // Cut the file where its idx1 chunk starts and mend the RIFF size.
            const char tag[] = "idx1";
            // The last match wins, because the index follows the picture data, where the same four
            // bytes could turn up by chance.
            std::size_t at = bytes.size();
            for (std::size_t i = 12; i + 8 <= bytes.size(); ++i)
                if (std::memcmp(&bytes[i], tag, 4) == 0) at = i;
            if (at == bytes.size()) return "";
            bytes.resize(at);
            // The RIFF size leaves out its own 8-byte header: a cut at 5008 gives 5000.
            const std::uint32_t riff = std::uint32_t(at - 8);
            std::memcpy(&bytes[4], &riff, 4);
        }
        WriteFile(path, bytes);
    } else if (name == "allkeys") {
        // Every index entry flagged as a key frame, as some writers do.
        auto bytes = ReadFile(Avi("mpeg4b"));
        std::size_t idx1 = 0;
        for (std::size_t i = 12; i + 8 <= bytes.size(); ++i)
            if (std::memcmp(&bytes[i], "idx1", 4) == 0) idx1 = i;
        if (!idx1) return "";
        std::uint32_t size;
        std::memcpy(&size, &bytes[idx1 + 4], 4);
        // The flags are 4 bytes into each 16-byte entry, low byte first, so setting one bit there
        // leaves the others alone. The loop stops at the declared size or the end of the file,
        // whichever comes first.
        for (std::size_t e = idx1 + 8; e + 16 <= idx1 + 8 + size && e + 16 <= bytes.size(); e += 16)
            bytes[e + 4] |= 0x10;
        WriteFile(path, bytes);
    } else if (name == "packed") {
        // The source has at most one B-frame in a row, the pattern PackBFrames joins in pairs.
        const auto bytes = PackBFrames(ReadFile(Avi("mpeg4b1")));
        if (bytes.empty()) return "";
        WriteFile(path, bytes);
    } else if (name == "header0" || name == "h264junk") {
        auto bytes = ReadFile(Avi(name == "header0" ? "mpeg4b" : "h264"));
        // Zero can mean "not found" because the search starts at 12. The first match is taken, as
        // the headers come before the picture data.
        const auto find = [&](const char* tag) {
            for (std::size_t i = 12; i + 8 <= bytes.size(); ++i)
                if (std::memcmp(&bytes[i], tag, 4) == 0) return i;
            return std::size_t(0);
        };
        const auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&bytes[at], &v, 4); };
        if (name == "header0") {
            // A capture killed before its headers were written back: every count says 0.
            const std::size_t avih = find("avih"), strh = find("strh");
            if (!avih || !strh) return "";
            // The 8 skips the chunk's id and size; 16 and, below, 32 are the places of the frame
            // counts within the chunk data.
            put32(avih + 8 + 16, 0);
            put32(strh + 8 + 32, 0);
        } else {
            // Eight bytes of junk as codec data, taken from the padding that follows 'strf'.
            const std::size_t strf = find("strf");
            std::uint32_t size, pad;
            if (!strf) return "";
            std::memcpy(&size, &bytes[strf + 4], 4);
            const std::size_t junk = strf + 8 + size;
            if (std::memcmp(&bytes[junk], "JUNK", 4) != 0) return "";
            // The padding's size must be read now, since the noise overwrites the 8 bytes that
            // hold its id and size.
            std::memcpy(&pad, &bytes[junk + 4], 4);
            // What 'strf' gains, the padding loses: 40 becomes 48 while a JUNK of 100 becomes 92.
            // Nothing after them moves, so the enclosing sizes and the index stay right.
            put32(strf + 4, size + 8);
            const std::uint8_t noise[8] = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0};
            std::memcpy(&bytes[junk], noise, 8);
            std::memcpy(&bytes[junk + 8], "JUNK", 4);
            put32(junk + 12, pad - 8);
        }
        WriteFile(path, bytes);
    } else {
        return "";
    }
    made[name] = path;
    return path;
}

// ffmpeg's decode of every frame of the first video stream, as top-down BGR24 rows; made
// once per file.
inline const std::vector<std::uint8_t>& DecodeAll(const std::string& path) {
    static std::map<std::string, std::vector<std::uint8_t>> decoded;
    // The entry is added before ffmpeg runs, so a failed decode stays empty and is not repeated.
    // Later insertions do not move map entries, so returned references remain valid.
    auto [it, added] = decoded.try_emplace(path);
    if (!added) return it->second;
    // Passthrough neither repeats nor drops frames to fit a rate, so the k-th picture in the
    // output is the k-th decoded frame.
    const std::string cmd = "ffmpeg -v error -threads 1 -i '" + path +
                            "' -map 0:v:0 -vsync passthrough -pix_fmt bgr24 -f rawvideo -";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return it->second;
    std::uint8_t buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        it->second.insert(it->second.end(), buf, buf + n);
    pclose(p);
    return it->second;
}

// ffmpeg's decode of frame k, `frameBytes` long; empty when there is no such frame.
inline std::vector<std::uint8_t> Reference(const std::string& path, long k,
                                           std::size_t frameBytes) {
    const auto& all = DecodeAll(path);
    // At 160x120 a frame has 57600 bytes, so frame 17 covers bytes 979200 up to 1036800, and the
    // output must reach that far.
    if (k < 0 || (std::size_t(k) + 1) * frameBytes > all.size()) return {};
    return std::vector<std::uint8_t>(all.begin() + std::ptrdiff_t(k * frameBytes),
                                     all.begin() + std::ptrdiff_t((k + 1) * frameBytes));
}

// Mean absolute difference between a packed DIB (8-bit with table or 24-bit, either row
// order) and top-down BGR24 rows; a large value when the sizes disagree.
inline double MeanAbsDiff(const std::uint8_t* dib, const std::vector<std::uint8_t>& ref);

// Mean absolute difference between a packed DIB and ffmpeg's decode of frame k of `path`.
inline double DiffToFfmpeg(const std::uint8_t* dib, const std::string& path, long k) {
    std::int32_t w, h;
    std::memcpy(&w, dib + 4, 4);
    std::memcpy(&h, dib + 8, 4);
    // A mean of byte differences cannot exceed 255, so 1e9 fails every sensible limit.
    if (w <= 0 || h == 0) return 1e9;
    return MeanAbsDiff(dib, Reference(path, k, std::size_t(w) * std::size_t(h < 0 ? -h : h) * 3));
}

inline double MeanAbsDiff(const std::uint8_t* dib, const std::vector<std::uint8_t>& ref) {
    std::int32_t w, h;
    std::uint16_t bits;
    std::uint32_t biSize, clrUsed;
    std::memcpy(&biSize, dib, 4);
    std::memcpy(&w, dib + 4, 4);
    std::memcpy(&h, dib + 8, 4);
    std::memcpy(&bits, dib + 14, 2);
    std::memcpy(&clrUsed, dib + 32, 4);
    // A negative height marks rows stored from the top down; the sign is dropped before the sizes
    // are computed.
    const bool topDown = h < 0;
    if (topDown) h = -h;
    // An empty reference, meaning no such frame, also ends here.
    if (ref.size() != std::size_t(w) * h * 3) return 1e9;
    // A color count of 0 means the full table, 256 entries of 4 bytes at 8 bits. Deeper formats
    // are taken to have none.
    const std::size_t table = bits <= 8 ? 4 * (clrUsed ? clrUsed : (1u << bits)) : 0;
    // Rows are padded to 4 bytes: 321 pixels of 24 bits need 963 bytes and take 964.
    const std::size_t stride = ((std::size_t(w) * bits + 31) / 32) * 4;
    const std::uint8_t* pixels = dib + biSize + table;
    double sum = 0;
    for (int y = 0; y < h; ++y) {
        // In a bottom-up DIB of 120 rows, picture row 0 is stored row 119.
        const std::uint8_t* row = pixels + stride * std::size_t(topDown ? y : h - 1 - y);
        for (int x = 0; x < w; ++x) {
            // Table entries and 24-bit pixels both start with blue, green, red, the order of the
            // reference, so one loop serves both.
            const std::uint8_t* px = bits == 8 ? dib + biSize + 4 * row[x] : row + 3 * x;
            for (int c = 0; c < 3; ++c)
                sum += std::abs(int(px[c]) - int(ref[(std::size_t(y) * w + x) * 3 + c]));
        }
    }
    return sum / (double(w) * h * 3);
}

}  // namespace fixtures
