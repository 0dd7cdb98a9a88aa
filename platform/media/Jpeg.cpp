#include "platform/media/Jpeg.h"

#include <cstring>

namespace media {
namespace {

constexpr std::uint8_t kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA, kTem = 0x01;

bool IsRestart(std::uint8_t m) { return m >= 0xD0 && m <= 0xD7; }
// SOF0 to SOF15, without DHT (C4), JPG (C8) and DAC (CC), which share the range.
bool IsFrameHeader(std::uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

}  // namespace

std::size_t JpegLength(const std::uint8_t* data, std::size_t size) {
    if (!data || size < 4 || data[0] != 0xFF || data[1] != kSoi) return 0;
    bool frame = false, scan = false;
    std::size_t pos = 2;
    for (;;) {
        if (pos >= size || data[pos] != 0xFF) return 0;
        while (pos < size && data[pos] == 0xFF) ++pos;  // fill bytes before a marker
        if (pos >= size) return 0;
        const std::uint8_t marker = data[pos++];
        if (marker == kEoi) return frame && scan ? pos : 0;
        if (marker == kSoi || marker == 0x00) return 0;
        if (IsRestart(marker) || marker == kTem) continue;  // no length
        if (pos + 2 > size) return 0;
        const std::size_t length = std::size_t(data[pos]) << 8 | data[pos + 1];
        if (length < 2 || pos + length > size) return 0;
        pos += length;
        if (IsFrameHeader(marker)) frame = true;
        if (marker != kSos) continue;
        if (!frame) return 0;
        scan = true;
        // Entropy-coded data runs to the next marker that is neither a stuffed zero nor a
        // restart marker.
        for (;;) {
            // memchr: a camera frame is mostly scan, and this runs on every frame.
            const void* ff = pos < size ? std::memchr(data + pos, 0xFF, size - pos) : nullptr;
            if (!ff) return 0;
            pos = std::size_t(static_cast<const std::uint8_t*>(ff) - data);
            if (pos + 1 >= size) return 0;
            const std::uint8_t next = data[pos + 1];
            if (next == 0x00 || IsRestart(next)) {
                pos += 2;
            } else if (next == 0xFF) {
                ++pos;
            } else {
                break;
            }
        }
    }
}

}  // namespace media
