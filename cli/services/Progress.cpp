#include "cli/services/Progress.h"

namespace cli {

void Progress::show(const std::string& text, bool now) {
    if (!terminal_) return;
    const auto at = std::chrono::steady_clock::now();
    if (!now && shown_ && at - last_ < std::chrono::milliseconds(50)) return;
    last_ = at;
    // Back to the start of the line, the text, and the rest of the old text cleared.
    std::fprintf(to_, "\r%s\033[K", text.c_str());
    std::fflush(to_);
    shown_ = true;
}

void Progress::end() {
    if (!shown_) return;
    std::fputc('\n', to_);
    std::fflush(to_);
    shown_ = false;
}

void Progress::line(const std::string& text) {
    end();
    std::fprintf(to_, "%s\n", text.c_str());
    std::fflush(to_);
}

}  // namespace cli
