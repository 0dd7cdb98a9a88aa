/*
 * Defines lcMci, with messages below critical off until enabled.
 */
#include "platform/mci/Log.h"

namespace mci {
VISTREL_LOGGING_CATEGORY(lcMci, "vistrel.mci")
}  // namespace mci
