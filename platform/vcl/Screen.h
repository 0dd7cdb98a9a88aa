#pragma once
// Exact window places on X11; private to the toolkit layer.

#include <QPoint>

class QWidget;

namespace vcl {

// Moves a shown or created top-level window's frame to `place` in the screen's own pixels
// (on X11; elsewhere nothing).
void PlaceNative(QWidget* window, QPoint place);

}  // namespace vcl
