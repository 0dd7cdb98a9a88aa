// Writes the manual page vistrel(1) from the help texts that `--help` prints, so the two never
// disagree. Usage: vistrel_manpage OUT.1

#include <cstdio>
#include <fstream>
#include <string>

#include "cli/Help.h"

namespace {

// Text for roff: backslashes and dashes escaped, and no line starting with a control character.
std::string Roff(const std::string& text) {
    std::string out;
    // The start of the text counts as the start of a line, so a leading dot is caught there too.
    bool lineStart = true;
    for (char c : text) {
        // roff takes a line that begins with a dot or an apostrophe as a request. The \& prints
        // nothing but moves the character off the first place: ".avi files" becomes "\&.avi
        // files".
        if (lineStart && (c == '.' || c == '\'')) out += "\\&";
        // A bare backslash would start a roff escape, and a bare dash may be set as a hyphen;
        // "--all" becomes "\-\-all", which stays a pair of minus signs.
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
        lineStart = c == '\n';
    }
    return out;
}

// Paragraphs separated by blank lines become .PP paragraphs.
std::string Paragraphs(const std::string& text) {
    std::string out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find("\n\n", start);
        // The last paragraph has no blank line after it and runs to the end of the text. Setting
        // start two past that end then stops the loop.
        if (end == std::string::npos) end = text.size();
        out += ".PP\n" + Roff(text.substr(start, end - start)) + "\n";
        start = end + 2;
    }
    return out;
}

// .TP takes the next line as the tag and indents what follows, so the flags must stay on one line.
std::string Items(const std::vector<cli::OptionHelp>& items) {
    std::string out;
    for (const auto& item : items)
        out += ".TP\n.B " + Roff(item.flags) + "\n" + Roff(item.text) + "\n";
    return out;
}

}  // namespace

// Returns 2 for wrong arguments and 1 for a failed write. The page is built in memory before the
// output file is opened.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vistrel_manpage OUT.1\n");
        return 2;
    }
    std::string page =
        ".TH VISTREL 1 \"\" \"vistrel " + std::string(cli::Version()) + "\" \"User Commands\"\n";
    page += ".SH NAME\nvistrel \\- " + Roff(cli::ProgramSummary()) + "\n";
    page += ".SH SYNOPSIS\n.B vistrel\n.br\n";
    for (const auto& c : cli::Commands()) {
        // Further lines of a synopsis name the command again: "frame FILE --all FOLDER".
        std::string line = std::string(c.name) + " " + c.synopsis;
        std::size_t start = 0;
        while (start < line.size()) {
            std::size_t end = line.find('\n', start);
            if (end == std::string::npos) end = line.size();
            const std::string one = line.substr(start, end - start);
            // The command's name goes in bold and the rest in plain type. With no blank, substr
            // takes the whole line as the name.
            const std::size_t blank = one.find(' ');
            page += ".B vistrel " + one.substr(0, blank) + "\n";
            // An empty synopsis leaves "NAME " with nothing after the blank; the test keeps an
            // empty line out of the page.
            if (blank != std::string::npos && blank + 1 < one.size())
                page += Roff(one.substr(blank + 1)) + "\n";
            page += ".br\n";
            start = end + 1;
        }
    }
    page += ".B vistrel\n\\-\\-help | \\-\\-version\n";
    page += ".SH DESCRIPTION\n" + Paragraphs(cli::ProgramDescription());
    page += ".SH COMMANDS\n";
    for (const auto& c : cli::Commands()) {
        page += ".SS " + std::string(c.name) + " \\(em " + Roff(c.summary) + "\n";
        page += Paragraphs(c.description);
        page += Items(c.options);
    }
    page +=
        ".SH OPTIONS\n.TP\n.B \\-\\-help\nPrint the help of the program, or of the command it "
        "follows.\n";
    page += ".TP\n.B \\-\\-version\nPrint the program's version.\n";
    page += ".SH EXIT STATUS\n" + Items(cli::ExitStatuses());
    page += ".SH EXAMPLES\n" + Items(cli::Examples());
    std::ofstream out(argv[1], std::ios::binary);
    out << page;
    // Closed before the test because buffered text may reach the disk only now, and a failure then
    // must still count.
    out.close();
    if (!out) {
        std::fprintf(stderr, "vistrel_manpage: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
