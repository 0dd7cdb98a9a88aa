#pragma once
// A/V sync measured end to end: a file whose frame 15k is white and whose sound beeps at k s
// (15 fps, 48 kHz PCM), played by the device in a window on Qt's screen. The device's log says
// when it paints each frame; a recorder of the sink's monitor says when each beep is heard.
// Shared by the sound tests and the playback benchmark.

#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>
#include <QWidget>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/mci/Mci.h"
#include "platform/win/Win.h"
#include "tests/unit/sound/SoundSupport.h"

namespace sound_test {

// Makes the file (`sound` false: the same pictures without a sound stream); false on failure.
inline bool MakeSyncFile(const std::string& path, int seconds, bool sound) {
    const std::string s = std::to_string(seconds);
    std::string cmd =
        "ffmpeg -v error -y -f lavfi -i \"color=c=black:size=160x120:rate=15,"
        "drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='eq(mod(n\\,15)\\,0)'\" ";
    if (sound)
        cmd +=
            "-f lavfi -i "
            "\"aevalsrc='if(lt(mod(t\\,1)\\,0.03)\\,0.5*sin(2*PI*1000*t)\\,0)':s=48000:d=" +
            s + "\" -c:a pcm_s16le ";
    cmd += "-t " + s + " -c:v mjpeg -q:v 5 " + path;
    return std::system(cmd.c_str()) == 0;
}

struct SyncResult {
    std::vector<double> offsets;  // beep k's onset less white frame 15k's painting, seconds
    std::vector<double> at;       // beep k's time from the first, seconds
    double cpuSeconds = 0;        // this process's processor time during the play
    double playSeconds = 0;
    bool ended = false;  // the play ended with its notice
};

namespace sync_detail {
inline std::mutex mutex;
inline std::map<long, double> painted;
inline QtMessageHandler previous = nullptr;
inline void Collect(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    long frame = 0;
    double at = 0;
    if (std::sscanf(text.toUtf8().constData(), "shown: frame %ld at %lf", &frame, &at) == 2) {
        std::lock_guard lock(mutex);
        painted[frame] = at;
        return;
    }
    if (previous) previous(type, context, text);
}
inline double Cpu() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
}  // namespace sync_detail

// Plays `path` from 0 to its end in a window; `recorder` (started, its sink set as PULSE_SINK)
// may be null, for a play timed without listening.
inline SyncResult MeasureSync(const std::string& path, Recorder* recorder, double limitSeconds) {
    using namespace sync_detail;
    SyncResult result;
    QLoggingCategory::setFilterRules("vistrel.mci=true");
    previous = qInstallMessageHandler(Collect);
    {
        std::lock_guard lock(mutex);
        painted.clear();
    }
    QWidget host;
    host.resize(340, 260);
    auto* panel = new QWidget(&host);
    panel->setGeometry(5, 5, 320, 240);
    bool ended = false;
    const HWND hostHandle = win::RegisterWindow(&host, [&](UINT msg, WPARAM, LPARAM) {
        if (msg == MM_MCINOTIFY) ended = true;
        return LRESULT(0);
    });
    const HWND panelHandle = win::RegisterWindow(panel, nullptr);
    host.show();
    const std::string open =
        "open " + path + " alias sync style child parent " + std::to_string(panelHandle) + " wait";
    if (mciSendStringA(open.c_str(), nullptr, 0, hostHandle) == 0) {
        mciSendStringA("put sync window at 0 0 320 240 wait", nullptr, 0, hostHandle);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double cpu = Cpu(), start = Monotonic();
        mciSendStringA("play sync from 0 notify", nullptr, 0, hostHandle);
        // Waits in the event loop, as the program does, so that the processor time is the
        // device's own.
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (ended || Monotonic() - start > limitSeconds) loop.quit();
        });
        poll.start(20);
        loop.exec();
        result.cpuSeconds = Cpu() - cpu;
        result.playSeconds = Monotonic() - start;
        result.ended = ended;
        mciSendStringA("close sync wait", nullptr, 0, hostHandle);
        if (recorder) {
            t.restart();
            while (t.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            double t0 = 0;
            const auto beeps = FindBeeps(recorder->samples(&t0), Recorder::kRate);
            std::lock_guard lock(mutex);
            long k = 0;
            for (const Beep& b : beeps) {
                const double onset =
                    recorder->timeOf(std::size_t(std::llround(b.onset * Recorder::kRate)));
                if (onset < start) continue;
                // Beep k belongs to frame 15k: the one painted closest to it.
                double best = 1e9;
                long frame = -1;
                for (const auto& [f, at] : painted)
                    if (f % 15 == 0 && std::fabs(onset - at) < std::fabs(best))
                        best = onset - at, frame = f;
                if (frame < 0) continue;
                result.offsets.push_back(best);
                result.at.push_back(double(frame) / 15);
                ++k;
            }
        }
    }
    qInstallMessageHandler(previous);
    return result;
}

}  // namespace sound_test
