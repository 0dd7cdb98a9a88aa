#pragma once
// A track bar: a thumb on a channel with tick marks, moved by keys, clicks and drags.

#include "platform/vcl/Object.h"
#include "platform/vcl/WinControl.h"

namespace vcl {

enum TTickMark { tmBottomRight, tmTopLeft, tmBoth };
class TTrackBar : public TWinControl {
public:
    explicit TTrackBar(TWinControl* parent);
    int Min() const { return min_; }
    int Max() const { return max_; }
    int Position() const { return position_; }
    // Ignored when below Min; moves Position into the new range.
    void SetMax(int max);
    // Ignored when above Max; moves Position into the new range.
    void SetMin(int min);
    // Clamped into [Min, Max]; OnChange fires when the value changes.
    void SetPosition(int position);
    void SetFrequency(int frequency);
    int Frequency() const;
    void SetTickMarks(TTickMark marks);
    void SetLineSize(int size);
    void SetPageSize(int size);
    // One user movement notification of the control (key, drag, click, end of a drag):
    // sets the position and fires OnChange, also when the value did not change.
    void UserMove(int position);
    TNotifyEvent OnChange;

private:
    int min_ = 0, max_ = 10, position_ = 0;
    int lineSize_ = 1, pageSize_ = 2;
    void sync();
    void change(int position);
    friend class TrackBarWidget;
};

}  // namespace vcl
