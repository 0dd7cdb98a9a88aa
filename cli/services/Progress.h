#pragma once
// A progress line updated in place on a terminal; nothing at all elsewhere (a log or a pipe
// gets only the lines that stay).

#include <chrono>
#include <cstdio>
#include <string>

namespace cli {

class Progress {
public:
    Progress(std::FILE* to, bool terminal) : to_(to), terminal_(terminal) {}
    ~Progress() { end(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Replaces the line; at most every 50 ms unless `now` (the first and last of a series).
    void show(const std::string& text, bool now = false);
    // Ends the line, so that what is printed next starts on a line of its own.
    void end();
    // Prints a line that stays, below the progress line.
    void line(const std::string& text);

private:
    std::FILE* to_;
    bool terminal_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace cli
