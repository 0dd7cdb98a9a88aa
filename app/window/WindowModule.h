#pragma once
// What the window module gives the vistrel binary, found by these names once it is loaded.

#include "cli/Cli.h"

#define VISTREL_MODULE_EXPORT __attribute__((visibility("default")))

// The module's file name.
#define VISTREL_WINDOW_MODULE "vistrel-window.so"

// The window program on these arguments (only display options); its exit status.
extern "C" VISTREL_MODULE_EXPORT int vistrel_window_main(int argc, char** argv);
// The subcommand of that name over the program's services, or null.
extern "C" VISTREL_MODULE_EXPORT cli::Command vistrel_service_command(const char* name);
