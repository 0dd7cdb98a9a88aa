#include "platform/media/avi/KeyFrames.h"

namespace media {

namespace {

std::uint32_t Be24(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
}

// Cinepak: a frame of strips, each of chunks. A strip starts a picture when it is an intra
// strip (0x10) whose image is coded whole (0x30, or 0x32 with V1 blocks only) from codebooks
// it loads in full (0x20/0x24 for V4, 0x22/0x26 for V1); partial codebook updates (odd ids)
// and inter images (0x31) build on the frame before. A strip without codebooks inherits the
// one before it in the same frame, unless the frame's flags say each strip keeps its own.
int CinepakStarts(const std::uint8_t* p, std::size_t size) {
    if (size < 10) return 0;
    const bool ownBooks = p[0] & 1;
    const std::size_t strips = std::size_t(p[8]) << 8 | p[9];
    if (strips == 0) return 0;
    std::size_t at = 10;
    bool hadV4 = false, hadV1 = false;
    for (std::size_t s = 0; s < strips; ++s) {
        if (at + 12 > size) return 0;
        const std::uint8_t id = p[at];
        const std::size_t stripSize = Be24(p + at + 1);
        if (id != 0x10 || stripSize < 12 || at + stripSize > size) return 0;
        if (s > 0 && ownBooks) hadV4 = hadV1 = false;
        bool image = false;
        for (std::size_t c = at + 12; c + 4 <= at + stripSize;) {
            const std::uint8_t kind = p[c];
            const std::size_t chunkSize = Be24(p + c + 1);
            if (chunkSize < 4 || c + chunkSize > at + stripSize) return 0;
            if (kind == 0x20 || kind == 0x24)
                hadV4 = true;
            else if (kind == 0x22 || kind == 0x26)
                hadV1 = true;
            else if (kind == 0x21 || kind == 0x23 || kind == 0x25 || kind == 0x27 || kind == 0x31)
                return 0;
            else if (kind == 0x30)
                image = hadV1 && hadV4;
            else if (kind == 0x32)
                image = hadV1;
            if (kind == 0x30 || kind == 0x32) {
                if (!image) return 0;
            }
            c += chunkSize;
        }
        if (!image) return 0;
        at += stripSize;
    }
    return 1;
}

// Microsoft Video 1: 4 x 4 blocks, each coded or skipped; a frame starts a picture when it
// skips none and codes every block.
int VideoOneStarts(int bits, int width, int height, const std::uint8_t* p, std::size_t size) {
    if (width <= 0 || height <= 0) return 0;
    std::size_t blocks = std::size_t(width / 4) * std::size_t(height / 4);
    std::size_t at = 0;
    while (blocks > 0) {
        if (at + 2 > size) return 0;
        const std::uint8_t b = p[at + 1];  // the second byte says the kind
        at += 2;
        if ((b & 0xFC) == 0x84) return 0;  // skips blocks
        if (bits == 8) {
            if (b < 0x80)
                at += 2;  // two colours
            else if (b >= 0x90)
                at += 8;  // eight colours
        } else if (b < 0x80) {
            if (at + 2 > size) return 0;
            const bool eight = p[at + 1] & 0x80;  // first colour's top bit
            at += eight ? 16 : 4;
        }
        --blocks;
    }
    return at <= size ? 1 : 0;
}

}  // namespace

int StartsPicture(AVCodecID codec, int bitsPerPixel, int width, int height,
                  const std::uint8_t* data, std::size_t size) {
    switch (codec) {
        case AV_CODEC_ID_CINEPAK:
            return data ? CinepakStarts(data, size) : 0;
        case AV_CODEC_ID_MSVIDEO1:
            return data ? VideoOneStarts(bitsPerPixel == 8 ? 8 : 16, width, height, data, size) : 0;
        default:
            return -1;
    }
}

}  // namespace media
