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
        std::string templ = (std::filesystem::temp_directory_path() / "vistrel-avi-XXXXXX").string();
        if (!mkdtemp(templ.data())) std::abort();
        return new std::string(templ);
    }();
    return *dir;
}

struct Cleanup {
    ~Cleanup() {
        std::error_code ec;
        std::filesystem::remove_all(Dir(), ec);
    }
};

inline bool Run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

inline std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}
inline void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                std::streamsize(bytes.size()));
}

// Named fixtures: `name`.avi in the fixture folder, made once per process.
inline std::string Avi(const std::string& name) {
    static std::map<std::string, std::string> made;
    static Cleanup cleanup;
    if (auto it = made.find(name); it != made.end()) return it->second;
    const std::string path = Dir() + "/" + name + ".avi";
    const std::string ff = "ffmpeg -v error -y -f lavfi -i ";
    const std::string src = ff + "testsrc2=size=160x120:rate=15 -frames:v 30 ";
    std::string cmd;
    if (name == "raw") cmd = src + "-c:v rawvideo -pix_fmt bgr24";
    else if (name == "pal8") cmd = src + "-c:v rawvideo -pix_fmt pal8";
    else if (name == "mjpeg") cmd = src + "-c:v mjpeg -q:v 4";
    else if (name == "odd") cmd = ff + "testsrc=size=321x241:rate=15 -frames:v 7 -c:v rawvideo -pix_fmt bgr24";
    else if (name == "oddmjpeg") cmd = ff + "testsrc=size=321x241:rate=15 -frames:v 7 -c:v mjpeg";
    else if (name == "one") cmd = ff + "testsrc2=size=160x120:rate=15 -frames:v 1 -c:v mjpeg";
    else if (name == "mpeg4") cmd = ff + "testsrc2=size=160x120:rate=15 -frames:v 60 -c:v mpeg4 -g 250 -bf 0 -q:v 4";
    else if (name == "mpeg4b") cmd = ff + "testsrc2=size=160x120:rate=15 -frames:v 60 -c:v mpeg4 -g 20 -bf 2 -q:v 4";
    else if (name == "h264") cmd = ff + "testsrc2=size=160x120:rate=15 -frames:v 60 -c:v libx264 -preset veryfast -g 20 -bf 2 -pix_fmt yuv420p";
    else if (name == "mpeg4long") cmd = ff + "testsrc2=size=160x120:rate=15 -frames:v 60 -c:v mpeg4 -g 250 -bf 2 -q:v 4";
    else if (name == "h264long") cmd = ff + "testsrc2=size=160x120:rate=15 -frames:v 60 -c:v libx264 -preset veryfast -g 250 -bf 3 -pix_fmt yuv420p";
    else if (name == "msvideo1") cmd = ff + "testsrc2=size=160x120:rate=15 -frames:v 30 -c:v msvideo1 -g 10";
    else if (name == "ffv1gop") cmd = ff + "testsrc2=size=160x120:rate=15 -frames:v 30 -c:v ffv1 -g 10";
    else if (name == "h263") cmd = ff + "testsrc2=size=176x144:rate=15 -frames:v 30 -c:v h263 -g 10";
    else if (name == "h263p") cmd = ff + "testsrc2=size=160x120:rate=15 -frames:v 30 -c:v h263p -g 10";
    else if (name == "audiofirst")
        cmd = ff + "sine=frequency=440:sample_rate=8000 -f lavfi -i testsrc2=size=160x120:rate=15 "
                   "-map 0:a -map 1:v -frames:v 15 -t 1 -c:a pcm_s16le -c:v mjpeg";
    else if (name == "vga") cmd = ff + "testsrc2=size=640x480:rate=15 -frames:v 150 -c:v mjpeg -q:v 4";
    else if (name == "vgampeg4") cmd = ff + "testsrc2=size=640x480:rate=15 -frames:v 150 -c:v mpeg4 -g 250 -bf 0 -q:v 4";
    if (!cmd.empty()) {
        if (!Run(cmd + " " + path)) return "";
    } else if (name == "truncated" || name == "truncatedb" || name == "noindex" ||
               name == "noindexb" || name == "noindexh263" || name == "noindexh263p") {
        const bool b = name == "noindexb" || name == "truncatedb";
        const bool h263 = name.rfind("noindexh263", 0) == 0;
        auto bytes = ReadFile(Avi(b ? "mpeg4b" : h263 ? name.substr(7) : "mjpeg"));
        if (name == "truncated" || name == "truncatedb") {
            bytes.resize(bytes.size() * 6 / 10);
        } else {
            // Cut the file where its idx1 chunk starts and mend the RIFF size.
            const char tag[] = "idx1";
            std::size_t at = bytes.size();
            for (std::size_t i = 12; i + 8 <= bytes.size(); ++i)
                if (std::memcmp(&bytes[i], tag, 4) == 0) at = i;
            if (at == bytes.size()) return "";
            bytes.resize(at);
            const std::uint32_t riff = std::uint32_t(at - 8);
            std::memcpy(&bytes[4], &riff, 4);
        }
        WriteFile(path, bytes);
    } else if (name == "header0" || name == "h264junk") {
        auto bytes = ReadFile(Avi(name == "header0" ? "mpeg4b" : "h264"));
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
            std::memcpy(&pad, &bytes[junk + 4], 4);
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
    auto [it, added] = decoded.try_emplace(path);
    if (!added) return it->second;
    const std::string cmd = "ffmpeg -v error -threads 1 -i '" + path +
                            "' -map 0:v:0 -vsync passthrough -pix_fmt bgr24 -f rawvideo -";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return it->second;
    std::uint8_t buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) it->second.insert(it->second.end(), buf, buf + n);
    pclose(p);
    return it->second;
}

// ffmpeg's decode of frame k, `frameBytes` long; empty when there is no such frame.
inline std::vector<std::uint8_t> Reference(const std::string& path, long k, std::size_t frameBytes) {
    const auto& all = DecodeAll(path);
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
    const bool topDown = h < 0;
    if (topDown) h = -h;
    if (ref.size() != std::size_t(w) * h * 3) return 1e9;
    const std::size_t table = bits <= 8 ? 4 * (clrUsed ? clrUsed : (1u << bits)) : 0;
    const std::size_t stride = ((std::size_t(w) * bits + 31) / 32) * 4;
    const std::uint8_t* pixels = dib + biSize + table;
    double sum = 0;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = pixels + stride * std::size_t(topDown ? y : h - 1 - y);
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* px = bits == 8 ? dib + biSize + 4 * row[x] : row + 3 * x;
            for (int c = 0; c < 3; ++c)
                sum += std::abs(int(px[c]) - int(ref[(std::size_t(y) * w + x) * 3 + c]));
        }
    }
    return sum / (double(w) * h * 3);
}

}  // namespace fixtures
