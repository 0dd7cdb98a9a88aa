// `vistrel capture`, `still` and `cameras`: the capture window's engine and status texts,
// driven from the command line. The engine's events come to this thread through a queue, as
// they come to the window's GUI thread through its event queue; here too a frame is
// acknowledged only once its status has been handled, so a capture stops at exactly its limit.

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>

#include "cli/Args.h"
#include "cli/Commands.h"
#include "cli/services/Cameras.h"
#include "cli/services/FrameTimes.h"
#include "cli/services/Interrupt.h"
#include "cli/services/Progress.h"
#include "cli/services/Services.h"
#include "platform/vfw/CaptureEngine.h"
#include "platform/vfw/CaptureFile.h"
#include "platform/vfw/StatusText.h"
#include "platform/vfw/StoreImage.h"
#include "platform/vfw/Vfw.h"

namespace cli {

namespace {

// The window's capture setup: 66667 microseconds a frame, and seconds x 15 frames.
constexpr double kMicroSecPerFrame = 66667;
constexpr int kFramesPerSecond = 15;
constexpr int kDefaultSeconds = 3;
// A grab waits this long for a first picture, as the capture window's does.
constexpr auto kGrabTimeout = std::chrono::seconds(3);

class EventQueue {
public:
    void push(vfw::CaptureEvent event) {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(event));
        }
        ready_.notify_one();
    }
    // The next event, or false after `wait` without one.
    bool pop(vfw::CaptureEvent* event, std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex_);
        if (!ready_.wait_for(lock, wait, [this] { return !events_.empty(); })) return false;
        *event = std::move(events_.front());
        events_.pop_front();
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<vfw::CaptureEvent> events_;  // guarded by mutex_
};

// An --camera choice the arguments give, or none.
int OpenChosen(const Args& args, const char* command, const Console& console, Camera* camera) {
    std::string why;
    switch (OpenCamera(args.value("--camera"), camera, &why)) {
        case CameraChoice::Opened:
            return kOk;
        case CameraChoice::BadChoice:
            return Usage(console, command, why);
        case CameraChoice::Failed:
            break;
    }
    Fail(console, command, why);
    return kFailed;
}

// Whether two names are one file (the second need not exist yet).
bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ea, eb;
    if (std::filesystem::equivalent(a, b, ea)) return true;
    const auto ca = std::filesystem::weakly_canonical(a, ea),
               cb = std::filesystem::weakly_canonical(b, eb);
    return !ea && !eb && ca == cb;
}

// Why `path` cannot take a capture, before a camera is opened; empty when it can.
std::string Refusal(const std::string& path) {
    long holder = 0;
    const int error = vfw::CaptureFileRefusal(path, &holder);
    if (error == 0) return {};
    if (holder > 0) return path + " is being captured by process " + std::to_string(holder);
    if (holder < 0) return path + " is being captured by another process";
    if (error == ENOTSUP) return "cannot create " + path + " (not a regular file)";
    return "cannot create " + path + " (" + std::strerror(error) + ")";
}

}  // namespace

int CaptureCommand(const Arguments& arguments, const Console& console) {
    static const char* kCommand = "capture";
    const Args args = ParseArgs(arguments, {"--seconds", "--camera", "--timestamps"}, {});
    if (!args.error.empty()) return Usage(console, kCommand, args.error);
    if (args.operands.size() > 1) return Usage(console, kCommand, "one output file only");
    int seconds = kDefaultSeconds;
    if (const std::string* s = args.value("--seconds")) {
        const bool digits = !s->empty() && s->size() <= 2 &&
                            s->find_first_not_of("0123456789") == std::string::npos;
        seconds = digits ? std::stoi(*s) : 0;
        if (seconds < 1 || seconds > 30)
            return Usage(console, kCommand, "--seconds takes 1 to 30, not " + *s);
    }
    const std::string output = args.operands.empty() ? "Video.avi" : args.operands[0];
    const std::string* timesPath = args.value("--timestamps");
    if (timesPath && SameFile(*timesPath, output))
        return Usage(console, kCommand, "--timestamps needs a file other than the capture's");
    // From here a Ctrl-C ends the capture, never half of the set-up.
    InterruptGuard guard;
    if (const std::string why = Refusal(output); !why.empty()) {
        Fail(console, kCommand, why);
        return kFailed;
    }
    Camera camera;
    if (const int status = OpenChosen(args, kCommand, console, &camera)) return status;

    const std::uint32_t limit = std::uint32_t(seconds * kFramesPerSecond);
    EventQueue queue;
    vfw::CaptureEngine engine(camera.driver.get(),
                              [&queue](vfw::CaptureEvent e) { queue.push(std::move(e)); });
    vfw::CaptureSettings settings;
    settings.path = output;
    settings.fps = 1e6 / kMicroSecPerFrame;

    // The frames' times go to their file, or to standard output, and then the status to errors.
    FrameTimes times;
    if (timesPath && !times.open(*timesPath, console.out)) {
        Fail(console, kCommand, times.error());
        return kFailed;
    }
    const bool timesOut = timesPath && *timesPath == "-";
    bool timesFailed = false;

    Progress progress(timesOut ? console.err : console.out,
                      timesOut ? console.errTerminal : console.outTerminal);
    const std::uint64_t capture = engine.startCapture(settings);
    bool stopped = false;
    int stoppedBy = 0;  // the signal that ended the capture early
    vfw::CaptureEvent event;
    while (true) {
        if (InterruptGuard::signal() && !stopped) {
            engine.stop();  // the file is finished when this returns; the final event follows
            stopped = true;
            stoppedBy = InterruptGuard::signal();
        }
        if (!queue.pop(&event, std::chrono::milliseconds(100))) continue;
        if (event.capture != capture) continue;
        const vfw::StatusText status = vfw::StatusOf(event, camera.name);
        if (timesPath && !timesFailed &&
            ((event.kind == vfw::CaptureEventKind::Started && !times.commit()) ||
             (event.kind == vfw::CaptureEventKind::Frame && !times.add(event)))) {
            // A frame whose line cannot be written is the last: the capture ends here.
            timesFailed = true;
            if (!stopped) engine.stop(), stopped = true;
        }
        if (event.kind == vfw::CaptureEventKind::Frame) {
            progress.show(status.text, event.written >= limit);
            // The window's status callback aborts when the count reaches the limit.
            if (event.written >= limit && !stopped) {
                engine.stop();
                stopped = true;
            } else {
                engine.acknowledge();
            }
            continue;
        }
        if (event.final()) break;
        progress.line(status.text);
    }
    progress.end();
    engine.stop();
    const bool done = event.kind == vfw::CaptureEventKind::Done;
    if (done && stoppedBy) {
        // Ended by the signal: the file is as whole as after "Stop", and the status says why.
        if (event.written > 0) {
            progress.line("Capture interrupted: " + vfw::CaptureSummary(event));
        } else {
            times.abandon();
            Fail(console, kCommand,
                 "Capture interrupted before its first frame; " + output + " is unchanged");
        }
        return kInterrupted + stoppedBy;
    }
    // The final status: on the output when the clip is whole, as the error otherwise.
    const std::string final = vfw::StatusOf(event, camera.name).text;
    const bool whole = done && event.written > 0;
    if (!whole) times.abandon();  // nothing of a capture that never started stays
    if (timesFailed) {
        progress.line(final);
        Fail(console, kCommand, times.error());
        return kFailed;
    }
    if (whole)
        progress.line(final);
    else
        Fail(console, kCommand, final);
    return whole ? kOk : kFailed;
}

int StillCommand(const Arguments& arguments, const Console& console) {
    static const char* kCommand = "still";
    const Args args = ParseArgs(arguments, {"--camera"}, {});
    if (!args.error.empty()) return Usage(console, kCommand, args.error);
    if (args.operands.size() > 1) return Usage(console, kCommand, "one output file only");
    const std::string output = args.operands.empty() ? "Image1.bmp" : args.operands[0];
    Camera camera;
    if (const int status = OpenChosen(args, kCommand, console, &camera)) return status;
    vfw::CaptureEngine engine(camera.driver.get(), [](vfw::CaptureEvent) {});
    std::shared_ptr<const vfw::Frame> frame = engine.grabOne(kGrabTimeout);
    vfw::CameraConverter converter;
    const int e = frame ? vfw::StoreFrameAsBmp(converter, *frame, output) : -1;
    engine.release(frame);
    if (e != 0) {
        Fail(console, kCommand, vfw::ImageNotStored(output, camera.name, e < 0 ? 0 : e).text);
        return kFailed;
    }
    return kOk;
}

int CamerasCommand(const Arguments& arguments, const Console& console) {
    static const char* kCommand = "cameras";
    const Args args = ParseArgs(arguments, {}, {});
    if (!args.error.empty()) return Usage(console, kCommand, args.error);
    if (!args.operands.empty()) return Usage(console, kCommand, "takes no arguments");
    const auto table = vfw::DriverTable();
    bool chosen = false;
    for (std::size_t i = 0; i < table.size() && i < 10; ++i) {
        int error = 0;
        auto driver = table[i].open ? table[i].open(&error) : nullptr;
        const bool first = driver && !chosen;
        chosen = chosen || driver;
        std::fprintf(console.out, "%c %zu  %s  (%s)\n", first ? '*' : ' ', i, table[i].name.c_str(),
                     table[i].version.c_str());
        if (!driver) {
            std::fprintf(console.out, "      cannot open: %s\n",
                         std::strerror(error ? error : ENODEV));
            continue;
        }
        for (const vfw::VideoFormat& f : driver->formats())
            std::fprintf(console.out, "      %s\n", f.description.c_str());
    }
    if (table.empty()) {
        Fail(console, kCommand, "no camera found");
        return kFailed;
    }
    return kOk;
}

}  // namespace cli
