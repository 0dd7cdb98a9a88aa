#pragma once
// Choosing and opening a camera from the capture window service's driver table.

#include <memory>
#include <string>

#include "platform/vfw/Driver.h"

namespace cli {

struct Camera {
    std::string name;  // what the status texts call it
    std::unique_ptr<vfw::Driver> driver;
};

enum class CameraChoice { Opened, Failed, BadChoice };

// Opens the camera `choice` names: "N" (its number in the driver table, 0 to 9), a device path,
// or "test"; with no choice, the first that opens, in the order "Cap Driver" tries them.
// `why` says why not.
CameraChoice OpenCamera(const std::string* choice, Camera* camera, std::string* why);

}  // namespace cli
