#pragma once
// The command line: subcommands of the vistrel binary over the same services as the windows,
// with no display and nothing of Qt's GUI.

#include <cstdio>
#include <string>
#include <vector>

namespace cli {

// Where a subcommand writes: its output, its messages, and whether each is a terminal (a
// progress line updated in place is shown only there).
struct Console {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    bool outTerminal = false;
    bool errTerminal = false;
};

// Exit statuses.
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
// Ended early by a signal: this plus the signal's number (130 for Ctrl-C), as the shell reports it.
constexpr int kInterrupted = 128;

using Arguments = std::vector<std::string>;
// A subcommand, given its arguments after the subcommand's name; the exit status.
using Command = int (*)(const Arguments& arguments, const Console& console);
// The subcommands over the program's services (frame, capture, still, cameras) by name, or null
// when they cannot be reached. Those that only read a file (info, count) are the command line's
// own, so that they start without the libraries of the windows and the camera.
using CommandLookup = Command (*)(const std::string& name);

// True when the arguments are for the window program: none, or only the options that choose
// where it is shown, -platform NAME and -display NAME.
bool WindowArguments(int argc, char** argv);

// Runs the subcommand the arguments name; the exit status.
int Run(int argc, char** argv, const Console& console, CommandLookup services);
// Run on the process's standard output and error.
int Main(int argc, char** argv, CommandLookup services);

}  // namespace cli
