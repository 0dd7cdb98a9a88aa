#pragma once
// The media layers' category of the developer log ("vistrel.media"; see platform/base/Log.h),
// which FFmpeg's own messages go to as well.

#include "platform/base/Log.h"

namespace media {

// Readers, writers, converters and FFmpeg's own messages.
Q_DECLARE_LOGGING_CATEGORY(lcMedia)

// Sends FFmpeg's log (av_log) to lcMedia instead of the terminal; from then on FFmpeg says
// nothing unless that category is on. Done as the program loads (whatever links this log);
// safe to call again any number of times from any thread.
void RouteFfmpegLog();

}  // namespace media
