#pragma once
// How far a layout must grow for a caption to fit; private to the toolkit layer.

#include <QFont>
#include <QStyle>

#include "platform/vcl/Control.h"

namespace vcl {

// The least factor at which `need` pixels fit into `designed` ones scaled by it (the form's
// ScaleLayout), with one pixel spare for the rounding of the edges.
double FactorFor(int need, int designed);
// A check box or radio button: the indicator, the style's gap and margins, and the caption, in
// one line of the font.
double IndicatorCaptionFactor(const TControl& c, QStyle::SubElement contents, const QFont& font,
                              int width, int height);

}  // namespace vcl
