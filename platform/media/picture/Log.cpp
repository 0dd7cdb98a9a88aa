#include "platform/media/picture/Log.h"

#include <cstdarg>
#include <mutex>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

namespace media {

VISTREL_LOGGING_CATEGORY(lcMedia, "vistrel.media")

namespace {

// FFmpeg writes a line in pieces; each thread gathers its own until the newline.
thread_local std::string pending;
thread_local int printPrefix = 1;

void FromFfmpeg(void* avcl, int level, const char* format, va_list args) {
    // Verbose and debug chatter stays out even when the log is on: it comes for every frame.
    if (level > AV_LOG_INFO) return;
    const QLoggingCategory& category = lcMedia();
    if (level <= AV_LOG_WARNING ? !category.isWarningEnabled() : !category.isInfoEnabled()) return;
    char line[1024];
    va_list copy;
    va_copy(copy, args);
    av_log_format_line2(avcl, level, format, copy, line, sizeof line, &printPrefix);
    va_end(copy);
    pending += line;
    const bool whole = !pending.empty() && pending.back() == '\n';
    if (!whole && pending.size() < 4096) return;
    if (whole) pending.pop_back();
    // FFmpeg's errors are warnings here: critical messages reach the terminal even with the
    // log off, and a damaged file is an expected input.
    if (level <= AV_LOG_WARNING)
        qCWarning(lcMedia, "ffmpeg: %s", pending.c_str());
    else
        qCInfo(lcMedia, "ffmpeg: %s", pending.c_str());
    pending.clear();
}

}  // namespace

void RouteFfmpegLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(FromFfmpeg); });
}

namespace {
// Installed as the program loads, before any thread runs: no FFmpeg call on any path (a
// converter, a parser) comes first, and FFmpeg's callback pointer is never written while a
// decoder thread reads it.
[[maybe_unused]] const bool routedAtLoad = (RouteFfmpegLog(), true);
}  // namespace

}  // namespace media
