// The command-string service with any command text, against a small valid clip in the
// current folder ("clip.avi", 6 frames at 15 fps, made at start-up with the ffmpeg CLI), with
// window 1000 as the parent and callback window. Each
// input is one command (or several, one a line), sent with a reply area and a callback
// window; then "close all" ends whatever it opened, so no play runs on into the next input.

#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/mci/Mci.h"
#include "platform/win/Win.h"

namespace {

constexpr std::size_t kMaxCommands = 4;
// Events run after each command (notifications, timers, frames from the decoder): briefly, so
// that the device sees many inputs; the parser alone has a faster target (fuzz_mci_parser).
constexpr int kEventsMs = 2;
constexpr HWND kHostHandle = 1000;

HWND g_callback = 0;
char g_dir[] = "/tmp/vistrel-fuzz-mci-XXXXXX";
// Commands the service accepted, of all sent: shows that the inputs reach the device.
unsigned long g_accepted = 0, g_sent = 0;

void AtExit() {
    std::fprintf(stderr, "fuzz_mci: %lu of %lu commands accepted\n", g_accepted, g_sent);
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
}

void RunEvents(int ms) {
    QElapsedTimer t;
    t.start();
    do QApplication::processEvents(QEventLoop::AllEvents, ms);
    while (t.elapsed() < ms);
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
    if (!mkdtemp(g_dir) || chdir(g_dir) != 0) {
        std::perror("temporary folder");
        std::abort();
    }
    std::atexit(AtExit);
    if (std::system("ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=64x48:rate=15 "
                    "-frames:v 6 -c:v mjpeg -q:v 5 clip.avi") != 0) {
        std::fprintf(stderr, "ffmpeg could not make the clip\n");
        std::abort();
    }
    auto* host = new QWidget;
    host->resize(320, 240);
    win::SetNextHandle(kHostHandle);  // the number the seed commands name
    g_callback = win::RegisterWindow(host, [](UINT, WPARAM, LPARAM) { return LRESULT(0); });
    std::fprintf(stderr, "fuzz_mci: clip in %s, callback window %u\n", g_dir, unsigned(g_callback));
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
        RunEvents(kEventsMs);
        start = end + 1;
    }
    Send("close all");
    RunEvents(1);
    return 0;
}
