#pragma once
// Whether a decode can start at a packet, read from the bitstream of codecs whose frames do
// not say so in a header FFmpeg parses: 1990s inter-frame codecs, where some writers' indexes
// call every frame a key frame. A frame that needs none before it codes every block itself.

#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace media {

// 1: the packet codes a whole picture on its own; 0: it needs the picture before it (or
// cannot be read as the codec's frame, or is missing); -1: no reader for this codec, whatever
// the data.
int StartsPicture(AVCodecID codec, int bitsPerPixel, int width, int height,
                  const std::uint8_t* data, std::size_t size);

}  // namespace media
