// `vistrel frame`: pictures stored exactly as the playback window's "Store single image" stores
// them (AviDecoderFrameToBitmap, then TBitmap::SaveToFile), from one decoder for all positions.

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "cli/Args.h"
#include "cli/AviInput.h"
#include "cli/Commands.h"
#include "cli/services/Interrupt.h"
#include "cli/services/Progress.h"
#include "cli/services/Services.h"
#include "cli/services/StagedFolder.h"
#include "platform/media/picture/Bmp.h"
#include "platform/vcl/Vcl.h"
#include "playback/VideoMci.h"

namespace cli {

namespace {

constexpr const char* kCommand = "frame";
constexpr const char* kDefaultOutput = "Image2.bmp";

struct Span {
    std::int64_t first, last;
};

// "12", "10,20,30", "100-199", "1,5-9": false when the text is none of these. A negative
// number ("-1", "-5-3") is a frame number too, one that the range check refuses.
bool ParsePositions(const std::string& text, std::vector<Span>* spans) {
    auto number = [](const std::string& s, std::int64_t* out) {
        if (s.empty()) return false;
        const std::size_t sign = s[0] == '-';
        if (s.size() == sign || s.size() - sign > 18 ||
            s.find_first_not_of("0123456789", sign) != std::string::npos)
            return false;
        *out = std::strtoll(s.c_str(), nullptr, 10);
        return true;
    };
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string item =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const std::size_t dash = item.find('-', 1);
        Span span{};
        if (dash == std::string::npos) {
            if (!number(item, &span.first)) return false;
            span.last = span.first;
        } else if (!number(item.substr(0, dash), &span.first) ||
                   !number(item.substr(dash + 1), &span.last) || span.last < span.first) {
            return false;
        }
        spans->push_back(span);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

std::string NumberedName(std::int64_t position) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06lld.bmp", static_cast<long long>(position));
    return name;
}

// The picture at `position` into a bitmap, as the store button takes it; null when there is
// none (`why` says so).
std::unique_ptr<vcl::TBitmap> Take(AviInput& input, std::int32_t position, std::string* why) {
    auto bitmap = std::make_unique<vcl::TBitmap>();
    if (AviDecoderFrameToBitmap(input.decoder(), position, 0, bitmap.get())) return bitmap;
    *why = input.path() + ": frame " + std::to_string(position) + " has no picture";
    return nullptr;
}

std::string Reason(int error) {
    return error ? std::string(" (") + std::strerror(error) + ")" : std::string();
}

// Saves as the store button does; false with `why` set when the file cannot be written
// (nothing is written then). `shown` is the name the message gives the file; with a batch
// the file takes its name when the batch says.
bool Save(vcl::TBitmap& bitmap, const std::string& path, const std::string& shown, std::string* why,
          media::BmpBatch* batch = nullptr) {
    try {
        bitmap.SaveToFile(path, batch);
    } catch (const vcl::EFCreateError& e) {
        *why = "Cannot create file " + shown + Reason(e.Error());
        return false;
    } catch (const vcl::EFileError& e) {
        *why = "Cannot write file " + shown + Reason(e.Error());
        return false;
    }
    return true;
}

bool Store(AviInput& input, std::int32_t position, const std::string& path, std::string* why) {
    const auto bitmap = Take(input, position, why);
    return bitmap && Save(*bitmap, path, path, why);
}

// Saves bitmaps on a thread of its own, so that writing one file overlaps the decode of the
// next frame, and in one batch, so that the files share their waits for the disk. A few wait
// at most; after a failed write nothing more is written.
class Writer {
public:
    Writer() : thread_([this] { run(); }) {}
    ~Writer() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Queues a bitmap for `path`, named `shown` in messages; false (with the reason) once a
    // write has failed.
    bool put(std::unique_ptr<vcl::TBitmap> bitmap, std::string path, std::string shown,
             std::string* why) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return queue_.size() < kAhead || failed_; });
        if (failed_) {
            *why = why_;
            return false;
        }
        queue_.push_back({std::move(bitmap), std::move(path), std::move(shown)});
        changed_.notify_all();
        return true;
    }
    // Waits until everything queued is written and on disk under its name; false (with the
    // reason) when a write failed. The files written before a failure keep their names.
    bool finish(std::string* why) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return (queue_.empty() && !busy_) || failed_; });
        // The writer is idle now: the batch is this thread's until another Put.
        busy_ = true;
        lock.unlock();
        const bool named = batch_.finish() == media::BmpResult::Ok;
        const int error = errno;
        lock.lock();
        busy_ = false;
        if (!named && !failed_) {
            failed_ = true;
            why_ = "Cannot write the files into their folder" + Reason(error);
        }
        if (failed_) *why = why_;
        return !failed_;
    }

private:
    static constexpr std::size_t kAhead = 4;
    struct Job {
        std::unique_ptr<vcl::TBitmap> bitmap;
        std::string path, shown;
    };
    void run() {
        std::unique_lock lock(mutex_);
        while (true) {
            changed_.wait(lock, [this] { return !queue_.empty() || closing_; });
            if (queue_.empty() || failed_) return;
            Job job = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
            lock.unlock();
            std::string why;
            const bool ok = Save(*job.bitmap, job.path, job.shown, &why, &batch_);
            job.bitmap.reset();
            lock.lock();
            busy_ = false;
            if (!ok) failed_ = true, why_ = why;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> queue_;  // guarded by mutex_
    bool busy_ = false;      // guarded by mutex_: a job is being written
    bool failed_ = false;    // guarded by mutex_
    bool closing_ = false;   // guarded by mutex_
    std::string why_;        // guarded by mutex_
    media::BmpBatch batch_;  // used by whoever set busy_
    std::thread thread_;     // last: it starts once the rest is made
};

// The BMP on the console's output: stored by the same SaveToFile in a private folder, then
// copied, so the bytes are those of any other output.
bool StoreToOutput(AviInput& input, std::int32_t position, const Console& console,
                   std::string* why) {
    const std::filesystem::path temporary = std::filesystem::temp_directory_path();
    std::string folder = (temporary / "vistrel-frame-XXXXXX").string();
    if (!::mkdtemp(folder.data())) {
        const int e = errno;
        *why = "cannot make a temporary folder in " + temporary.string() + Reason(e);
        return false;
    }
    const std::string path = folder + "/" + kDefaultOutput;
    bool ok = Store(input, position, path, why);
    if (ok) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        errno = 0;
        ok = std::fwrite(bytes.data(), 1, bytes.size(), console.out) == bytes.size() &&
             std::fflush(console.out) == 0;
        const int e = errno;
        if (!ok) *why = "cannot write to standard output" + Reason(e ? e : EIO);
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return ok;
}

}  // namespace

int FrameCommand(const Arguments& arguments, const Console& console) {
    const Args args = ParseArgs(arguments, {"--all"}, {}, true);
    if (!args.error.empty()) return Usage(console, kCommand, args.error);
    const bool all = args.has("--all");
    const auto& ops = args.operands;
    if (ops.empty()) return Usage(console, kCommand, "no FILE given");
    if (all && ops.size() != 1)
        return Usage(console, kCommand, "--all takes the FILE alone, no K or output");
    if (!all && ops.size() < 2) return Usage(console, kCommand, "no position K given");
    if (ops.size() > 3) return Usage(console, kCommand, "too many arguments");
    std::vector<Span> spans;
    if (!all && !ParsePositions(ops[1], &spans))
        return Usage(
            console, kCommand,
            "K must be a frame number, a list such as 10,20,30 or a range such as 100-199, not " +
                ops[1]);
    const bool several = all || spans.size() > 1 || spans[0].first != spans[0].last;
    const std::string output = all               ? *args.value("--all")
                               : ops.size() == 3 ? ops[2]
                               : several         ? "."
                                                 : kDefaultOutput;
    if (several && output == "-")
        return Usage(console, kCommand, "several frames cannot go to standard output");
    if (output.empty()) return Usage(console, kCommand, "the output name is empty");
    if (output == "-" && console.outTerminal)
        return Usage(console, kCommand,
                     "standard output is a terminal: redirect it to a file or a pipe");

    AviInput input;
    if (!input.open(ops[0])) {
        Fail(console, kCommand, input.error());
        return kFailed;
    }
    const std::int64_t frames = input.frames();
    if (frames <= 0) {
        Fail(console, kCommand, ops[0] + ": the video stream has no frames");
        return kFailed;
    }
    if (all) spans = {{0, frames - 1}};
    // Every position is checked before anything is decoded or written.
    const std::string range =
        " (" + std::to_string(frames) + " frames: 0-" + std::to_string(frames - 1) + ")";
    for (const Span& s : spans) {
        if (s.first < 0) {
            Fail(console, kCommand,
                 ops[0] + ": frame " + std::to_string(s.first) + " is before the first frame" +
                     range);
            return kFailed;
        }
        if (s.last >= frames) {
            Fail(
                console, kCommand,
                ops[0] + ": frame " + std::to_string(s.last) + " is beyond the last frame" + range);
            return kFailed;
        }
    }
    if (!input.openDecoder()) {
        Fail(console, kCommand, input.error());
        return kFailed;
    }
    std::string why;
    if (!several) {
        const auto position = std::int32_t(spans[0].first);
        const bool ok = output == "-" ? StoreToOutput(input, position, console, &why)
                                      : Store(input, position, output, &why);
        if (!ok) Fail(console, kCommand, why);
        return ok ? kOk : kFailed;
    }

    // One pass: in increasing order, each position once, so the decoder only goes forward.
    std::vector<std::int64_t> positions;
    for (const Span& s : spans)
        for (std::int64_t k = s.first; k <= s.last; ++k) positions.push_back(k);
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    // A run that fails or is interrupted takes back what it wrote (StagedFolder).
    InterruptGuard guard;
    StagedFolder folder;
    if (!folder.open(output, &why)) {
        Fail(console, kCommand, why);
        return kFailed;
    }
    Progress progress(console.err, console.errTerminal);
    Writer writer;
    std::size_t done = 0, missing = 0;
    for (const std::int64_t k : positions) {
        if (InterruptGuard::signal()) break;
        const std::string name = NumberedName(k);
        auto bitmap = Take(input, std::int32_t(k), &why);
        if (!bitmap) {
            // A frame without a picture is skipped.
            progress.end();
            Fail(console, kCommand, why);
            ++missing;
            continue;
        }
        // A folder that stops taking files ends the run.
        if (!writer.put(std::move(bitmap), folder.stage(name), folder.finalPath(name), &why)) break;
        ++done;
        progress.show(
            name + "  " + std::to_string(done + missing) + "/" + std::to_string(positions.size()),
            done + missing == positions.size());
    }
    if (!writer.finish(&why)) {
        progress.end();
        folder.discard();
        Fail(console, kCommand, why + "; nothing is stored");
        return kFailed;
    }
    progress.end();
    if (const int signal = InterruptGuard::signal()) {
        folder.discard();
        Fail(console, kCommand, "interrupted; nothing is stored");
        return kInterrupted + signal;
    }
    if (!folder.commit(&why)) {
        Fail(console, kCommand, why);
        return kFailed;
    }
    if (missing) {
        Fail(console, kCommand,
             std::to_string(missing) + " of " + std::to_string(positions.size()) +
                 " frames had no picture and were not stored");
        return kFailed;
    }
    return kOk;
}

}  // namespace cli
