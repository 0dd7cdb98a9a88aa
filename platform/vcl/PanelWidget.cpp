#include "platform/vcl/PanelWidget.h"

#include <QPainter>

#include "platform/vcl/QtGraphics.h"

namespace vcl {

void PanelWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QRect r = rect();
    p.fillRect(r, ToQColor(panel_->color_));
    const QColor light = palette().color(QPalette::Light);
    const QColor shadow = palette().color(QPalette::Dark);
    const auto bevel = [&](TBevelCut cut) {
        if (cut == bvNone) return;
        p.setPen(cut == bvRaised ? light : shadow);
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(cut == bvRaised ? shadow : light);
        p.drawLine(r.topRight(), r.bottomRight());
        p.drawLine(r.bottomLeft(), r.bottomRight());
        r.adjust(1, 1, -1, -1);
    };
    bevel(panel_->outer_);
    r.adjust(panel_->borderWidth_, panel_->borderWidth_, -panel_->borderWidth_,
             -panel_->borderWidth_);
    bevel(panel_->inner_);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(r, Qt::AlignCenter, QString::fromUtf8(panel_->Caption()));
}

}  // namespace vcl
