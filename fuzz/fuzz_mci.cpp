// The command-string service with any command text, against a small valid clip in the
// current folder ("clip.avi", 6 frames at 1000 fps, made at start-up with the ffmpeg CLI, so
// that a play, even one that waits, ends within a few milliseconds), with window 1000 as the
// parent and callback window. Each input is one command (or several, one a line), sent with
// a reply area and a callback window, the events it caused run after each; then "close all"
// ends whatever it opened, so no play runs on into the next input.

#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz/Scratch.h"
#include "platform/mci/Mci.h"
#include "platform/media/avi/VideoReader.h"
#include "platform/win/Win.h"

namespace {

constexpr std::size_t kMaxCommands = 4;
constexpr HWND kHostHandle = 1000;

HWND g_callback = 0;
std::string g_dir;
// Commands the service accepted, of all sent: shows that the inputs reach the device.
unsigned long g_accepted = 0, g_sent = 0;

void AtExit() {
    std::fprintf(stderr, "fuzz_mci: %lu of %lu commands accepted\n", g_accepted, g_sent);
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
}

// The events a command caused (notifications, timers, frames from the decoder), without
// waiting for more: the device sees many inputs; a play that waits ran to its end already.
void RunEvents() {
    QApplication::processEvents(QEventLoop::AllEvents);
}

void Send(const std::string& command) {
    char reply[256];
    std::memset(reply, 0x55, sizeof reply);
    ++g_sent;
    if (mciSendStringA(command.c_str(), reply, 255, g_callback) == 0) ++g_accepted;
    if (std::memchr(reply, 0, 256) == nullptr) {
        std::fprintf(stderr, "reply not terminated within its area for: %s\n", command.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: Qt's teardown at exit, after libFuzzer's, crashes in its input devices.
    new QApplication(*argc, *argv);
    g_dir = fuzz::MakeScratchFolder("vistrel-fuzz-mci");
    if (chdir(g_dir.c_str()) != 0) {
        std::perror("temporary folder");
        std::abort();
    }
    std::atexit(AtExit);
    media::VideoReader::setDecodingThreads(1);  // one process per core already
    if (std::system("ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=64x48:rate=1000 "
                    "-frames:v 6 -c:v mjpeg -q:v 5 clip.avi") != 0) {
        std::fprintf(stderr, "ffmpeg could not make the clip\n");
        std::abort();
    }
    auto* host = new QWidget;
    host->resize(320, 240);
    win::SetNextHandle(kHostHandle);  // the number the seed commands name
    g_callback = win::RegisterWindow(host, [](UINT, WPARAM, LPARAM) { return LRESULT(0); });
    std::fprintf(stderr, "fuzz_mci: clip in %s, callback window %u\n", g_dir.c_str(),
                 unsigned(g_callback));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    for (std::size_t n = 0; n < kMaxCommands && start <= text.size(); ++n) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // The service takes a C string: a NUL inside ends the command there.
        Send(text.substr(start, end - start).c_str());
        RunEvents();
        start = end + 1;
    }
    Send("close all");
    RunEvents();
    return 0;
}
