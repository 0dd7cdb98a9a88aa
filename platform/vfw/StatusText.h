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

// A stored image that could not be written: `why` 0 when there was no picture to store.
StatusText ImageNotStored(const std::string& file, const std::string& camera, int why);

}  // namespace vfw
