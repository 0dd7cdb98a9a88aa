/*
 * Defines, once for all includers of the header, the category AVIFileOpenA logs failed opens to.
 */
#include "platform/avifile/Log.h"

namespace avifile {
VISTREL_LOGGING_CATEGORY(lcAvifile, "vistrel.avifile")
}  // namespace avifile
