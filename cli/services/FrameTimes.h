#pragma once
// `capture --timestamps`: one CSV line for each frame written to the capture file, with the
// time of the camera picture it holds. The file is made under a temporary name beside its
// target and put in place when the capture starts, as the capture file is, so a capture that
// never starts leaves an earlier file as it was (a device or a pipe is written as it is). Each line
// goes out in one write as its frame is reported, so the file holds whole lines whenever the
// capture ends; a write that fails half-way (a full disk) is cut back to the last whole line.

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/base/Fd.h"
#include "platform/vfw/CaptureEngine.h"

namespace cli {

class FrameTimes {
public:
    FrameTimes() = default;
    ~FrameTimes();  // a file not yet in place is removed
    FrameTimes(const FrameTimes&) = delete;
    FrameTimes& operator=(const FrameTimes&) = delete;

    // Makes the file for `path` ("-": `out`, from now on) and writes the header line. False
    // with error() set when it cannot.
    bool open(const std::string& path, std::FILE* out);
    // The capture started: the file replaces `path`. False with error() set.
    bool commit();
    // The line of one Frame event. False with error() set when it cannot be written.
    bool add(const vfw::CaptureEvent& frame);
    // Removes the file when it is not in place yet (nothing of a capture that never started).
    void abandon();
    const std::string& error() const { return error_; }

    // The header line, without its newline.
    static const char* header();

private:
    bool put(const std::string& line);

    std::string path_, target_, temporary_;  // as given; the file it names; the one written
    base::UniqueFd owned_;
    int fd_ = -1;
    bool regular_ = false;       // a regular file, which a failed write can be cut back in
    std::int64_t whole_ = 0;     // bytes of whole lines written
    std::uint32_t dropped_ = 0;  // the dropped count of the line before
    std::string error_;
};

}  // namespace cli
