#pragma once
// Parses one command string of the media command-string service. Any text is accepted
// without harm: lengths are bounded and numbers are checked for overflow.

#include <cstdint>
#include <string>

#include "platform/mci/Mci.h"

namespace mci {

constexpr std::size_t kMaxCommandLength = 8192;

struct Command {
    enum class Verb { Open, Close, Play, Stop, Seek, Set, Status, Put, SetAudio };
    enum class Item { None, Position, Length, Mode, Ready, SeekExactly, TimeFormat, Audio, Volume };
    enum class Target { Frame, Start, End };

    Verb verb = Verb::Open;
    std::string device;  // the alias (lower case); "all" for "close all"
    bool wait = false;
    bool notify = false;

    // open
    std::string file;
    std::string type;   // lower case, empty when not given
    std::string alias;  // lower case, empty when not given
    std::string style;  // "child", "popup", "overlapped" or empty
    bool hasParent = false;
    HWND parent = 0;

    // play: from/to; seek: to
    bool hasFrom = false;
    bool hasTo = false;
    std::int32_t from = 0;
    std::int32_t to = 0;
    Target target = Target::Frame;

    // set / status / setaudio
    Item item = Item::None;
    bool on = false;
    std::int32_t volume = 0;  // setaudio … volume to v: 0 to 1000

    // put
    std::int32_t rect[4] = {0, 0, 0, 0};
};

// 0 and the parsed command, or the error of the first thing that cannot be read; then `why`,
// when given, says what it was and the word it stood at (for the developer log).
MCIERROR Parse(const char* text, Command* out, std::string* why = nullptr);

// What an error code of this service means, in a few words (for the developer log).
const char* ErrorText(MCIERROR code);

}  // namespace mci
