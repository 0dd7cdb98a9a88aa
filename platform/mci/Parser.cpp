/*
 * Turns a command string such as "play clip from 10 to 50 notify" into a Command. Parse() wraps
 * ParseText(), which bounds the length, reads the verb and sends "open" to ParseOpen(), because a
 * file name may hold blanks without quotes. For the other verbs Tokenize() cuts the text into
 * words, and ParseRest() reads the options after the device word. Both paths walk a Words cursor,
 * whose last taken word is what the log text quotes when an option is refused. Parsing stops at
 * the first error, leaving the Command filled up to that point.
 */
#include "platform/mci/Parser.h"

#include <cctype>
#include <cstring>
#include <vector>

namespace mci {

namespace {

// Counts the device word too; for "open", just the words after the file name.
constexpr std::size_t kMaxTokens = 64;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string Lower(std::string s) {
    // The cast matters: std::tolower() is undefined for a negative char, which a byte above 127 is
    // where char is signed.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Splits on blanks; a double-quoted word may hold blanks. False on a missing closing quote
// or too many words.
bool Tokenize(const std::string& text, std::vector<std::string>* out) {
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsSpace(text[i])) ++i;
        if (i >= text.size()) break;
        std::string word;
        // A quote counts at the start of a word; inside one it is an ordinary character. An empty
        // pair of quotes yields an empty word, and text right after the closing quote starts a new
        // word.
        if (text[i] == '"') {
            const std::size_t close = text.find('"', i + 1);
            if (close == std::string::npos) return false;
            word = text.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            while (i < text.size() && !IsSpace(text[i])) word += text[i++];
        }
        if (out->size() >= kMaxTokens) return false;
        out->push_back(word);
    }
    return true;
}

// A signed 32-bit decimal number, optional sign, no other characters.
bool ParseInt(const std::string& s, std::int32_t* out) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    if (i >= s.size()) return false;
    std::int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
        // Stopping here keeps v far from 64-bit overflow however many digits follow. One more than
        // INT32_MAX is let through for the sign's sake: "-2147483648" is valid, while "2147483648"
        // is refused by the range check below.
        if (v > std::int64_t(INT32_MAX) + 1) return false;
    }
    if (negative) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    *out = std::int32_t(v);
    return true;
}

bool ParseHandle(const std::string& s, HWND* out) {
    // Ten digits are enough for the largest 32-bit value, 4294967295, and cannot overflow the
    // 64-bit sum; the check after the loop refuses the rest, such as 4294967296. Signs are not
    // accepted.
    if (s.empty() || s.size() > 10) return false;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + std::uint64_t(c - '0');
    }
    if (v > 0xFFFFFFFFu) return false;
    *out = HWND(v);
    return true;
}

const char* const kOpenKeywords[] = {"alias", "type", "style", "parent", "wait", "notify"};

bool IsOpenKeyword(const std::string& text, std::size_t at) {
    for (const char* k : kOpenKeywords) {
        const std::size_t n = std::strlen(k);
        // Needs at <= text.size(), or the unsigned subtraction wraps; ParseOpen() passes positions
        // inside the text.
        if (text.size() - at < n) continue;
        if (Lower(text.substr(at, n)) != k) continue;
        // The keyword must end at a blank or at the end of the text, so "types.avi" in a file name
        // does not match "type".
        if (at + n == text.size() || IsSpace(text[at + n])) return true;
    }
    return false;
}

// A cursor over the words. Past the end it gives empty strings, so callers can compare without a
// bounds check; where a missing word must be told from a quoted empty one, they ask done() first.
class Words {
public:
    explicit Words(std::vector<std::string> w) : words_(std::move(w)) {}
    bool done() const { return next_ >= words_.size(); }
    std::string take() { return done() ? std::string() : words_[next_++]; }
    std::string peekLower() const { return done() ? std::string() : Lower(words_[next_]); }
    // The word taken last (empty before the first).
    std::string last() const { return next_ > 0 ? words_[next_ - 1] : std::string(); }

private:
    std::vector<std::string> words_;
    std::size_t next_ = 0;
};

// "wait" and "notify" may stand anywhere among the options.
bool TakeFlag(const std::string& word, Command* c) {
    // The assignment's value, true, is also the answer that the word was used up. Repeating a flag
    // changes nothing.
    if (word == "wait") return c->wait = true;
    if (word == "notify") return c->notify = true;
    return false;
}

MCIERROR ParseOpenOptions(Words& w, Command* c);

MCIERROR ParseOpen(const std::string& rest, Command* c, std::string* near) {
    std::size_t i = 0;
    while (i < rest.size() && IsSpace(rest[i])) ++i;
    if (i >= rest.size()) return MCIERR_MISSING_PARAMETER;
    std::string options;
    if (rest[i] == '"') {
        const std::size_t close = rest.find('"', i + 1);
        if (close == std::string::npos) return MCIERR_MISSING_PARAMETER;
        c->file = rest.substr(i + 1, close - i - 1);
        options = rest.substr(close + 1);
    } else {
        // Names come without quotes and may hold blanks: the name runs up to the first
        // option keyword that stands as a word of its own.
        std::size_t end = rest.size();
        // Starts one past the name's first character, so the first word belongs to the name even
        // if it is a keyword. In "open my clip.avi alias m" the scan stops at "alias": the file is
        // "my clip.avi" and the options are "alias m".
        for (std::size_t j = i + 1; j < rest.size(); ++j) {
            if (IsSpace(rest[j - 1]) && IsOpenKeyword(rest, j)) {
                end = j;
                break;
            }
        }
        std::size_t last = end;
        while (last > i && IsSpace(rest[last - 1])) --last;
        c->file = rest.substr(i, last - i);
        options = rest.substr(end);
    }
    // Reached with an empty name for a quoted empty string; an unquoted name has at least one
    // character.
    if (c->file.empty()) return MCIERR_MISSING_PARAMETER;
    std::vector<std::string> tokens;
    if (!Tokenize(options, &tokens)) return MCIERR_PARAM_OVERFLOW;
    Words w(std::move(tokens));
    const MCIERROR e = ParseOpenOptions(w, c);
    // For a missing value this is the keyword that wanted it, as nothing was taken after it.
    if (e) *near = w.last();
    return e;
}

MCIERROR ParseOpenOptions(Words& w, Command* c) {
    while (!w.done()) {
        // Options may come in any order, and a repeated one replaces the earlier value.
        const std::string word = Lower(w.take());
        if (TakeFlag(word, c)) continue;
        if (word == "alias" || word == "type" || word == "style") {
            if (w.done()) return MCIERR_MISSING_PARAMETER;
            // ParseText() lowers the device word as well, so a device opened with "alias Movie"
            // answers to "play MOVIE".
            std::string value = Lower(w.take());
            if (value.empty()) return MCIERR_MISSING_PARAMETER;
            if (word == "alias") c->alias = value;
            if (word == "type") c->type = value;
            if (word == "style") {
                if (value != "child" && value != "popup" && value != "overlapped")
                    return MCIERR_UNRECOGNIZED_KEYWORD;
                c->style = value;
            }
        } else if (word == "parent") {
            if (w.done()) return MCIERR_MISSING_PARAMETER;
            // hasParent is set once the number has been read, so a parent of 0 can be told from no
            // parent at all.
            if (!ParseHandle(w.take(), &c->parent)) return MCIERR_BAD_INTEGER;
            c->hasParent = true;
        } else {
            return MCIERR_UNRECOGNIZED_KEYWORD;
        }
    }
    return 0;
}

// Tells a missing number from an unreadable one, so that each gets its own error.
MCIERROR ParseNumber(Words& w, std::int32_t* out) {
    if (w.done()) return MCIERR_MISSING_PARAMETER;
    return ParseInt(w.take(), out) ? 0 : MCIERR_BAD_INTEGER;
}

// A setting turned on or off: its second word, then "on" or "off".
MCIERROR ParseSwitch(Words& w, const char* second, Command::Item item, Command* c) {
    // Peeked before it is taken, so on a mismatch last() still names the word before it, such as
    // "seek".
    if (w.peekLower() != second) return MCIERR_UNRECOGNIZED_KEYWORD;
    w.take();
    const std::string v = Lower(w.take());
    // Running out of words gives an empty string here and so the same error as a word other than
    // "on" or "off".
    if (v != "on" && v != "off") return MCIERR_MISSING_PARAMETER;
    c->item = item;
    c->on = v == "on";
    return 0;
}

// Each pass reads one option with its values. hasFrom, hasTo and item double as marks that an
// option was given: they refuse a second one inside the loop and reveal a missing one after it.
MCIERROR ParseRest(Words& w, Command* c) {
    using Verb = Command::Verb;
    while (!w.done()) {
        const std::string word = Lower(w.take());
        if (TakeFlag(word, c)) continue;
        MCIERROR e = 0;
        switch (c->verb) {
            case Verb::Play:
                if (word == "from") {
                    // Refuses "play v from 10 from 20" instead of letting one of the two win.
                    if (c->hasFrom) return MCIERR_FLAGS_NOT_COMPATIBLE;
                    e = ParseNumber(w, &c->from);
                    c->hasFrom = true;
                } else if (word == "to") {
                    if (c->hasTo) return MCIERR_FLAGS_NOT_COMPATIBLE;
                    e = ParseNumber(w, &c->to);
                    c->hasTo = true;
                } else {
                    return MCIERR_UNRECOGNIZED_KEYWORD;
                }
                break;
            case Verb::Seek:
                // A seek has one destination, so any further word but a flag is refused.
                if (c->hasTo) return MCIERR_FLAGS_NOT_COMPATIBLE;
                c->hasTo = true;
                if (word == "to") {
                    // Looked at without taking it, because a number must stay in place for
                    // ParseNumber(). "seek v to end" sets target to End and leaves to at 0; "seek
                    // v to 120" keeps target at Frame and sets to to 120.
                    const std::string what = w.peekLower();
                    if (what == "start" || what == "end") {
                        w.take();
                        c->target = what == "start" ? Command::Target::Start : Command::Target::End;
                    } else {
                        e = ParseNumber(w, &c->to);
                    }
                } else {
                    return MCIERR_UNRECOGNIZED_KEYWORD;
                }
                break;
            case Verb::Set:
                // One setting per command: after "audio all on", a following "seek exactly on" is
                // refused.
                if (c->item != Command::Item::None) return MCIERR_FLAGS_NOT_COMPATIBLE;
                if (word == "seek") {
                    if (const MCIERROR e = ParseSwitch(w, "exactly", Command::Item::SeekExactly, c))
                        return e;
                } else if (word == "time") {
                    if (w.peekLower() != "format") return MCIERR_UNRECOGNIZED_KEYWORD;
                    w.take();
                    // Positions are frame numbers; no other format is offered.
                    if (Lower(w.take()) != "frames") return MCIERR_UNSUPPORTED_FUNCTION;
                    // Just marks that a setting was given; Execute() has nothing to change for it
                    // and answers success.
                    c->item = Command::Item::TimeFormat;
                } else if (word == "audio") {
                    // Both channels at once; one channel alone is not offered.
                    if (const MCIERROR e = ParseSwitch(w, "all", Command::Item::Audio, c)) return e;
                } else {
                    return MCIERR_UNRECOGNIZED_KEYWORD;
                }
                break;
            case Verb::SetAudio:
                if (c->item != Command::Item::None) return MCIERR_FLAGS_NOT_COMPATIBLE;
                if (word != "volume" || w.peekLower() != "to") return MCIERR_UNRECOGNIZED_KEYWORD;
                w.take();
                if ((e = ParseNumber(w, &c->volume)) != 0) return e;
                // 1001 is out of range here, while a number too large for 32 bits has already
                // failed as a bad integer.
                if (c->volume < 0 || c->volume > 1000) return MCIERR_OUTOFRANGE;
                c->item = Command::Item::Volume;
                break;
            case Verb::Status:
                if (c->item != Command::Item::None) return MCIERR_FLAGS_NOT_COMPATIBLE;
                if (word == "position")
                    c->item = Command::Item::Position;
                else if (word == "length")
                    c->item = Command::Item::Length;
                else if (word == "mode")
                    c->item = Command::Item::Mode;
                else if (word == "ready")
                    c->item = Command::Item::Ready;
                else
                    return MCIERR_UNRECOGNIZED_KEYWORD;
                break;
            case Verb::Put:
                if (c->item != Command::Item::None) return MCIERR_FLAGS_NOT_COMPATIBLE;
                if (word != "window" || w.peekLower() != "at") return MCIERR_UNRECOGNIZED_KEYWORD;
                w.take();
                // Four numbers must follow in a row, as in "put v window at 0 0 320 240"; with
                // fewer, ParseNumber() reports a missing parameter.
                for (std::int32_t& v : c->rect)
                    if ((e = ParseNumber(w, &v)) != 0) return e;
                c->item = Command::Item::Position;  // marks the rectangle as given
                break;
            default:
                // "close" and "stop" end up here: besides "wait" and "notify" they take no
                // options.
                return MCIERR_UNRECOGNIZED_KEYWORD;
        }
        // Catches what ParseNumber() left in e in the branches that break out of the switch, such
        // as "play v from x".
        if (e) return e;
    }
    // "play" is absent from these checks because it is complete without options.
    if (c->verb == Verb::Seek && !c->hasTo) return MCIERR_MISSING_PARAMETER;
    if ((c->verb == Verb::Set || c->verb == Verb::Status || c->verb == Verb::Put ||
         c->verb == Verb::SetAudio) &&
        c->item == Command::Item::None)
        return MCIERR_MISSING_PARAMETER;
    return 0;
}

MCIERROR ParseText(const char* text, Command* out, std::string* near) {
    *out = Command{};
    if (!text) return MCIERR_MISSING_COMMAND_STRING;
    // Looks at one character more than the limit, enough to tell 8192 characters, which pass, from
    // 8193, without scanning the rest of a longer text.
    const std::size_t length = strnlen(text, kMaxCommandLength + 1);
    if (length > kMaxCommandLength) return MCIERR_PARAM_OVERFLOW;
    const std::string command(text, length);
    std::size_t i = 0;
    while (i < command.size() && IsSpace(command[i])) ++i;
    std::size_t j = i;
    while (j < command.size() && !IsSpace(command[j])) ++j;
    const std::string verb = Lower(command.substr(i, j - i));
    if (verb.empty()) return MCIERR_MISSING_COMMAND_STRING;
    using Verb = Command::Verb;
    // Split off before Tokenize(), which would break an unquoted file name at its blanks.
    if (verb == "open") {
        out->verb = Verb::Open;
        return ParseOpen(command.substr(j), out, near);
    }
    if (verb == "close")
        out->verb = Verb::Close;
    else if (verb == "play")
        out->verb = Verb::Play;
    else if (verb == "stop")
        out->verb = Verb::Stop;
    else if (verb == "seek")
        out->verb = Verb::Seek;
    else if (verb == "set")
        out->verb = Verb::Set;
    else if (verb == "status")
        out->verb = Verb::Status;
    else if (verb == "put")
        out->verb = Verb::Put;
    else if (verb == "setaudio")
        out->verb = Verb::SetAudio;
    else {
        *near = verb;
        return MCIERR_UNRECOGNIZED_COMMAND;
    }
    std::vector<std::string> tokens;
    if (!Tokenize(command.substr(j), &tokens)) return MCIERR_PARAM_OVERFLOW;
    Words w(std::move(tokens));
    if (w.done()) return MCIERR_MISSING_DEVICE_NAME;
    out->device = Lower(w.take());
    // A quoted empty name gets past the done() check above and is refused here.
    if (out->device.empty()) return MCIERR_MISSING_DEVICE_NAME;
    const MCIERROR e = ParseRest(w, out);
    if (e) *near = w.last();
    return e;
}

}  // namespace

// On success why is left as it was, and on an error out may be half filled, so callers go by the
// returned code.
MCIERROR Parse(const char* text, Command* out, std::string* why) {
    std::string near;
    const MCIERROR e = ParseText(text, out, &near);
    if (e && why) {
        *why = ErrorText(e);
        // The word is cut to 64 characters, since a single word can be nearly as long as the whole
        // command. Errors found before the options of an "open", or before the device name, leave
        // it empty.
        if (!near.empty()) *why += " at \"" + near.substr(0, 64) + "\"";
    }
    return e;
}

// Returns string literals, so the caller frees nothing. Execute()'s errors are worded here too,
// not just the parser's.
const char* ErrorText(MCIERROR code) {
    switch (code) {
        case 0:
            return "done";
        case MCIERR_MISSING_COMMAND_STRING:
            return "no command";
        case MCIERR_UNRECOGNIZED_COMMAND:
            return "unknown command";
        case MCIERR_MISSING_DEVICE_NAME:
            return "no device name";
        case MCIERR_MISSING_PARAMETER:
            return "a word or value is missing";
        case MCIERR_UNRECOGNIZED_KEYWORD:
            return "unknown keyword";
        case MCIERR_BAD_INTEGER:
            return "not a number in range";
        case MCIERR_FLAGS_NOT_COMPATIBLE:
            return "given twice, or with one it excludes";
        case MCIERR_UNSUPPORTED_FUNCTION:
            return "not offered";
        // Tokenize() answers a plain false for both an open quote and too many words, so the text
        // names each possible cause.
        case MCIERR_PARAM_OVERFLOW:
            return "too long, too many words or a quote left open";
        case MCIERR_INVALID_DEVICE_NAME:
            return "no device open under that name";
        case MCIERR_DUPLICATE_ALIAS:
            return "the alias is taken";
        case MCIERR_HARDWARE:
            return "no widget application to play in";
        case MCIERR_OUTOFRANGE:
            return "out of range";
        case MCIERR_INVALID_FILE:
            return "not a file that plays";
        case MCIERR_FILE_NOT_FOUND:
            return "no such file";
        case MCIERR_NO_WINDOW:
            return "no window to play in";
        // Codes without wording of their own, such as MCIERR_CANNOT_LOAD_DRIVER, still give
        // printable text rather than null.
        default:
            return "refused";
    }
}

}  // namespace mci
