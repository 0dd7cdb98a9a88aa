#include "cli/Help.h"

#include <cctype>
#include <string>

namespace cli {

namespace {

// Wraps paragraphs at `width` columns, each line indented by `indent` spaces.
std::string Wrap(const std::string& text, std::size_t indent, std::size_t width = 79) {
    std::string out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find("\n\n", start);
        if (end == std::string::npos) end = text.size();
        const std::string paragraph = text.substr(start, end - start);
        std::string line;
        std::size_t at = 0;
        while (at < paragraph.size()) {
            std::size_t next = paragraph.find_first_of(" \n", at);
            if (next == std::string::npos) next = paragraph.size();
            const std::string word = paragraph.substr(at, next - at);
            if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
                out += std::string(indent, ' ') + line + "\n";
                line.clear();
            }
            if (!word.empty()) line += (line.empty() ? "" : " ") + word;
            at = next + 1;
        }
        if (!line.empty()) out += std::string(indent, ' ') + line + "\n";
        start = end + 2;
        if (start <= text.size()) out += "\n";
    }
    return out;
}

// Each item's flags on a line of their own and its text below; a short one (an exit status)
// shares its line with the text.
std::string Listing(const std::vector<OptionHelp>& items, std::size_t indent) {
    std::string out;
    for (const OptionHelp& item : items) {
        const std::string flags = item.flags;
        if (flags.size() <= 2) {
            const std::string text = Wrap(item.text, indent + 4);
            out += std::string(indent, ' ') + flags + std::string(4 - flags.size(), ' ') +
                   text.substr(indent + 4);
            continue;
        }
        out += std::string(indent, ' ') + flags + "\n";
        out += Wrap(item.text, indent + 4);
    }
    return out;
}

const std::vector<CommandHelp> kCommands = {
    {"frame",
     "FILE K [OUT.bmp]\nframe FILE K1,K2,...|K1-K2 [FOLDER]\nframe FILE --all FOLDER",
     "store the picture at frame K as a BMP file",
     "Stores the picture at position K of the file's first video stream exactly as \"Store single "
     "image\" does in the playback window: the same frame rule (frames are the stream's chunks, "
     "counted from 0, as the playback slider counts them) and the same bytes. The default output "
     "is Image2.bmp; - writes the BMP to standard output.\n\n"
     "K may also be a list (10,20,30), a range (100-199) or both (1,5-9); the frames are then "
     "decoded in one pass and stored in FOLDER (default: the current folder) as frame-NNNNNN.bmp. "
     "--all stores every frame that way. Positions beyond the last frame are refused before "
     "anything is written. A frame that has no picture (before the first picture of a stream) is "
     "reported and skipped.",
     {{"--all FOLDER", "Store every frame in FOLDER, which is made when it does not exist."}}},
    {"info",
     "FILE [--json]",
     "describe the streams and what the reader decided",
     "Prints each stream (type, codec, size, rate), the frame count and range the playback "
     "slider would show, the key frames, the duration, and what the reader had to decide about "
     "the file (empty chunks, a cut end, whether its index is trusted).",
     {{"--json", "Print the same as one JSON object."}}},
    {"count",
     "FILE",
     "print the frame count",
     "Prints the number of frames of the file's first video stream, as the playback slider "
     "counts them (the slider runs from 0 to this number minus one).",
     {}},
    {"capture",
     "[--seconds S] [--camera N|PATH|test] [OUT.avi]",
     "capture a clip from a camera into an AVI file",
     "Captures S seconds (1 to 30, default 3) into OUT.avi (default Video.avi) as the window's "
     "capture does: 15 frames a second, S x 15 frames, repeated and dropped frames counted. The "
     "previous file is kept until the first frame is in hand, so a camera that fails leaves it as "
     "it was. The status texts are printed as the capture goes (on a terminal the frame count is "
     "one line updated in place) and the final one at the end. Ctrl-C ends the capture early and "
     "leaves a whole file.",
     {{"--seconds S", "Length of the clip in seconds, 1 to 30."},
      {"--camera N|PATH|test",
       "The camera: N is its number in the list `vistrel cameras` prints, PATH a V4L2 device "
       "node such as /dev/video0, test the built-in test-pattern camera. Without it, the first "
       "camera that opens, in the order the window's \"Cap Driver\" tries them."}}},
    {"still",
     "[--camera N|PATH|test] [OUT.bmp]",
     "store one camera picture as a BMP file",
     "Stores one picture of the camera as the capture side's \"Store single image\" does. The "
     "default output is Image1.bmp.",
     {{"--camera N|PATH|test", "The camera, as for capture."}}},
    {"cameras",
     "",
     "list the cameras",
     "Lists the cameras found, numbered in the order the window's \"Cap Driver\" tries them "
     "(video nodes in the order of their numbers, then the built-in test pattern), with their "
     "formats and sizes. The first one that opens is marked with *.",
     {}},
};

const std::vector<OptionHelp> kExitStatuses = {
    {"0", "The work was done."},
    {"1",
     "The work failed: a file that cannot be read or written, a frame beyond the end, a camera "
     "that is missing, busy or gives no picture. The message on standard error names the file "
     "or camera and the reason."},
    {"2", "Usage error: an unknown subcommand or option, a missing or malformed argument."},
};

const std::vector<OptionHelp> kExamples = {
    {"vistrel frame Video.avi 120", "Store frame 120 as Image2.bmp."},
    {"vistrel frame clip.avi 0 - | display -", "Show the first frame without writing a file."},
    {"vistrel frame clip.avi 100-199 frames/", "Store 100 consecutive frames in frames/."},
    {"vistrel info --json clip.avi", "Describe the file for a script."},
    {"vistrel capture --seconds 10 --camera test lab.avi",
     "Capture 150 frames of the test pattern."},
    {"vistrel still --camera /dev/video0", "Store one picture of that camera as Image1.bmp."},
};

}  // namespace

const std::vector<CommandHelp>& Commands() {
    return kCommands;
}

const CommandHelp* FindCommand(const std::string& name) {
    for (const CommandHelp& c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

const char* ProgramSummary() {
    return "camera capture and frame-exact AVI playback";
}

const char* ProgramDescription() {
    return "Started without arguments, vistrel is the window program: a live camera preview, "
           "captures of 1 to 30 seconds into Video.avi, single pictures as Image1.bmp, and "
           "playback of Video.avi frame by frame with a slider, storing the frame shown as "
           "Image2.bmp. The window program takes only the options that choose where it is "
           "shown: -platform NAME (such as -platform offscreen) and -display NAME; any other "
           "option is a usage error.\n\n"
           "The subcommands below do the same work without a window, through the same services: "
           "the same frame rule and BMP files as the playback window, the same capture engine "
           "and status texts as the capture window. They need no display (no X server, no "
           "Wayland). File names ignore case, as in the window: VIDEO.AVI finds Video.avi.";
}

const std::vector<OptionHelp>& ExitStatuses() {
    return kExitStatuses;
}
const std::vector<OptionHelp>& Examples() {
    return kExamples;
}

const char* Version() {
    return VISTREL_VERSION;
}

std::string ProgramHelpText() {
    std::string out = std::string("vistrel ") + Version() + ": " + ProgramSummary() + "\n\n";
    out += "Usage:\n  vistrel                      the window program\n";
    out +=
        "  vistrel COMMAND [OPTIONS] ARGUMENTS\n  vistrel COMMAND --help\n  vistrel --help | "
        "--version\n\n";
    out += Wrap(ProgramDescription(), 0) + "\nCommands:\n";
    for (const CommandHelp& c : kCommands) {
        std::string name = c.name;
        out += "  " + name + std::string(name.size() < 10 ? 10 - name.size() : 1, ' ') + c.summary +
               "\n";
    }
    out += "\nExit status:\n" + Listing(kExitStatuses, 2);
    out += "\nExamples:\n" + Listing(kExamples, 2);
    return out;
}

std::string CommandHelpText(const CommandHelp& c) {
    std::string out = "Usage: vistrel " + std::string(c.name) + " ";
    const std::string synopsis = c.synopsis;
    for (char ch : synopsis)
        out += ch == '\n' ? std::string("\n       vistrel ") : std::string(1, ch);
    std::string summary = c.summary;
    summary[0] = char(std::toupper(static_cast<unsigned char>(summary[0])));
    out += "\n\n" + Wrap(summary + ".\n\n" + c.description, 0);
    out += "\nOptions:\n";
    out += Listing(c.options, 2);
    out += "  --help\n      Print this help.\n";
    return out;
}

}  // namespace cli
