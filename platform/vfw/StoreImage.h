#pragma once
// "Store single image" on the capture side: one camera frame as a BMP file, converted as stored
// frames of a capture file are. Shared by the capture window and the command line.

#include <string>

#include "platform/vfw/Driver.h"
#include "platform/vfw/FrameConvert.h"

namespace vfw {

// 0 when `path` holds the picture; -1 when the frame does not decode; otherwise the errno of
// the write (the file is then left as it was).
int StoreFrameAsBmp(CameraConverter& converter, const Frame& frame, const std::string& path);

}  // namespace vfw
