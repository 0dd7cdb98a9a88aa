/*
 * Holds the help texts as constant tables and lays them out as the printed help. ProgramHelpText()
 * and CommandHelpText() each build a whole page as one string: prose goes through Wrap(), and the
 * lists of options, exit statuses and examples go through Listing(), which wraps each item's text
 * in turn. The accessors hand out references and pointers into the tables, which are filled during
 * static initialisation and stay unchanged while the program runs. The layout depends on the form
 * of the texts, such as blank lines between paragraphs and summaries without a full stop.
 */
#include "cli/Help.h"

#include <cctype>
#include <string>

namespace cli {

namespace {

// Wraps paragraphs at `width` columns, each line indented by `indent` spaces.
std::string Wrap(const std::string& text, std::size_t indent, std::size_t width = 79) {
    // The outer loop takes one paragraph at a time, the inner one a word at a time. A single
    // newline counts as a space, so only an empty line in the source survives as a break. Empty
    // text gives an empty string, without even a newline.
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
            // The 1 is the space that would join the word to the line. A line may fill the width
            // exactly: with indent 6 and width 79 it holds 73 characters of text. An empty line
            // takes its word whatever the length, so a word longer than the width stays whole and
            // sticks out.
            if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
                out += std::string(indent, ' ') + line + "\n";
                line.clear();
            }
            // Two separators in a row give an empty word, which is skipped so that the output has
            // single spaces between words.
            if (!word.empty()) line += (line.empty() ? "" : " ") + word;
            at = next + 1;
        }
        if (!line.empty()) out += std::string(indent, ' ') + line + "\n";
        // Steps over the two newlines. After the last paragraph end is text.size(), so start lands
        // beyond it, the loop ends and no blank line is added after the text.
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
        // Short flags share a field of four columns with at least one space after them, hence the
        // limit of 3. With five characters the unsigned 4 - flags.size() would wrap round to a
        // huge count.
        if (flags.size() <= 3) {
            // The text is wrapped as if it stood alone, then the indentation of its first line is
            // cut off, because the flags fill those columns: with indent 2, "130 " takes columns 3
            // to 6 and later lines start with six spaces. The item's text must hold at least one
            // word, since substr throws when it starts beyond the end of an empty result.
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

// Adjacent literals are joined with nothing between them, so each piece must carry its own space
// at the break or two words run together. A newline in a synopsis starts another usage line, which
// has to repeat the command's name. A summary must not be empty and starts in lower case, since
// CommandHelpText() capitalises it and adds the full stop. Run() in cli/Cli.cpp looks up the names
// of its own table here for --help without checking for null, so a subcommand added there needs an
// entry here too.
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
     "--all stores every frame that way. Positions before 0 or beyond the last frame (a negative "
     "K too) are refused before anything is written, with exit status 1.\n\n"
     "A chunk that decodes to no picture (an empty chunk, a drop frame) stores the picture "
     "before it, as the playback window shows it. Before the stream's first picture there is "
     "none before: where the codec reorders pictures (B-frames), those positions store the first "
     "picture, as the window does; otherwise they have no picture and nothing is stored for "
     "them: a single frame fails, and in a list or range each is reported, the other frames are "
     "stored, and the exit status is 1.\n\n"
     "A list or range is written into a hidden folder inside FOLDER and moved into place once "
     "every file is written, so a run that fails (a full disk) or is interrupted (Ctrl-C, exit "
     "status 130) leaves FOLDER as it was, and removes it when the run made it. A single frame "
     "replaces its file only once the new one is whole.",
     {{"--all FOLDER", "Store every frame in FOLDER, which is made when it does not exist."}}},
    {"info",
     "FILE [--json] [--frames]",
     "describe the streams and what the reader decided",
     "Prints each stream (type, codec, size, rate), the frame count and range the playback "
     "slider would show, the key frames, the duration, and what the reader had to decide about "
     "the file (empty chunks, a cut end, whether its index is trusted).",
     {{"--json",
       "Print the same as one JSON object (\"videoStream\" is null for a file with no video "
       "stream). A file that cannot be read prints nothing on standard output and exits with "
       "status 1."},
      {"--frames",
       "Print instead one line for each position of the first video stream: what the playback "
       "slider shows there, and why. The columns, named by a header line: position; offset and "
       "size of its chunk in the file; index (key or delta as the file's index flags the chunk, - "
       "without an index entry); key (yes where the reader starts a decode: the index's key "
       "frames as checked against the pictures' own headers); content (picture: a picture of its "
       "own; empty: an empty chunk; not-coded: a chunk that decodes to no picture, such as a drop "
       "frame; none: no picture at all, as before the first picture of a stream; unknown: the "
       "video cannot be decoded); shows (the position whose picture the slider shows there, - for "
       "none); palette (the palette in effect: 0 the format record's, k after the k-th change) "
       "and change (yes where a palette change applies from). Every position is decoded once, in "
       "order, so a long file takes as long as decoding it. With --json: one object whose "
       "positions array holds an object a line with the same fields (indexKey, key, content, "
       "shows, palette, paletteChange; null for -)."}}},
    {"count",
     "FILE",
     "print the frame count",
     "Prints the number of frames of the file's first video stream, as the playback slider "
     "counts them (the slider runs from 0 to this number minus one).",
     {}},
    {"capture",
     "[--seconds S] [--camera N|PATH|test] [--timestamps FILE.csv|-] [OUT.avi]",
     "capture a clip from a camera into an AVI file",
     "Captures S seconds (1 to 30, default 3) into OUT.avi (default Video.avi) as the window's "
     "capture does: 15 frames a second, S x 15 frames, repeated and dropped frames counted. The "
     "previous file is kept until the first frame is in hand, so a camera that fails leaves it as "
     "it was. The status texts are printed as the capture goes (on a terminal the frame count is "
     "one line updated in place) and the final one at the end. Ctrl-C ends the capture early: "
     "the file is finished and whole, the final status says \"Capture interrupted\", and the exit "
     "status is 130.\n\n"
     "While it runs, a capture holds OUT.avi for itself with a lock on a hidden file beside it "
     "(.NAME.lock, the name in lower case; removed when the capture ends, and taken over by the "
     "next capture if one was killed): a second capture of the same file, from the command line "
     "or the window, is refused at once with a message naming the process that holds it, and the "
     "first goes on untouched.",
     {{"--seconds S", "Length of the clip in seconds, 1 to 30."},
      {"--camera N|PATH|test",
       "The camera: N is its number in the list `vistrel cameras` prints, PATH a V4L2 device "
       "node such as /dev/video0, test the built-in test-pattern camera. Without it, the first "
       "camera that opens, in the order the window's \"Cap Driver\" tries them."},
      {"--timestamps FILE.csv|-",
       "Write one line for each frame of the clip into FILE.csv, as the frame is written (- is "
       "standard output; the status texts then go to standard error). The columns, named by a "
       "header line: frame (its number in the clip, from 0); slot_s (its slot's time from the "
       "start of the capture, frame / 15); camera_monotonic_s (the camera's own timestamp of the "
       "picture the frame holds, on the system's monotonic clock, as V4L2 stamps buffers); "
       "camera_realtime_s (the same moment on the wall clock, CLOCK_REALTIME, for aligning with "
       "recordings of other machines); sequence (the camera's sequence number of that picture); "
       "repeat (1 when the frame repeats an earlier camera frame: the camera was slower than 15 "
       "frames a second, or a frame was lost); dropped (camera frames lost since the line "
       "before, counted as the status line counts them). Times are seconds with six decimals; "
       "the built-in test pattern stamps its pictures too. Each line is written whole, so after "
       "Ctrl-C or a full disk the file holds a line for every frame of the clip (a line that "
       "cannot be written ends the capture). The file takes its name once the first frame is in "
       "hand: a capture that does not start leaves an earlier file as it was."}}},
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

// The numbers are typed by hand and have to follow the constants in cli/Cli.h: kOk, kFailed and
// kUsage, then kInterrupted plus the signal's number, 128 + 2 = 130 for Ctrl-C and 128 + 15 = 143
// for SIGTERM. At three characters or fewer, each shares a line with its text.
const std::vector<OptionHelp> kExitStatuses = {
    {"0", "The work was done."},
    {"1",
     "The work failed: a file that cannot be read or written, a frame out of range, a camera "
     "that is missing, busy or gives no picture, an output another capture holds. The message on "
     "standard error names the file or camera and the reason."},
    {"2", "Usage error: an unknown subcommand or option, a missing or malformed argument."},
    {"130",
     "Interrupted by Ctrl-C: a capture ends with a whole file, a list or range of frames stores "
     "nothing. (SIGTERM does the same and gives 143.)"},
};

// Here flags holds a whole command line, long enough for Listing() to put the explanation below
// it. Figures in the texts follow from the options shown: 10 seconds at 15 frames a second are the
// 150 frames.
const std::vector<OptionHelp> kExamples = {
    {"vistrel frame Video.avi 120", "Store frame 120 as Image2.bmp."},
    {"vistrel frame clip.avi 0 - | display -", "Show the first frame without writing a file."},
    {"vistrel frame clip.avi 100-199 frames/", "Store 100 consecutive frames in frames/."},
    {"vistrel info --json clip.avi", "Describe the file for a script."},
    {"vistrel info --frames clip.avi", "What the slider shows at each position, and why."},
    {"vistrel capture --seconds 10 --camera test lab.avi",
     "Capture 150 frames of the test pattern."},
    {"vistrel capture --camera /dev/video0 --timestamps lab.csv lab.avi",
     "Capture, and write each frame's camera time into lab.csv."},
    {"vistrel still --camera /dev/video0", "Store one picture of that camera as Image1.bmp."},
};

}  // namespace

const std::vector<CommandHelp>& Commands() {
    return kCommands;
}

// Compares the whole name, case included, so "Frame" or "fram" finds nothing. The pointer leads
// into the constant table and needs no release. `vistrel help NAME` relies on the null answer to
// report an unknown command.
const CommandHelp* FindCommand(const std::string& name) {
    for (const CommandHelp& c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

const char* ProgramSummary() {
    return "camera capture and frame-exact AVI playback";
}

// Goes through Wrap() in ProgramHelpText(), so the line breaks of the literals don't show and only
// the "\n\n" parts the two paragraphs.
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

// The macro must be defined as a string when this is compiled, or the build stops here.
const char* Version() {
    return VISTREL_VERSION;
}

std::string ProgramHelpText() {
    std::string out = std::string("vistrel ") + Version() + ": " + ProgramSummary() + "\n\n";
    out += "Usage:\n  vistrel                      the window program\n";
    out +=
        "  vistrel COMMAND [OPTIONS] ARGUMENTS\n  vistrel COMMAND --help\n  vistrel --help | "
        "--version\n\n";
    // Wrap() ends its last line with a newline, so the one before "Commands:" makes the blank line
    // between the sections; the headings further down do the same after lists.
    out += Wrap(ProgramDescription(), 0) + "\nCommands:\n";
    for (const CommandHelp& c : kCommands) {
        std::string name = c.name;
        // Pads the name to ten columns so that the summaries line up: "frame" gets 5 spaces,
        // "capture" 3. A name of ten characters or more gets a single space, which also keeps the
        // unsigned subtraction from wrapping round. Summaries are not wrapped, so one longer than
        // 67 characters would pass the 79 columns used elsewhere.
        out += "  " + name + std::string(name.size() < 10 ? 10 - name.size() : 1, ' ') + c.summary +
               "\n";
    }
    out += "\nExit status:\n" + Listing(kExitStatuses, 2);
    out += "\nExamples:\n" + Listing(kExamples, 2);
    return out;
}

// Builds the page from top to bottom: usage lines, summary and description as prose, then the
// options. The parameter is read only during the call, and the result is a string of its own.
std::string CommandHelpText(const CommandHelp& c) {
    const std::string synopsis = c.synopsis;
    // The space is left out for a command without arguments, so "cameras" gives "Usage: vistrel
    // cameras" with nothing trailing.
    std::string out = "Usage: vistrel " + std::string(c.name) + (synopsis.empty() ? "" : " ");
    // Seven spaces are the width of "Usage: ", so the further forms of a command stand under the
    // first. Only "vistrel " is put in front of them, as the synopsis brings the command's name
    // itself.
    for (char ch : synopsis)
        out += ch == '\n' ? std::string("\n       vistrel ") : std::string(1, ch);
    std::string summary = c.summary;
    // toupper is undefined for negative values other than EOF, and a plain char may be negative,
    // hence the cast to unsigned char.
    summary[0] = char(std::toupper(static_cast<unsigned char>(summary[0])));
    // The blank line after the summary makes it a paragraph of its own, so it is wrapped in the
    // same call as the description but never runs into it.
    out += "\n\n" + Wrap(summary + ".\n\n" + c.description, 0);
    out += "\nOptions:\n";
    // A command without options adds nothing here, and the heading is followed by --help alone.
    out += Listing(c.options, 2);
    // Spelt out by hand in the layout Listing() gives at indent 2: flags after two spaces, text
    // after six. It is kept out of the tables because Run() answers --help for every subcommand
    // before the command itself starts.
    out += "  --help\n      Print this help.\n";
    return out;
}

}  // namespace cli
