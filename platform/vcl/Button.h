#pragma once
// A push button that can end a modal showing with its result.

#include <string>

#include "platform/vcl/Control.h"
#include "platform/vcl/WinControl.h"

namespace vcl {

class TButton : public TWinControl {
public:
    explicit TButton(TWinControl* parent);
    void SetCaption(const std::string& caption) override;
    TModalResult ModalResult = mrNone;
    bool Cancel = false;  // the form's cancel button: Escape clicks it
    // As a click by the user: hands ModalResult to the form, then runs OnClick.
    void Click();

protected:
    double captionFactor(double factor) const override;
};

}  // namespace vcl
