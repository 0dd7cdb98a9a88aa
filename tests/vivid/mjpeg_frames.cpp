// Makes the MJPEG camera's pictures on the host, around the ffmpeg command line (see
// scripts/checks/50-vivid.sh):
//
//   mjpeg_frames pictures <file.yuv> <count> <width> <height>
//       the test-pattern camera's pictures 0 .. count-1 (each with its number as a bar code),
//       raw YUV 4:2:0, for ffmpeg to compress
//   mjpeg_frames finish <folder>
//       turns ffmpeg's full-NNN.jpg into the camera's frame-NNN.jpg: every third one without
//       its Huffman tables, as many webcams send them (a decoder then takes the standard
//       tables, which ffmpeg was told to use), and damaged.jpg, a frame cut short with no end
//       marker

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/vfw/TestPattern.h"

namespace {

namespace fs = std::filesystem;

std::vector<unsigned char> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

bool WriteFile(const fs::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// The JPEG without its DHT segments; empty when its markers cannot be followed up to the
// start of the scan.
std::vector<unsigned char> WithoutHuffmanTables(const std::vector<unsigned char>& in) {
    if (in.size() < 4 || in[0] != 0xff || in[1] != 0xd8) return {};
    std::vector<unsigned char> out(in.begin(), in.begin() + 2);
    std::size_t at = 2;
    while (at + 4 <= in.size()) {
        if (in[at] != 0xff) return {};
        const unsigned char marker = in[at + 1];
        if (marker == 0xda) {  // start of scan: the rest is entropy-coded data and the end marker
            out.insert(out.end(), in.begin() + std::ptrdiff_t(at), in.end());
            return out;
        }
        const std::size_t length = std::size_t(in[at + 2]) << 8 | in[at + 3];
        if (at + 2 + length > in.size()) return {};
        if (marker != 0xc4)
            out.insert(out.end(), in.begin() + std::ptrdiff_t(at),
                       in.begin() + std::ptrdiff_t(at + 2 + length));
        at += 2 + length;
    }
    return {};
}

int Pictures(const char* file, int count, int width, int height) {
    vfw::TestPatternOptions options;
    options.realTime = false;
    options.width = width;
    options.height = height;
    auto camera = vfw::MakeTestPattern(options);
    if (!camera || camera->start(options.fps) != 0) return 1;
    std::ofstream out(file, std::ios::binary);
    vfw::Frame frame;
    for (int i = 0; i < count; ++i) {
        if (camera->nextFrame(frame, 1000, nullptr) != 0 || frame.pixelFormat != vfw::kPixYuv420 ||
            frame.sequence != std::uint32_t(i))
            return 1;
        out.write(reinterpret_cast<const char*>(frame.data.data()),
                  std::streamsize(frame.data.size()));
    }
    camera->stop();
    return out ? 0 : 1;
}

int Finish(const fs::path& folder) {
    std::vector<fs::path> full;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind("full-", 0) == 0) full.push_back(e.path());
    std::sort(full.begin(), full.end());
    if (full.empty()) return 1;
    for (std::size_t i = 0; i < full.size(); ++i) {
        std::vector<unsigned char> jpeg = ReadFile(full[i]);
        if (i % 3 == 1) {
            const auto stripped = WithoutHuffmanTables(jpeg);
            if (stripped.empty() || stripped.size() == jpeg.size()) {
                std::fprintf(stderr, "mjpeg_frames: %s has no Huffman tables to strip\n",
                             full[i].c_str());
                return 1;
            }
            jpeg = stripped;
        }
        const std::string name = "frame-" + full[i].filename().string().substr(5);
        if (!WriteFile(folder / name, jpeg)) return 1;
        if (i == 0) {
            // Cut in the middle of the scan: no end marker, the lower half missing.
            jpeg.resize(jpeg.size() * 6 / 10);
            if (!WriteFile(folder / "damaged.jpg", jpeg)) return 1;
        }
        fs::remove(full[i]);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "pictures" && argc == 6)
        return Pictures(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    if (mode == "finish" && argc == 3) return Finish(argv[2]);
    std::fprintf(
        stderr,
        "usage: mjpeg_frames pictures <file.yuv> <count> <width> <height> | finish <folder>\n");
    return 2;
}
