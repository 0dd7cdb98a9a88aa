#pragma once
// The status texts of the capture window: what the capture engine's events say to the user,
// with the status identifier each travels with.

#include <string>

#include "platform/vfw/CaptureEngine.h"

namespace vfw {

struct StatusText {
    int id = 0;
    std::string text;
};

// `camera` is the connected driver's name.
StatusText StatusOf(const CaptureEvent& event, const std::string& camera);

// "45 frames (2 dropped, 20 repeated) in 3.00 s; camera delivered 7.5 fps": what a capture
// wrote, as its final status says it.
std::string CaptureSummary(const CaptureEvent& event);

// A stored image that could not be written: `why` 0 when there was no picture to store.
StatusText ImageNotStored(const std::string& file, const std::string& camera, int why);

}  // namespace vfw
