#pragma once
// The avifile service's category of the developer log (see platform/media/Log.h).

#include "platform/media/Log.h"

namespace avifile {
Q_DECLARE_LOGGING_CATEGORY(lcAvifile)
}  // namespace avifile
