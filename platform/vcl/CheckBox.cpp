/*
 * Wraps a QCheckBox: the state lives in the widget alone, and a click is dispatched to OnClick.
 */
#include "platform/vcl/CheckBox.h"

#include <QCheckBox>
#include <QSignalBlocker>

#include "platform/vcl/Application.h"
#include "platform/vcl/CaptionFit.h"
#include "platform/vcl/QtGraphics.h"

namespace vcl {

namespace {
QCheckBox* checkOf(QWidget* w) {
    return static_cast<QCheckBox*>(w);
}
}  // namespace

TCheckBox::TCheckBox(TWinControl* parent) : TWinControl(parent, new QCheckBox) {
    // Qt emits clicked when the user activates the box, not when setChecked() changes it.
    QObject::connect(checkOf(widget_), &QCheckBox::clicked, widget_,
                     [this] { Dispatch(OnClick, this); });
}

double TCheckBox::captionFactor(double factor) const {
    // Measures with the font the control would have at this factor, not its present one.
    return IndicatorCaptionFactor(*this, QStyle::SE_CheckBoxContents, ToQFont(fontAt(factor)),
                                  width_, height_);
}

void TCheckBox::SetCaption(const std::string& caption) {
    caption_ = caption;
    checkOf(widget_)->setText(QString::fromUtf8(caption));
}

bool TCheckBox::Checked() const {
    return checkOf(widget_)->isChecked();
}

void TCheckBox::SetChecked(bool checked) {
    // Also holds back the widget's toggled signal until the function returns.
    QSignalBlocker block(widget_);
    checkOf(widget_)->setChecked(checked);
}

}  // namespace vcl
