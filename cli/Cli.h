#pragma once
// The command line: subcommands of the vistrel binary over the same services as the windows,
// with no display and nothing of Qt's GUI.

#include <cstdio>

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

// True when the arguments are for the window program: none, or only the options that choose
// where it is shown, -platform NAME and -display NAME.
bool WindowArguments(int argc, char** argv);

// Runs the subcommand the arguments name; the exit status.
int Run(int argc, char** argv, const Console& console);
// Run on the process's standard output and error.
int Main(int argc, char** argv);

}  // namespace cli
