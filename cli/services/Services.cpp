/*
 * Maps exact, case-sensitive subcommand names to their functions; other names give null, which
 * callers must test.
 */
#include "cli/services/Services.h"

namespace cli {

Command ServiceCommand(const std::string& name) {
    if (name == "frame") return FrameCommand;
    if (name == "capture") return CaptureCommand;
    if (name == "still") return StillCommand;
    if (name == "cameras") return CamerasCommand;
    return nullptr;
}

}  // namespace cli
