#pragma once
// The subcommands, each given its arguments after the subcommand's name.

#include <string>
#include <vector>

#include "cli/Cli.h"

namespace cli {

using Arguments = std::vector<std::string>;

int FrameCommand(const Arguments& arguments, const Console& console);
int InfoCommand(const Arguments& arguments, const Console& console);
int CountCommand(const Arguments& arguments, const Console& console);
int CaptureCommand(const Arguments& arguments, const Console& console);
int StillCommand(const Arguments& arguments, const Console& console);
int CamerasCommand(const Arguments& arguments, const Console& console);

// Messages on the console's error stream: "vistrel COMMAND: TEXT".
void Fail(const Console& console, const std::string& command, const std::string& text);
// A usage error: the message and a pointer to the help; answers kUsage.
int Usage(const Console& console, const std::string& command, const std::string& text);

}  // namespace cli
