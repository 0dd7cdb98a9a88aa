#include "platform/vcl/RadioButton.h"

#include <QSignalBlocker>

#include "platform/vcl/CaptionFit.h"
#include "platform/vcl/QtGraphics.h"
#include "platform/vcl/RadioWidget.h"

namespace vcl {

namespace {
RadioWidget* radioOf(QWidget* w) {
    return static_cast<RadioWidget*>(w);
}
}  // namespace

TRadioButton::TRadioButton(TWinControl* parent) : TWinControl(parent, new RadioWidget(this)) {}

double TRadioButton::captionFactor(double factor) const {
    return IndicatorCaptionFactor(*this, QStyle::SE_RadioButtonContents, ToQFont(fontAt(factor)),
                                  width_, height_);
}

void TRadioButton::SetCaption(const std::string& caption) {
    caption_ = caption;
    radioOf(widget_)->setText(QString::fromUtf8(caption));
}

bool TRadioButton::Checked() const {
    return radioOf(widget_)->isChecked();
}

void TRadioButton::SetChecked(bool checked) {
    settingChecked_ = true;
    radioOf(widget_)->setChecked(checked);
    settingChecked_ = false;
}

void TRadioButton::uncheckSiblings() {
    if (!parent_) return;
    for (TControl* c : parent_->Controls())
        if (auto* other = dynamic_cast<TRadioButton*>(c); other && other != this) {
            QSignalBlocker block(other->widget_);
            radioOf(other->widget_)->setChecked(false);
        }
}

void TRadioButton::UserClick() {
    radioOf(widget_)->click();
}

}  // namespace vcl
