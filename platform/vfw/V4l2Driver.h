#pragma once
// Cameras through V4L2 and libv4l2: every /dev/videoN node, in the order of N. libv4lconvert
// adds emulated formats, so a camera with an exotic format still gives YUV 4:2:0 or RGB.

#include <string>
#include <vector>

#include "platform/vfw/Driver.h"

namespace vfw {

std::vector<DriverEntry> ListV4l2Devices();
// The entry of one device node, by path (a node of the list, or any other such as a
// /dev/v4l/by-id link).
DriverEntry V4l2Entry(const std::string& path);
// The nodes present, with their device numbers and change times, without opening any.
std::string V4l2DevicesFingerprint();

// Pixel formats the engine can convert and compress (and MJPEG, written as it comes).
bool V4l2FormatSupported(std::uint32_t pixelFormat);

}  // namespace vfw
