#pragma once
// The drivers' dialogs, shown modally: the source dialog edits the camera's controls live,
// the format dialog picks a pixel format and size.

#include <optional>

#include "platform/vfw/Driver.h"

class QWidget;

namespace vfw {

// Every change of a widget sets its control at once. Returns when the dialog is closed.
void ShowSourceDialog(QWidget* parent, Driver& driver);
// The format chosen, or nothing when the dialog was cancelled or nothing changed.
std::optional<VideoFormat> ShowFormatDialog(QWidget* parent, Driver& driver);

}  // namespace vfw
