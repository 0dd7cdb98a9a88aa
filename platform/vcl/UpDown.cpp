/*
 * Steps a number within a range and writes it as text into the associated edit. The position kept
 * here is the source: text typed into the edit is not read back. Arrow clicks and the edit's Up
 * and Down keys both arrive through StepUp and StepDown.
 */
#include "platform/vcl/UpDown.h"

#include <QWidget>
#include <algorithm>
#include <cstdint>

#include "platform/vcl/Convert.h"
#include "platform/vcl/Edit.h"
#include "platform/vcl/UpDownWidget.h"

namespace vcl {

TUpDown::TUpDown(TWinControl* parent) : TWinControl(parent, new UpDownWidget(this)) {}

void TUpDown::SetAssociate(TEdit* edit) {
    // Otherwise the old edit's arrow keys would go on stepping this control.
    if (associate_) associate_->Widget()->removeEventFilter(widget_);
    associate_ = edit;
    if (associate_) associate_->Widget()->installEventFilter(widget_);
    updateAssociate();
}

void TUpDown::SetRange(int min, int max) {
    min_ = min;
    max_ = max;
    // std::clamp needs ordered limits; a reversed range leaves the position alone.
    if (min_ <= max_) position_ = std::clamp(position_, min_, max_);
    updateAssociate();
}

void TUpDown::SetPosition(int position) {
    position_ = min_ <= max_ ? std::clamp(position, min_, max_) : position;
    updateAssociate();
}

void TUpDown::SetIncrement(int step) {
    increment_ = step;
}

void TUpDown::SetWrap(bool wrap) {
    wrap_ = wrap;
}

void TUpDown::StepUp() {
    step(increment_);
}

void TUpDown::StepDown() {
    step(-increment_);
}

void TUpDown::step(int delta) {
    const std::int64_t next = std::int64_t{position_} + delta;
    // Wrapping lands on the opposite limit without carrying: in 0 to 100, 98 plus 5 gives 0.
    if (next > max_)
        position_ = wrap_ ? min_ : max_;
    else if (next < min_)
        position_ = wrap_ ? max_ : min_;
    else
        position_ = static_cast<int>(next);
    updateAssociate();
}

void TUpDown::updateAssociate() {
    if (associate_) associate_->SetText(IntToStr(position_));
}

}  // namespace vcl
