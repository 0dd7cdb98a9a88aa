#pragma once
// A check box.

#include <string>

#include "platform/vcl/WinControl.h"

namespace vcl {

class TCheckBox : public TWinControl {
public:
    explicit TCheckBox(TWinControl* parent);
    void SetCaption(const std::string& caption) override;
    bool Checked() const;
    void SetChecked(bool checked);  // runs no handler

protected:
    double captionFactor(double factor) const override;
};

}  // namespace vcl
