#pragma once
// Shared helpers of the capture service tests: temporary folders, the ffmpeg tools as the
// independent judge of our files, and waiting on the event loop.

#include <QImage>
#include <functional>
#include <string>
#include <vector>

namespace vfwtest {

struct CommandResult {
    int status = -1;
    std::string out;  // stdout and stderr together
};
CommandResult Run(const std::string& command);
std::string Quote(const std::string& path);

struct ProbeResult {
    long headerFrames = -1;  // what the header says (nb_frames)
    long packets = -1;       // what ffprobe finds in the file
    std::string rate;        // r_frame_rate, e.g. "15/1"
};
ProbeResult Probe(const std::string& path);
// Decodes every frame with ffmpeg; empty `errors` when the decode is clean.
std::vector<QImage> DecodeAll(const std::string& path, const std::string& scratch,
                              std::string* errors);
std::vector<int> Barcodes(const std::vector<QImage>& frames);

// Runs the event loop until `done` answers true or `ms` pass; answers `done`.
bool WaitUntil(const std::function<bool()>& done, int ms = 20000);

}  // namespace vfwtest
