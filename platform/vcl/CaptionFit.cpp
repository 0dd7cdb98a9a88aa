/*
 * Turns the pixels a caption needs into the factor its control must grow by, asking the widget's
 * style for the space around the text.
 */
#include "platform/vcl/CaptionFit.h"

#include <QFontMetrics>
#include <QStyleOptionButton>
#include <QWidget>
#include <algorithm>

namespace vcl {

double FactorFor(int need, int designed) {
    // 59 pixels in a designed 50 give 60 / 50 = 1.2. A size of 0 gives 0 and avoids the division.
    return designed > 0 ? (need + 1.0) / designed : 0;
}

double IndicatorCaptionFactor(const TControl& c, QStyle::SubElement contents, const QFont& font,
                              int width, int height) {
    QWidget* w = c.Widget();
    QStyleOptionButton option;
    option.initFrom(w);
    option.fontMetrics = QFontMetrics(font);
    option.text = QString::fromStdString(c.Caption());
    option.rect = QRect(0, 0, 1000, std::max(1, height));
    const QRect room = w->style()->subElementRect(contents, &option, w);
    const int need = room.left() + option.fontMetrics.horizontalAdvance(option.text) +
                     (option.rect.right() - room.right());
    // The -1 cancels FactorFor's spare pixel, so the height gets none.
    return std::max(FactorFor(need, width), FactorFor(option.fontMetrics.height() - 1, height));
}

}  // namespace vcl
