#pragma once
// The subcommands that only read a file, and what every subcommand reports with.

#include <string>

#include "cli/Cli.h"

namespace cli {

int InfoCommand(const Arguments& arguments, const Console& console);
int CountCommand(const Arguments& arguments, const Console& console);

// Messages on the console's error stream: "vistrel COMMAND: TEXT".
void Fail(const Console& console, const std::string& command, const std::string& text);
// A usage error: the message and a pointer to the help; answers kUsage.
int Usage(const Console& console, const std::string& command, const std::string& text);

}  // namespace cli
