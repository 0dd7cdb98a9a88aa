#pragma once
// The Qt faces of the toolkit's colours and fonts; private to the toolkit layer.

#include <QColor>
#include <QFont>

#include "platform/vcl/Graphics.h"

namespace vcl {

// The Qt face that stands for a toolkit font, at the same pixel height.
QFont ToQFont(const TFont& font);
QColor ToQColor(TColor color);
// Text of a disabled control.
QColor DisabledTextColor();

}  // namespace vcl
