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

// The options that choose where the window program is shown, each with its value in the next
// argument; Qt reads them, also spelt with two dashes. Every other option of Qt's changes the
// program itself (-reverse mirrors the windows, -qwindowgeometry moves them), so it is not
// passed on.
bool DisplayOption(const std::string& argument) {
    return argument == "-platform" || argument == "--platform" || argument == "-display" ||
           argument == "--display";
}

// The number of arguments before the first that does not belong to the window program.
int WindowArgumentsUpTo(int argc, char** argv) {
    int i = 1;
    while (i + 1 < argc && DisplayOption(argv[i])) i += 2;
    return i;
}

// The subcommands; those with no function here come from the program's services.
struct Entry {
    const char* name;
    Command run;
};

const Entry kEntries[] = {
    {"frame", nullptr},   {"info", InfoCommand}, {"count", CountCommand},
    {"capture", nullptr}, {"still", nullptr},    {"cameras", nullptr},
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
    return WindowArgumentsUpTo(argc, argv) >= argc;
}

int Run(int argc, char** argv, const Console& console, CommandLookup services) {
    if (argc < 2) return Usage(console, "", "no command");
    // Display options first, then an argument that is not for the window program: the usage
    // error names that argument.
    const int first = WindowArgumentsUpTo(argc, argv);
    if (first >= argc) return Usage(console, "", "no command");
    const std::string rest = argv[first];
    if (DisplayOption(rest)) return Usage(console, "", "option " + rest + " needs a value");
    if (first > 1) {
        if (!rest.empty() && rest[0] == '-') return Usage(console, "", "unknown option " + rest);
        return Usage(console, "",
                     std::string(argv[1]) + " is for the window program, not for " + rest);
    }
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
        const Command run = e.run ? e.run : services(e.name);
        if (!run) return kFailed;  // the lookup has said why
        return run(arguments, console);
    }
    if (!command.empty() && command[0] == '-')
        return Usage(console, "", "unknown option " + command);
    return Usage(console, "", "unknown command " + command);
}

int Main(int argc, char** argv, CommandLookup services) {
    // Every stored frame makes and frees picture-sized buffers on its way to the file. By
    // default glibc gives blocks that large back to the system at once and the next frame
    // faults them in again (90,000 page faults and 3 times ffmpeg's processor time for 100 VGA
    // frames); a command ends soon, so it keeps them for reuse instead.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    Console console;
    console.outTerminal = ::isatty(STDOUT_FILENO) == 1;
    console.errTerminal = ::isatty(STDERR_FILENO) == 1;
    const int status = Run(argc, argv, console, services);
    if (std::fflush(stdout) != 0 && status == kOk) {
        std::fprintf(stderr, "vistrel: cannot write the output (%s)\n", std::strerror(errno));
        return kFailed;
    }
    return status;
}

}  // namespace cli
