#pragma once
// The developer log: one Qt logging category per service ("vistrel.media", "vistrel.mci",
// ...), silent by default; QT_LOGGING_RULES="vistrel.*=true" turns them on (or one of them,
// e.g. "vistrel.media=true"). Messages go to Qt's message handler (the terminal), never to
// a window: what the user sees is only what the program itself defines.

#include <QLoggingCategory>

// Defines a category of the developer log, off until a rule turns it on. Use it at file
// scope in one .cpp of the service; declare it with Q_DECLARE_LOGGING_CATEGORY in a header.
#define VISTREL_LOGGING_CATEGORY(name, text) Q_LOGGING_CATEGORY(name, text, QtCriticalMsg)

namespace media {

// Readers, writers, converters and FFmpeg's own messages.
Q_DECLARE_LOGGING_CATEGORY(lcMedia)

// Sends FFmpeg's log (av_log) to lcMedia instead of the terminal; from then on FFmpeg says
// nothing unless that category is on. Done as the program loads (whatever links this log);
// safe to call again any number of times from any thread.
void RouteFfmpegLog();

}  // namespace media
