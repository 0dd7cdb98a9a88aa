#pragma once
// Numbers to text and back.

#include <cstdint>
#include <string>

namespace vcl {

// Signed 32-bit: leading blanks, a sign, decimal digits or "$"/"0x" hexadecimal. Anything
// else, the empty text included, raises EConvertError "'<text>' is not a valid integer value".
std::int32_t StrToInt(const std::string& text);
std::string IntToStr(std::int64_t value);

}  // namespace vcl
