#pragma once
// Writes a packed DIB (header, colour table, pixels) as a BMP file.

#include <cstddef>
#include <string>

#include "platform/gdi/Gdi.h"

namespace media {

// Writes `dib` (`dibBytes` long) to `path`, replacing any file of that name. False when the
// header does not describe an uncompressed DIB that fits in `dibBytes`, or when the file
// cannot be written completely (a partly written file is removed).
bool WriteBmpFile(const std::string& path, const BITMAPINFOHEADER* dib, std::size_t dibBytes);

}  // namespace media
