#pragma once
// The avifile service's category of the developer log (see platform/base/Log.h).

#include "platform/base/Log.h"

namespace avifile {
Q_DECLARE_LOGGING_CATEGORY(lcAvifile)
}  // namespace avifile
