/*
 * Runs ffprobe and ffmpeg through the shell and turns what they print or write into values a test
 * can compare. Probe and DecodeAll both quote their paths, hand the command to Run and read its
 * result. The images from DecodeAll can go on to Barcodes, which gives one number per frame in the
 * same order. WaitUntil stands apart and keeps Qt events flowing while a test waits.
 */
#include "tests/unit/vfw/VfwTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>
#include <sstream>

#include "platform/vfw/Barcode.h"

namespace vfwtest {

std::string Quote(const std::string& path) {
    std::string q = "'";
    // A quote cannot be escaped inside single quotes, so it closes the string, adds \' and
    // reopens: it's becomes 'it'\''s'.
    for (char c : path) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

CommandResult Run(const std::string& command) {
    CommandResult r;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) r.out.append(buf, n);
    // This is the raw wait status, not the exit code: on Linux, exit 1 arrives as 256.
    r.status = ::pclose(pipe);
    return r;
}

ProbeResult Probe(const std::string& path) {
    ProbeResult p;
    const auto r =
        Run("ffprobe -v error -count_packets -select_streams v:0 -show_entries "
            "stream=nb_frames,nb_read_packets,r_frame_rate -of default=nw=1 " +
            Quote(path));
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "nb_frames") p.headerFrames = value == "N/A" ? -1 : std::stol(value);
        if (key == "nb_read_packets") p.packets = std::stol(value);
        if (key == "r_frame_rate") p.rate = value;
    }
    return p;
}

std::vector<QImage> DecodeAll(const std::string& path, const std::string& scratch,
                              std::string* errors) {
    QDir().mkpath(QString::fromStdString(scratch));
    const auto r = Run("ffmpeg -nostdin -v error -i " + Quote(path) + " -pix_fmt rgb24 " +
                       Quote(scratch + "/f%05d.png"));
    // With -v error a clean decode prints nothing, so output despite status 0 still reports
    // damaged frames.
    if (errors) *errors = r.status == 0 ? r.out : "exit " + std::to_string(r.status) + ": " + r.out;
    std::vector<QImage> frames;
    // ffmpeg numbers its images from 1; the first one that fails to load ends the list.
    for (int i = 1;; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/f%05d.png", i);
        QImage image(QString::fromStdString(scratch + name));
        if (image.isNull()) break;
        frames.push_back(image);
    }
    return frames;
}

std::vector<int> Barcodes(const std::vector<QImage>& frames) {
    std::vector<int> codes;
    for (const auto& f : frames) codes.push_back(ReadFrameBarcode(f));
    return codes;
}

bool WaitUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    // The condition is tested before the clock, so one that already holds succeeds even with ms at
    // 0.
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

}  // namespace vfwtest
