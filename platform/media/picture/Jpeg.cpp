#include "platform/media/picture/Jpeg.h"

#include <cstring>

namespace media {
namespace {

constexpr std::uint8_t kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA, kDqt = 0xDB, kDri = 0xDD, kTem = 0x01;

bool IsRestart(std::uint8_t m) {
    return m >= 0xD0 && m <= 0xD7;
}
// SOF0 to SOF15, without DHT (C4), JPG (C8) and DAC (CC), which share the range.
bool IsFrameHeader(std::uint8_t m) {
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}
// Lossless frames (SOF3, 7, 11, 15) have no quantisation tables.
bool IsLossless(std::uint8_t m) {
    return (m & 3) == 3;
}

std::size_t CeilDiv(std::size_t a, std::size_t b) {
    return (a + b - 1) / b;
}

// What the headers before a scan have said.
struct Picture {
    std::uint8_t frameMarker = 0;  // 0 until the frame header
    std::size_t width = 0, height = 0;
    int components = 0;
    struct Component {
        std::uint8_t id, h, v, table;
    } component[4] = {};
    int hMax = 1, vMax = 1;
    unsigned quantTables = 0;  // a bit per table defined
    std::size_t restartInterval = 0;

    const Component* find(std::uint8_t id) const {
        for (int i = 0; i < components; ++i)
            if (component[i].id == id) return &component[i];
        return nullptr;
    }

    bool readFrame(std::uint8_t marker, const std::uint8_t* b, std::size_t n) {
        if (frameMarker || n < 6) return false;  // one frame per picture
        const int precision = b[0], count = b[5];
        height = std::size_t(b[1]) << 8 | b[2];
        width = std::size_t(b[3]) << 8 | b[4];
        // A height of 0 (set later by a DNL marker) is legal but no camera sends it.
        if (precision < 2 || precision > 16 || !width || !height || count < 1 || count > 4 ||
            n != 6 + 3 * std::size_t(count))
            return false;
        for (int i = 0; i < count; ++i) {
            const std::uint8_t* c = b + 6 + 3 * i;
            const int h = c[1] >> 4, v = c[1] & 15;
            if (h < 1 || h > 4 || v < 1 || v > 4 || c[2] > 3 || find(c[0])) return false;
            component[i] = {c[0], std::uint8_t(h), std::uint8_t(v), c[2]};
            components = i + 1;
            hMax = h > hMax ? h : hMax;
            vMax = v > vMax ? v : vMax;
        }
        frameMarker = marker;
        return true;
    }

    bool readQuantTables(const std::uint8_t* b, std::size_t n) {
        while (n > 0) {
            const int precision = b[0] >> 4, table = b[0] & 15;
            const std::size_t size = 1 + 64 * std::size_t(precision + 1);
            if (precision > 1 || table > 3 || size > n) return false;
            quantTables |= 1u << table;
            b += size, n -= size;
        }
        return true;
    }

    // A scan header; *units is how many units (MCUs) the scan codes.
    bool readScan(const std::uint8_t* b, std::size_t n, std::size_t* units) const {
        if (!frameMarker || n < 1) return false;
        const int count = b[0];
        if (count < 1 || count > components || n != 4 + 2 * std::size_t(count)) return false;
        const Component* only = nullptr;
        for (int i = 0; i < count; ++i) {
            const Component* c = find(b[1 + 2 * i]);
            if (!c) return false;
            // A picture cannot be decoded with a quantisation table nobody defined.
            if (!IsLossless(frameMarker) && !(quantTables >> c->table & 1)) return false;
            only = c;
        }
        if (count > 1) {
            *units = CeilDiv(width, 8 * std::size_t(hMax)) * CeilDiv(height, 8 * std::size_t(vMax));
        } else {
            *units = CeilDiv(CeilDiv(width * only->h, hMax), 8) *
                     CeilDiv(CeilDiv(height * only->v, vMax), 8);
        }
        return true;
    }
};

}  // namespace

std::size_t JpegLength(const std::uint8_t* data, std::size_t size, int* width, int* height) {
    if (!data || size < 4 || data[0] != 0xFF || data[1] != kSoi) return 0;
    Picture picture;
    bool scan = false;
    std::size_t pos = 2;
    for (;;) {
        if (pos >= size || data[pos] != 0xFF) return 0;
        while (pos < size && data[pos] == 0xFF) ++pos;  // fill bytes before a marker
        if (pos >= size) return 0;
        const std::uint8_t marker = data[pos++];
        if (marker == kEoi) {
            if (!picture.frameMarker || !scan) return 0;
            if (width) *width = int(picture.width);
            if (height) *height = int(picture.height);
            return pos;
        }
        if (marker == kSoi || marker == 0x00) return 0;
        if (IsRestart(marker) || marker == kTem) continue;  // no length
        if (pos + 2 > size) return 0;
        const std::size_t length = std::size_t(data[pos]) << 8 | data[pos + 1];
        if (length < 2 || pos + length > size) return 0;
        const std::uint8_t* body = data + pos + 2;
        const std::size_t bodySize = length - 2;
        pos += length;
        if (IsFrameHeader(marker)) {
            if (!picture.readFrame(marker, body, bodySize)) return 0;
            continue;
        }
        if (marker == kDqt) {
            if (!picture.readQuantTables(body, bodySize)) return 0;
            continue;
        }
        if (marker == kDri) {
            if (bodySize != 2) return 0;
            picture.restartInterval = std::size_t(body[0]) << 8 | body[1];
            continue;
        }
        if (marker != kSos) continue;
        std::size_t units = 0;
        if (!picture.readScan(body, bodySize, &units)) return 0;
        scan = true;
        // Entropy-coded data runs to the next marker that is neither a stuffed zero nor a
        // restart marker. Restart markers count 0 to 7 over and over: one missing or out of
        // turn means data was lost on the way (a dropped USB packet), which decoders would
        // only hide.
        std::size_t restarts = 0;
        bool inTurn = true;
        for (;;) {
            // memchr: a camera frame is mostly scan, and this runs on every frame.
            const void* ff = pos < size ? std::memchr(data + pos, 0xFF, size - pos) : nullptr;
            if (!ff) return 0;
            pos = std::size_t(static_cast<const std::uint8_t*>(ff) - data);
            if (pos + 1 >= size) return 0;
            const std::uint8_t next = data[pos + 1];
            if (IsRestart(next)) {
                inTurn = inTurn && next == 0xD0 + restarts % 8;
                ++restarts;
                pos += 2;
            } else if (next == 0x00) {
                pos += 2;
            } else if (next == 0xFF) {
                ++pos;
            } else {
                break;
            }
        }
        // Sequential scans code their units in order, one restart marker between intervals
        // (a few encoders also end the scan with one).
        const bool sequential = picture.frameMarker == 0xC0 || picture.frameMarker == 0xC1;
        if (sequential && picture.restartInterval > 0) {
            const std::size_t expected = CeilDiv(units, picture.restartInterval) - 1;
            if (!inTurn || restarts < expected || restarts > expected + 1) return 0;
        }
    }
}

}  // namespace media
