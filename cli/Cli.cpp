#include "cli/Cli.h"

#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "cli/Commands.h"
#include "cli/Help.h"

namespace cli {

namespace {

// Qt's own options for a window program, as QApplication reads them ("--name" is read as
// "-name" too); those that take a value may also be written "-name=value".
const char* const kQtWithValue[] = {"platform",
                                    "platformpluginpath",
                                    "platformtheme",
                                    "plugin",
                                    "qwindowgeometry",
                                    "qwindowicon",
                                    "qwindowtitle",
                                    "geometry",
                                    "title",
                                    "display",
                                    "name",
                                    "style",
                                    "stylesheet",
                                    "session",
                                    "qmljsdebugger"};
const char* const kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// The Qt option `argument` names without its dashes: 1 for a flag, 2 for one with a value given
// in the next argument, 3 for one with its value after "=", 0 when it is none.
int QtOption(const std::string& argument) {
    if (argument.size() < 2 || argument[0] != '-') return 0;
    std::string name = argument.substr(argument[1] == '-' ? 2 : 1);
    const std::size_t equals = name.find('=');
    const bool inline_ = equals != std::string::npos;
    if (inline_) name.resize(equals);
    for (const char* q : kQtWithValue)
        if (name == q) return inline_ ? 3 : 2;
    for (const char* q : kQtFlags)
        if (name == q && !inline_) return 1;
    return 0;
}

struct Entry {
    const char* name;
    int (*run)(const Arguments&, const Console&);
};

const Entry kEntries[] = {
    {"frame", FrameCommand},     {"info", InfoCommand},   {"count", CountCommand},
    {"capture", CaptureCommand}, {"still", StillCommand}, {"cameras", CamerasCommand},
};

}  // namespace

void Fail(const Console& console, const std::string& command, const std::string& text) {
    std::fprintf(console.err, "vistrel %s: %s\n", command.c_str(), text.c_str());
}

int Usage(const Console& console, const std::string& command, const std::string& text) {
    const std::string prefix = command.empty() ? "vistrel" : "vistrel " + command;
    std::fprintf(console.err, "%s: %s\nTry '%s --help'.\n", prefix.c_str(), text.c_str(),
                 prefix.c_str());
    return kUsage;
}

bool WindowArguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        switch (QtOption(argv[i])) {
            case 0:
                return false;
            case 2:
                if (++i >= argc) return false;  // the value is missing
                break;
            default:
                break;
        }
    }
    return true;
}

int Run(int argc, char** argv, const Console& console) {
    if (argc < 2) return Usage(console, "", "no command");
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        if (command == "help" && argc > 2) {
            if (const CommandHelp* c = FindCommand(argv[2])) {
                std::fputs(CommandHelpText(*c).c_str(), console.out);
                return kOk;
            }
            return Usage(console, "", std::string("no command ") + argv[2]);
        }
        std::fputs(ProgramHelpText().c_str(), console.out);
        return kOk;
    }
    if (command == "--version") {
        std::fprintf(console.out, "vistrel %s\n", Version());
        return kOk;
    }
    for (const Entry& e : kEntries) {
        if (command != e.name) continue;
        Arguments arguments(argv + 2, argv + argc);
        for (const std::string& a : arguments) {
            if (a == "--") break;
            if (a == "--help" || a == "-h") {
                std::fputs(CommandHelpText(*FindCommand(e.name)).c_str(), console.out);
                return kOk;
            }
        }
        return e.run(arguments, console);
    }
    if (!command.empty() && command[0] == '-')
        return Usage(console, "", "unknown option " + command);
    return Usage(console, "", "unknown command " + command);
}

int Main(int argc, char** argv) {
    // Every stored frame makes and frees picture-sized buffers on its way to the file. By
    // default glibc gives blocks that large back to the system at once and the next frame
    // faults them in again (90,000 page faults and 3 times ffmpeg's processor time for 100 VGA
    // frames); a command ends soon, so it keeps them for reuse instead.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    Console console;
    console.outTerminal = ::isatty(STDOUT_FILENO) == 1;
    console.errTerminal = ::isatty(STDERR_FILENO) == 1;
    const int status = Run(argc, argv, console);
    if (std::fflush(stdout) != 0 && status == kOk) {
        std::fprintf(stderr, "vistrel: cannot write the output (%s)\n", std::strerror(errno));
        return kFailed;
    }
    return status;
}

}  // namespace cli
