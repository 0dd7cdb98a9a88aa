#include "platform/vcl/RadioWidget.h"

#include "platform/vcl/Application.h"

namespace vcl {

RadioWidget::RadioWidget(TRadioButton* button) : button_(button) {
    // The group (the siblings) is kept here, not by Qt: Qt's exclusive groups keep Tab away
    // from an unchecked button and do not let code clear the checked one.
    setAutoExclusive(false);
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        if (!on) return;
        button_->uncheckSiblings();
        if (!button_->settingChecked_) Dispatch(button_->OnClick, button_);
    });
}

void RadioWidget::nextCheckState() {
    // A click checks; only checking a sibling unchecks.
    if (!isChecked()) setChecked(true);
}

}  // namespace vcl
