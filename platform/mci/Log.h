#pragma once
// The mci service's category of the developer log (see platform/media/Log.h).

#include "platform/media/Log.h"

namespace mci {
Q_DECLARE_LOGGING_CATEGORY(lcMci)
}  // namespace mci
