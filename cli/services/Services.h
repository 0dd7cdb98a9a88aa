#pragma once
// The subcommands over the program's own modules and the capture service: they need the
// libraries of the windows and the camera, which info and count never load.

#include <string>

#include "cli/Cli.h"

namespace cli {

int FrameCommand(const Arguments& arguments, const Console& console);
int CaptureCommand(const Arguments& arguments, const Console& console);
int StillCommand(const Arguments& arguments, const Console& console);
int CamerasCommand(const Arguments& arguments, const Console& console);

// One of the above by name, or null.
Command ServiceCommand(const std::string& name);

}  // namespace cli
