// A/V sync over a minute: a 60 s file whose frame 15k is white and whose sound beeps at k s,
// played by the device with sound; the offsets of the beeps heard (a recorder of a null sink's
// monitor) from their white frames' painting (the device's log): median, worst, and the drift
// over the minute (slope of a line through them). Then the processor time of this process
// during the play against the same pictures without sound.
// Needs a sound server: PULSE_SERVER, or a private one started here when it is unset, of the
// kind VISTREL_SOUND_SERVER names (pulseaudio, a stock PulseAudio, or pipewire, PipeWire with
// pipewire-pulse).
//
// Usage: bench_av_sync [seconds]

#include <stdlib.h>

#include <QApplication>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <numeric>

#include "tests/unit/sound/SoundSupport.h"
#include "tests/unit/sound/SyncRun.h"

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 60;
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::unique_ptr<sound_test::PrivateServer> server;
    if (!getenv("PULSE_SERVER")) {
        server = std::make_unique<sound_test::PrivateServer>();
        if (!server->running()) {
            std::printf("no sound server: PULSE_SERVER is unset and pulseaudio does not start\n");
            return 1;
        }
        setenv("PULSE_SERVER", server->address().c_str(), 1);
    }
    std::string dir = (std::filesystem::temp_directory_path() / "vistrel-sync-XXXXXX").string();
    if (!mkdtemp(dir.data())) return 1;
    const std::string with = dir + "/with.avi", without = dir + "/without.avi";
    if (!sound_test::MakeSyncFile(with, seconds, true) ||
        !sound_test::MakeSyncFile(without, seconds, false)) {
        std::printf("ffmpeg could not make the files\n");
        return 1;
    }
    sound_test::Recorder recorder;
    if (!recorder.start()) {
        std::printf("the recorder does not start: %s\n", recorder.why().c_str());
        return 1;
    }
    setenv("PULSE_SINK", recorder.sink().c_str(), 1);
    const auto r = sound_test::MeasureSync(with, &recorder, seconds + 10);
    if (r.offsets.size() < 2) {
        std::printf("%zu beeps heard of %d\n", r.offsets.size(), seconds);
        return 1;
    }
    std::vector<double> ms;
    for (double o : r.offsets) ms.push_back(o * 1e3);
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    const double worst = std::max(std::fabs(sorted.front()), std::fabs(sorted.back())) *
                         (std::fabs(sorted.front()) > std::fabs(sorted.back()) ? -1 : 1);
    // Least squares slope of offset against time: the drift over the minute.
    const double n = double(ms.size());
    const double mt = std::accumulate(r.at.begin(), r.at.end(), 0.0) / n;
    const double mo = std::accumulate(ms.begin(), ms.end(), 0.0) / n;
    double sxy = 0, sxx = 0;
    for (std::size_t i = 0; i < ms.size(); ++i) {
        sxy += (r.at[i] - mt) * (ms[i] - mo);
        sxx += (r.at[i] - mt) * (r.at[i] - mt);
    }
    const double drift = sxx > 0 ? sxy / sxx * 60 : 0;
    std::printf(
        "A/V sync on %s over %d s (%zu beeps heard; + means the sound after its picture):"
        " median %+.1f ms, worst %+.1f ms, drift %+.2f ms a minute, first frame %+.1f ms"
        " (goal: median within 5 ms, worst within 15 ms, drift at most 1 ms a minute,"
        " first frame within 15 ms)\n",
        sound_test::ServerKind().c_str(), seconds, r.offsets.size(), median, worst, drift,
        r.at[0] == 0 ? ms[0] : NAN);
    unsetenv("PULSE_SINK");
    const auto silent = sound_test::MeasureSync(without, nullptr, seconds + 10);
    std::printf(
        "processor time of a %d s play: with sound %.2f s, the same pictures without sound"
        " %.2f s (plays took %.2f s and %.2f s)\n",
        seconds, r.cpuSeconds, silent.cpuSeconds, r.playSeconds, silent.playSeconds);
    std::filesystem::remove_all(dir);
    return 0;
}
