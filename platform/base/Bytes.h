#pragma once
// Four-character codes and little-endian fields, as RIFF files, bitmap headers and V4L2
// pixel formats store them. Reads go byte by byte, so they need no alignment and give the
// same answer on any host.

#include <cstdint>

namespace base {

constexpr std::uint32_t FourCC(char a, char b, char c, char d) {
    return std::uint32_t(std::uint8_t(a)) | std::uint32_t(std::uint8_t(b)) << 8 |
           std::uint32_t(std::uint8_t(c)) << 16 | std::uint32_t(std::uint8_t(d)) << 24;
}
constexpr std::uint32_t FourCC(const char (&s)[5]) {
    return FourCC(s[0], s[1], s[2], s[3]);
}

constexpr std::uint16_t Le16(const std::uint8_t* p) {
    return std::uint16_t(p[0] | p[1] << 8);
}
constexpr std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
constexpr std::uint64_t Le64(const std::uint8_t* p) {
    return std::uint64_t(Le32(p)) | std::uint64_t(Le32(p + 4)) << 32;
}

}  // namespace base
