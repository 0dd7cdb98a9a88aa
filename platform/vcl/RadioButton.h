#pragma once
// A radio button; its siblings are its group.

#include <string>

#include "platform/vcl/WinControl.h"

namespace vcl {

// Radio buttons with the same parent are one group. OnClick runs only when the user checks
// an unchecked button; setting Checked from code runs nothing.
class TRadioButton : public TWinControl {
public:
    explicit TRadioButton(TWinControl* parent);
    void SetCaption(const std::string& caption) override;
    bool Checked() const;
    void SetChecked(bool checked);
    void UserClick();  // as a click by the user

protected:
    double captionFactor(double factor) const override;

private:
    void uncheckSiblings();
    bool settingChecked_ = false;  // the check changes from SetChecked, not from the user
    friend class RadioWidget;
};

}  // namespace vcl
