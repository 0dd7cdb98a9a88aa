#pragma once
// The mci service's category of the developer log (see platform/base/Log.h).

#include "platform/base/Log.h"

namespace mci {
Q_DECLARE_LOGGING_CATEGORY(lcMci)
}  // namespace mci
