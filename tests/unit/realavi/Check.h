#pragma once
// Plays a file through the two paths the program takes, the playback device (its window's
// picture after a seek) and the frame that "Store single image" stores, and holds both
// against FFmpeg's own linear decode.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/avifile/AviFile.h"
#include "platform/mci/Mci.h"
#include "platform/mci/VideoDevice.h"
#include "tests/unit/realavi/Reference.h"

namespace realavi {

// FFmpeg's decode of the positions that CheckEveryPosition looks at, made on another thread
// (the ffmpeg CLI then decodes one file while the services play another).
inline std::future<Reference> ReferenceFor(const std::string& path);

// Every position of a short file; 60 spread ones of a long one, its first and last included.
inline std::vector<std::int64_t> Positions(std::int64_t n) {
    std::vector<std::int64_t> out;
    if (n <= 150) {
        for (std::int64_t k = 0; k < n; ++k) out.push_back(k);
        return out;
    }
    std::set<std::int64_t> spread{1, 2, n - 2};
    for (int i = 0; i < 60; ++i) spread.insert(std::int64_t(i) * (n - 1) / 59);
    return std::vector<std::int64_t>(spread.begin(), spread.end());
}

inline std::future<Reference> ReferenceFor(const std::string& path) {
    return std::async(std::launch::async, [path] {
        const Chunks chunks = WalkChunks(path);
        return Decode(path, chunks, Positions(std::int64_t(chunks.sizes.size())));
    });
}

// The first stream of a file as the program opens it for "Store single image".
struct Opened {
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
    PGETFRAME frames = nullptr;
    long length = -1;
    explicit Opened(const std::string& path) {
        if (AVIFileOpenA(&file, path.c_str(), OF_READ, nullptr) != AVIERR_OK) return;
        if (AVIFileGetStream(file, &stream, 0, 0) != AVIERR_OK) return;
        AVISTREAMINFOA info{};
        if (AVIStreamInfo(stream, &info, sizeof info) == AVIERR_OK) length = long(info.dwLength);
        frames = AVIStreamGetFrameOpen(stream, nullptr);
    }
    const void* frame(std::int64_t k) {
        return frames ? AVIStreamGetFrame(frames, LONG(k)) : nullptr;
    }
    ~Opened() {
        if (frames) AVIStreamGetFrameClose(frames);
        AVIStreamRelease(stream);
        AVIFileRelease(file);
    }
};

// Empty when `got` is the reference's picture j: the same bytes for a lossless codec, else
// nearer to it than to the pictures before and after it.
inline std::string Mismatch(const Reference& r, long j, const Digest& got, bool lossless) {
    const Digest& want = r.pictures[std::size_t(j)];
    const double d = Distance(got, want);
    std::ostringstream why;
    if (lossless) {
        if (got.hash == want.hash) return "";
        why << "not the same bytes (block distance " << d << ")";
        return why.str();
    }
    if (d > 3.0) {
        why << "block distance " << d;
        return why.str();
    }
    for (long n : {j - 1, j + 1}) {
        if (n < 0 || n >= long(r.pictures.size()) || r.pictures[std::size_t(n)].blocks.empty())
            continue;
        const Digest& other = r.pictures[std::size_t(n)];
        if (Distance(other, want) < 0.5) continue;  // the same picture again
        const double dn = Distance(got, other);
        if (dn <= d) {
            why << "nearer picture " << n << " (" << dn << ") than picture " << j << " (" << d
                << ")";
            return why.str();
        }
    }
    return "";
}

class PlaybackTest : public testing::Test {
protected:
    void SetUp() override {
        AVIFileInit();
        host.resize(400, 300);
        panel = new QWidget(&host);
        panel->setGeometry(0, 0, 320, 240);
        hostHandle = win::RegisterWindow(&host, [this](UINT msg, WPARAM w, LPARAM) {
            if (msg == MM_MCINOTIFY) notices.push_back(w);
            return LRESULT(0);
        });
        panelHandle = win::RegisterWindow(panel, nullptr);
        host.show();
    }
    void TearDown() override {
        mciSendStringA("close all", nullptr, 0, 0);
        AVIFileExit();
    }
    MCIERROR Send(const std::string& command) {
        reply[0] = 0;
        return mciSendStringA(command.c_str(), reply, 255, hostHandle);
    }
    template <class F>
    bool Pump(F done, int ms) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    }
    mci::VideoWindow* Window() { return panel->findChild<mci::VideoWindow*>(); }
    qint64 Shown() { return Window() ? Window()->frame().cacheKey() : 0; }

    QWidget host;
    QWidget* panel = nullptr;
    HWND hostHandle = 0;
    HWND panelHandle = 0;
    char reply[256] = {};
    std::vector<WPARAM> notices;  // MM_MCINOTIFY codes, in order

    // Checks the stored frame and the device's picture at every position of a short file
    // and at spread ones of a long one; the number of positions checked.
    // `made`: FFmpeg's decode when it was made ahead (ReferenceFor), else it is made here.
    std::size_t CheckEveryPosition(const std::string& path, bool lossless,
                                   std::future<Reference>* made = nullptr) {
        const Chunks chunks = WalkChunks(path);
        const std::int64_t n = std::int64_t(chunks.sizes.size());
        if (n == 0) {
            ADD_FAILURE() << "no whole video chunks";
            return 0;
        }
        const auto positions = Positions(n);
        QElapsedTimer clock;
        clock.start();
        const Reference ref = made ? made->get() : Decode(path, chunks, positions);
        if (!ref.error.empty()) {
            ADD_FAILURE() << ref.error;
            return 0;
        }

        const qint64 referenceMs = clock.restart();
        // The stored frame: from one get-frame object at every position in turn, and from a
        // fresh one (as the program makes it for each store) at a dozen spread positions.
        std::vector<std::string> wrong;
        const auto check = [&](std::int64_t k, const void* dib, const char* how) {
            const long j = ref.at(k);
            const std::string where = std::string(how) + " " + std::to_string(k) + ": ";
            if (j < 0) {
                if (dib) wrong.push_back(where + "a picture before the first");
            } else if (!dib) {
                wrong.push_back(where + "nothing");
            } else if (const std::string why = Mismatch(ref, j, DigestOfDib(dib), lossless);
                       !why.empty()) {
                wrong.push_back(where + why);
            }
        };
        long length = -1;
        {
            Opened o(path);
            length = o.length;
            EXPECT_NE(o.frames, nullptr);
            for (std::int64_t k : positions)
                check(k, AVIStreamGetFrame(o.frames, LONG(k)), "stored");
        }
        for (std::size_t i = 0; i < positions.size();
             i += std::max<std::size_t>(1, positions.size() / 12)) {
            Opened o(path);
            check(positions[i],
                  o.frames ? AVIStreamGetFrame(o.frames, LONG(positions[i])) : nullptr,
                  "stored afresh");
        }
        check(n - 1, Opened(path).frame(n - 1), "stored afresh");
        EXPECT_EQ(length, n) << "AVIStreamInfo's length";

        const qint64 storedMs = clock.restart();
        // The device's picture at each position, the window at the video's own size.
        if (Send("open " + path + " alias v style child parent " + std::to_string(panelHandle) +
                 " wait")) {
            ADD_FAILURE() << "the device does not open it";
            return 0;
        }
        EXPECT_EQ(Send("put v window at 0 0 " + std::to_string(ref.width) + " " +
                       std::to_string(ref.height) + " wait"),
                  0u);
        EXPECT_EQ(Send("status v length wait"), 0u);
        EXPECT_EQ(std::string(reply), std::to_string(n)) << "the device's length";
        Pump([&] { return Shown() != 0; }, ref.at(0) >= 0 ? 5000 : 300);
        for (std::int64_t k : positions) {
            const long j = ref.at(k);
            const qint64 before = Shown();
            EXPECT_EQ(Send("seek v to " + std::to_string(k) + " wait"), 0u);
            const bool changed = Pump([&] { return Shown() != before; }, j < 0 ? 100 : 5000);
            if (j < 0) {
                if (changed)
                    wrong.push_back("device " + std::to_string(k) + ": a picture before the first");
                continue;
            }
            if (!changed) {
                wrong.push_back("device " + std::to_string(k) + ": no picture");
                continue;
            }
            const std::string why = Mismatch(ref, j, DigestOfImage(Window()->frame()), lossless);
            if (!why.empty()) wrong.push_back("device " + std::to_string(k) + ": " + why);
        }
        // A play to the end (of the whole file when it is short) notifies success once and stops
        // on the last frame; a play from the start again, as a loop does, is stopped; a seek back
        // after the plays shows its frame.
        const auto shownIs = [&](std::int64_t k, const char* how) {
            const std::string why =
                Mismatch(ref, ref.at(k), DigestOfImage(Window()->frame()), lossless);
            if (!why.empty())
                wrong.push_back(std::string(how) + " " + std::to_string(k) + ": " + why);
        };
        notices.clear();
        EXPECT_EQ(
            Send("play v from " + std::to_string(std::max<std::int64_t>(0, n - 10)) + " notify"),
            0u);
        Pump([&] { return !notices.empty(); }, 30000);
        Pump([] { return false; }, 50);
        if (notices.size() != 1 || notices[0] != MCI_NOTIFY_SUCCESSFUL) {
            wrong.push_back("play to the end: " + std::to_string(notices.size()) +
                            " notifications, the first " +
                            (notices.empty() ? std::string("none") : std::to_string(notices[0])));
        } else {
            EXPECT_EQ(Send("status v position wait"), 0u);
            if (std::string(reply) != std::to_string(n - 1))
                wrong.push_back(std::string("play ended at ") + reply);
            shownIs(n - 1, "play's end");
        }
        notices.clear();
        EXPECT_EQ(Send("play v from 0 notify"), 0u);
        Pump([] { return false; }, 150);
        EXPECT_EQ(Send("stop v wait"), 0u);
        Pump([&] { return !notices.empty(); }, 1000);
        if (notices.empty() ||
            (notices[0] != MCI_NOTIFY_ABORTED && notices[0] != MCI_NOTIFY_SUCCESSFUL))
            wrong.push_back("loop: the second play does not end with a notification");
        const std::int64_t back = positions[positions.size() / 3];
        if (ref.at(back) >= 0) {
            const qint64 before = Shown();
            EXPECT_EQ(Send("seek v to " + std::to_string(back) + " wait"), 0u);
            if (!Pump([&] { return Shown() != before; }, 5000))
                wrong.push_back("seek back after a play: no picture");
            else
                shownIs(back, "seek back after a play to");
        }
        EXPECT_EQ(Send("close v wait"), 0u);
        std::string list;
        for (std::size_t i = 0; i < wrong.size() && i < 12; ++i) list += "\n  " + wrong[i];
        EXPECT_TRUE(wrong.empty())
            << wrong.size() << " of " << 2 * positions.size() << " checks wrong:" << list;
        std::printf(
            "[ corpus ] %s: %zu chunks, %zu pictures, %zu positions, %zu wrong "
            "(ms: reference %lld, stored %lld, device %lld)\n",
            std::filesystem::path(path).filename().c_str(), chunks.sizes.size(), ref.place.size(),
            positions.size(), wrong.size(), static_cast<long long>(referenceMs),
            static_cast<long long>(storedMs), static_cast<long long>(clock.elapsed()));
        return positions.size();
    }
};

}  // namespace realavi
