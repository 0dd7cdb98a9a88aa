#include "platform/vcl/Label.h"

#include <QLabel>
#include <QPalette>
#include <algorithm>
#include <cmath>

#include "platform/vcl/CaptionFit.h"
#include "platform/vcl/QtGraphics.h"

namespace vcl {

namespace {
QLabel* labelOf(QWidget* w) {
    return static_cast<QLabel*>(w);
}
}  // namespace

TLabel::TLabel(TWinControl* parent) : TControl(parent, new QLabel) {
    QLabel* label = labelOf(widget_);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setContentsMargins(0, 0, 0, 0);
    SetTransparent(false);
    fontChanged();
}

void TLabel::SetCaption(const std::string& caption) {
    caption_ = caption;
    labelOf(widget_)->setText(QString::fromUtf8(caption));
    adjustSize();
}

void TLabel::SetWordWrap(bool on) {
    wordWrap_ = on;
    labelOf(widget_)->setWordWrap(on);
    adjustSize();
}

void TLabel::SetTransparent(bool on) {
    widget_->setAutoFillBackground(!on);
    QPalette palette = widget_->palette();
    palette.setColor(QPalette::Window, ToQColor(clBtnFace));
    widget_->setPalette(palette);
    widget_->update();
}

void TLabel::boundsSet() {
    givenHeight_ = height_;
    adjustSize();
}

double TLabel::captionFactor(double factor) const {
    if (!wordWrap_) return 0;
    // The label wraps within its width scaled by `factor`; its lines must fit its given height.
    const int width = static_cast<int>(std::lround(width_ * factor));
    QLabel probe;
    probe.setFont(ToQFont(fontAt(factor)));
    probe.setContentsMargins(0, 0, 0, 0);
    probe.setWordWrap(true);
    probe.setText(QString::fromUtf8(caption_));
    return FactorFor(probe.heightForWidth(std::max(1, width)) - 1, givenHeight_);
}

void TLabel::fontChanged() {
    TControl::fontChanged();
    adjustSize();
}

// Auto size follows the text: a wrapping label keeps its width and takes the height its lines need.
void TLabel::adjustSize() {
    QLabel* label = labelOf(widget_);
    if (wordWrap_) {
        const int h = label->heightForWidth(std::max(1, width_));
        if (h >= 0) height_ = h;
    } else {
        const QSize size = label->sizeHint();
        width_ = size.width();
        height_ = size.height();
    }
    applyGeometry();
}

}  // namespace vcl
