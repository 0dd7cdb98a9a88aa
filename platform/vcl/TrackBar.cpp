/*
 * Keeps a track bar's range and position and mirrors them into its slider widget. The range and
 * position setters end in change, which fires OnChange only for a new position; the user's
 * movements come from the widget through UserMove, which fires it every time. Both store the
 * position before the handler runs, so it reads the new value.
 */
#include "platform/vcl/TrackBar.h"

#include <QSignalBlocker>
#include <algorithm>

#include "platform/vcl/Application.h"
#include "platform/vcl/TrackBarWidget.h"

namespace vcl {

namespace {
TrackBarWidget* sliderOf(QWidget* w) {
    return static_cast<TrackBarWidget*>(w);
}
}  // namespace

TTrackBar::TTrackBar(TWinControl* parent) : TWinControl(parent, new TrackBarWidget(this)) {
    sync();
}

void TTrackBar::sync() {
    QSignalBlocker block(widget_);
    // The range goes first, because the slider clamps a value to the range it has.
    sliderOf(widget_)->setRange(min_, max_);
    sliderOf(widget_)->setValue(position_);
}

void TTrackBar::change(int position) {
    if (position == position_) {
        // The range may have changed even though the position did not.
        sync();
        return;
    }
    position_ = position;
    sync();
    OnChange(this);
}

void TTrackBar::SetMax(int max) {
    if (max < min_) return;
    max_ = max;
    // With Position 8 in 0 to 10, SetMax(5) moves it to 5 and fires OnChange.
    change(std::min(position_, max_));
}

void TTrackBar::SetMin(int min) {
    if (min > max_) return;
    min_ = min;
    change(std::max(position_, min_));
}

void TTrackBar::SetPosition(int position) {
    change(std::clamp(position, min_, max_));
}

void TTrackBar::UserMove(int position) {
    position_ = std::clamp(position, min_, max_);
    sync();
    // Dispatch reports a handler's error here, while change lets it reach the caller.
    Dispatch(OnChange, this);
}

void TTrackBar::SetFrequency(int frequency) {
    sliderOf(widget_)->setTickInterval(std::max(1, frequency));
}

int TTrackBar::Frequency() const {
    return sliderOf(widget_)->tickInterval();
}

void TTrackBar::SetTickMarks(TTickMark marks) {
    sliderOf(widget_)->setTickPosition(marks == tmBoth      ? QSlider::TicksBothSides
                                       : marks == tmTopLeft ? QSlider::TicksAbove
                                                            : QSlider::TicksBelow);
}

void TTrackBar::SetLineSize(int size) {
    lineSize_ = size;
    sliderOf(widget_)->setSingleStep(size);
}

void TTrackBar::SetPageSize(int size) {
    pageSize_ = size;
    sliderOf(widget_)->setPageStep(size);
}

}  // namespace vcl
