// The command-string parser on its own, at full speed: no device, no event loop. Each line of
// the input is one command. A command the parser accepts must hold only what the language
// allows, and written back in its plain form it must parse to the same command again.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/mci/Parser.h"

namespace {

using mci::Command;

// Aborting is how a finding is reported: the fuzzer stops at this input, and the message shows the
// command that led there.
[[noreturn]] void Fail(const char* what, const std::string& text) {
    std::fprintf(stderr, "%s: \"%s\"\n", what, text.c_str());
    std::abort();
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Only the ASCII letters A to Z count as upper case. An empty string and bytes above 127 pass, so
// a caller that needs a name must test for empty itself.
bool IsLower(const std::string& s) {
    for (char c : s)
        if (c >= 'A' && c <= 'Z') return false;
    return true;
}

// A word as the language writes it: quoted when it holds a blank. False when it cannot be
// written (it holds a quote).
bool Word(const std::string& w, std::string* out) {
    // There is no escape for a quote here, so such a word has no plain form.
    if (w.find('"') != std::string::npos) return false;
    // An empty word is written as "" because bare it would vanish and the next word would take its
    // place.
    bool blank = w.empty();
    for (char c : w) blank = blank || IsSpace(c);
    *out += ' ';
    *out += blank ? '"' + w + '"' : w;
    return true;
}

// The switch has no default, so a compiler can warn when a verb is added without a name here.
const char* VerbName(Command::Verb v) {
    switch (v) {
        case Command::Verb::Open:
            return "open";
        case Command::Verb::Close:
            return "close";
        case Command::Verb::Play:
            return "play";
        case Command::Verb::Stop:
            return "stop";
        case Command::Verb::Seek:
            return "seek";
        case Command::Verb::Set:
            return "set";
        case Command::Verb::Status:
            return "status";
        case Command::Verb::Put:
            return "put";
        case Command::Verb::SetAudio:
            return "setaudio";
    }
    return "?";
}

// The plain text of a parsed command; false when one of its names cannot be written back.
bool Format(const Command& c, std::string* out) {
    using Verb = Command::Verb;
    using Item = Command::Item;
    *out = VerbName(c.verb);
    if (c.verb == Verb::Open) {
        // The file is quoted even when it has no blank, so that it cannot swallow options.
        if (c.file.find('"') != std::string::npos) return false;
        *out += " \"" + c.file + '"';
        // The keyword goes out before Word is tried, so a false return leaves half a command in
        // out, which the caller must discard. An alias of my clip gives: alias "my clip".
        if (!c.alias.empty() && (*out += " alias", !Word(c.alias, out))) return false;
        if (!c.type.empty() && (*out += " type", !Word(c.type, out))) return false;
        // Style can go out unquoted because CheckAccepted has already limited it to three plain
        // words.
        if (!c.style.empty()) *out += " style " + c.style;
        if (c.hasParent) *out += " parent " + std::to_string(c.parent);
    } else {
        if (!Word(c.device, out)) return false;
    }
    switch (c.verb) {
        case Verb::Play:
            if (c.hasFrom) *out += " from " + std::to_string(c.from);
            if (c.hasTo) *out += " to " + std::to_string(c.to);
            break;
        case Verb::Seek:
            *out += c.target == Command::Target::Start ? " to start"
                    : c.target == Command::Target::End ? " to end"
                                                       : " to " + std::to_string(c.to);
            break;
        // Time format is what remains after the other two items, which holds only because
        // CheckAccepted ran first.
        case Verb::Set:
            *out += c.item == Item::SeekExactly ? (c.on ? " seek exactly on" : " seek exactly off")
                    : c.item == Item::Audio     ? (c.on ? " audio all on" : " audio all off")
                                                : " time format frames";
            break;
        case Verb::SetAudio:
            *out += " volume to " + std::to_string(c.volume);
            break;
        // Any item not named here is written as ready; Same compares the items afterwards.
        case Verb::Status:
            *out += c.item == Item::Position ? " position"
                    : c.item == Item::Length ? " length"
                    : c.item == Item::Mode   ? " mode"
                                             : " ready";
            break;
        case Verb::Put:
            *out += " window at";
            for (std::int32_t v : c.rect) *out += ' ' + std::to_string(v);
            break;
        default:
            break;
    }
    // The flags go last and in a fixed order, whatever order the command gave them in.
    if (c.wait) *out += " wait";
    if (c.notify) *out += " notify";
    return true;
}

// Values are compared even when their has flag is false. Format leaves those out, so the parser
// must give an unset from, to or parent the same value in both parses.
bool Same(const Command& a, const Command& b) {
    return a.verb == b.verb && a.device == b.device && a.wait == b.wait && a.notify == b.notify &&
           a.file == b.file && a.type == b.type && a.alias == b.alias && a.style == b.style &&
           a.hasParent == b.hasParent && a.parent == b.parent && a.hasFrom == b.hasFrom &&
           a.hasTo == b.hasTo && a.from == b.from && a.to == b.to && a.target == b.target &&
           a.item == b.item && a.on == b.on && a.volume == b.volume &&
           std::memcmp(a.rect, b.rect, sizeof a.rect) == 0;
}

// What an accepted command may hold.
void CheckAccepted(const Command& c, const std::string& text) {
    using Verb = Command::Verb;
    using Item = Command::Item;
    if (c.verb == Verb::Open) {
        if (c.file.empty()) Fail("open without a file", text);
        if (!IsLower(c.alias) || !IsLower(c.type)) Fail("alias or type not in lower case", text);
        if (!c.style.empty() && c.style != "child" && c.style != "popup" && c.style != "overlapped")
            Fail("unknown style", text);
    } else if (c.device.empty() || !IsLower(c.device)) {
        Fail("device name empty or not in lower case", text);
    }
    // This holds for a seek to the start or end too: the parser must set hasTo for these as well
    // as for a number.
    if (c.verb == Verb::Seek && !c.hasTo) Fail("seek without a place", text);
    if ((c.verb == Verb::Set || c.verb == Verb::Status || c.verb == Verb::Put ||
         c.verb == Verb::SetAudio) &&
        c.item == Item::None)
        Fail("no item", text);
    if (c.verb == Verb::Set && c.item != Item::SeekExactly && c.item != Item::TimeFormat &&
        c.item != Item::Audio)
        Fail("set of an item it cannot set", text);
    // Both ends are allowed: 0 and 1000 pass, -1 and 1001 fail.
    if (c.verb == Verb::SetAudio && (c.volume < 0 || c.volume > 1000))
        Fail("volume out of range", text);
}

// Parses, checks, writes back and parses again. A refused command is a normal result, and one
// without a plain form still has its contents checked.
void One(const std::string& text) {
    Command c;
    if (mci::Parse(text.c_str(), &c) != 0) return;
    CheckAccepted(c, text);
    std::string plain;
    if (!Format(c, &plain)) return;
    // A fresh object, so that nothing from the first parse can hide a field the second one fails
    // to set.
    Command again;
    if (const MCIERROR e = mci::Parse(plain.c_str(), &again)) {
        std::fprintf(stderr, "error %u for the plain form\n", unsigned(e));
        Fail(("refused its own plain form \"" + plain + "\" of").c_str(), text);
    }
    if (!Same(c, again))
        Fail(("plain form \"" + plain + "\" parses differently from").c_str(), text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    // With <=, the empty piece after a final newline is tried too, and an empty input gives one
    // empty command. For "stop a\n", 7 bytes, start goes 0, 7, 8: two commands, the second empty.
    while (start <= input.size()) {
        std::size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        One(input.substr(start, end - start).c_str());  // a C string ends at a NUL
        start = end + 1;
    }
    return 0;
}
