/*
 * Turns a capture event into one line for the user and pairs it with the status identifier it is
 * sent under. StatusOf picks the wording from the event's kind, then from whether it concerns a
 * preview and whether a frame was written. Where frames were written, the closing and stopping
 * texts end in the same Summary that CaptureSummary hands out, so the counts read alike wherever
 * they appear. Nothing is kept between calls.
 */
#include "platform/vfw/StatusText.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/vfw/Vfw.h"

namespace vfw {
namespace {

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The text is built in a fixed buffer, so a result longer than 511 characters, for example one
// with a very long path, is cut there. The format attribute on the declaration lets the compiler
// check the arguments against the format string.
std::string Format(const char* fmt, ...) {
    char buf[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

// A file size limit (EFBIG) and a used-up quota (EDQUOT) count as a full disk too, because in
// these cases the file can grow no further.
bool DiskFull(int e) {
    return e == ENOSPC || e == EFBIG || e == EDQUOT;
}

// "45 frames (2 dropped, 20 repeated) in 3.00 s; camera delivered 7.5 fps"
std::string Summary(const CaptureEvent& e) {
    std::string text = Format("%u frames (%u dropped, %u repeated) in %.2f s", e.written, e.dropped,
                              e.repeated, e.seconds);
    // A rate of 0 means none could be measured, so that part of the text is left out.
    if (e.cameraFps > 0) text += Format("; camera delivered %.1f fps", e.cameraFps);
    return text;
}

}  // namespace

std::string CaptureSummary(const CaptureEvent& e) {
    return Summary(e);
}

StatusText StatusOf(const CaptureEvent& e, const std::string& camera) {
    const char* name = camera.c_str();
    // Capture number 0 marks an event of the preview. The cases below test this before they use
    // the path or the counts, which belong to a capture.
    const bool preview = e.capture == 0;
    switch (e.kind) {
        case CaptureEventKind::Started:
            // %.3g keeps three significant digits and drops trailing zeros: 29.97 shows as 30 and
            // 7.5 as 7.5.
            return {IDS_CAP_BEGIN, Format("Capture start: %s, %dx%d at %.3g fps", e.path.c_str(),
                                          e.width, e.height, e.fps)};
        case CaptureEventKind::Frame:
            // The program reads the count before the first blank.
            return {IDS_CAP_STAT_VIDEOCURRENT,
                    Format("%u frames captured (%u dropped, %u repeated) %.2f s", e.written,
                           e.dropped, e.repeated, e.seconds)};
        case CaptureEventKind::Done:
            if (e.written == 0)
                return {IDS_CAP_END, Format("Capture ended before its first frame; %s is unchanged",
                                            e.path.c_str())};
            return {IDS_CAP_END, "Capture done: " + Summary(e)};
        case CaptureEventKind::CameraLost:
            if (preview)
                return {IDS_CAP_STOPPED_CAMERA, Format("Preview stopped: %s is gone", name)};
            // With no frame written the text names the path and says it is unchanged, in place of
            // a summary of zeros.
            if (e.written == 0)
                return {IDS_CAP_FAILED, Format("Capture failed: %s is gone; %s is unchanged", name,
                                               e.path.c_str())};
            return {IDS_CAP_STOPPED_CAMERA,
                    Format("Capture stopped: %s is gone after ", name) + Summary(e)};
        case CaptureEventKind::CameraSilent:
            if (preview)
                return {IDS_CAP_NO_PICTURE,
                        Format("No picture from %s: it has sent nothing for %.0f s", name,
                               e.waitedSeconds)};
            return {
                IDS_CAP_STOPPED_CAMERA,
                Format("Capture stopped: no picture from %s for 2 s after ", name) + Summary(e)};
        case CaptureEventKind::CameraBack:
            return {IDS_CAP_NO_PICTURE, Format("Pictures from %s again", name)};
        case CaptureEventKind::WriteFailed:
            return {IDS_CAP_STOPPED_DISK,
                    (DiskFull(e.error) ? std::string("Capture stopped: disk full after ")
                                       : Format("Capture stopped: write error (%s) after ",
                                                std::strerror(e.error))) +
                        Summary(e)};
        case CaptureEventKind::CreateFailed:
            // A holder other than 0 means another capture has the file: a positive value is its
            // process id, a negative one says the process is not known. Only with 0 does the errno
            // explain the failure.
            if (e.holder != 0)
                return {IDS_CAP_FAILED,
                        (e.holder > 0
                             ? Format("Capture failed: %s is being captured by process %ld",
                                      e.path.c_str(), e.holder)
                             : Format("Capture failed: %s is being captured by another process",
                                      e.path.c_str())) +
                            "; it is left to that capture"};
            return {IDS_CAP_FAILED,
                    Format("Capture failed: cannot create %s (%s); the previous file is kept",
                           e.path.c_str(), std::strerror(e.error))};
        case CaptureEventKind::CameraFailed:
            if (preview)
                return {IDS_CAP_NO_PICTURE,
                        Format("No preview: %s did not start (%s)", name, std::strerror(e.error))};
            return {IDS_CAP_FAILED, Format("Capture failed: %s did not start (%s); %s is unchanged",
                                           name, std::strerror(e.error), e.path.c_str())};
        case CaptureEventKind::NoFirstFrame:
            return {IDS_CAP_FAILED,
                    Format("Capture failed: no picture from %s in %.0f s; %s is unchanged", name,
                           e.waitedSeconds, e.path.c_str())};
    }
    // Reached only for a value outside the kinds above. The switch has no default, so a compiler
    // can warn when a new kind lacks a case.
    return {IDS_CAP_END, ""};
}

StatusText ImageNotStored(const std::string& file, const std::string& camera, int why) {
    if (why == 0)
        return {IDS_CAP_NO_PICTURE,
                Format("%s not written: no picture from %s", file.c_str(), camera.c_str())};
    return {IDS_CAP_NO_PICTURE, Format("%s not written (%s)", file.c_str(), std::strerror(why))};
}

}  // namespace vfw
