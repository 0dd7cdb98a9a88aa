#pragma once
// The command line's help texts, the one source of `--help` and of the manual page.

#include <string>
#include <vector>

namespace cli {

struct OptionHelp {
    const char* flags;  // "--seconds S"
    const char* text;
};

struct CommandHelp {
    const char* name;         // "frame"
    const char* synopsis;     // what follows the name: "FILE K [OUT.bmp]"
    const char* summary;      // one line
    const char* description;  // paragraphs separated by blank lines
    std::vector<OptionHelp> options;
};

// Every subcommand, in the order the help lists them.
const std::vector<CommandHelp>& Commands();
// nullptr when there is no such subcommand.
const CommandHelp* FindCommand(const std::string& name);

const char* ProgramSummary();
// Paragraphs about the program as a whole: the window, the files, what needs no display.
const char* ProgramDescription();
// "0  ..." lines: the exit statuses.
const std::vector<OptionHelp>& ExitStatuses();
// Example command lines with what they do.
const std::vector<OptionHelp>& Examples();

// `vistrel --help` and `vistrel NAME --help`, as printed.
std::string ProgramHelpText();
std::string CommandHelpText(const CommandHelp& command);

const char* Version();

}  // namespace cli
