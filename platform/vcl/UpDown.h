#pragma once
// Arrows that step a number shown in an associated edit.

#include "platform/vcl/WinControl.h"

namespace vcl {

class TEdit;

class TUpDown : public TWinControl {
public:
    explicit TUpDown(TWinControl* parent);
    void SetAssociate(TEdit* edit);
    void SetRange(int min, int max);
    void SetPosition(int position);
    int Position() const { return position_; }
    int Min() const { return min_; }
    int Max() const { return max_; }
    void SetIncrement(int step);
    void SetWrap(bool wrap);
    void StepUp();    // as a click on the up arrow
    void StepDown();  // as a click on the down arrow

private:
    void step(int delta);
    void updateAssociate();
    TEdit* associate_ = nullptr;
    int min_ = 0, max_ = 100, position_ = 0, increment_ = 1;
    bool wrap_ = false;
};

}  // namespace vcl
