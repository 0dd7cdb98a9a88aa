#pragma once
// A look at the structure of a JPEG picture, cheap enough for every camera frame: cameras send
// damaged and partial pictures (a first buffer with stale bytes after the picture, a frame cut
// short), and those must be told apart before a frame is written or shown.

#include <cstddef>
#include <cstdint>

namespace media {

// The length of the JPEG picture at the start of `data`, up to and including its end marker;
// 0 when it is not a whole picture: no start marker, a segment that runs past the end, a
// frame header that describes no picture, a scan of components the frame lacks or with a
// quantisation table never defined, restart markers missing or out of turn (data lost), no
// frame header or no scan before the end marker, or no end marker at all. Bytes after the
// end marker are not looked at. Huffman tables are not required (cameras leave them out and
// decoders then use the standard ones). Damage inside the coded data itself is not seen:
// only a full decode would find it, and decoders hide it.
// `width` and `height`, when given, receive the size its frame header gives.
std::size_t JpegLength(const std::uint8_t* data, std::size_t size, int* width = nullptr,
                       int* height = nullptr);

}  // namespace media
