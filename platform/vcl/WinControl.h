#pragma once
// A control that holds others: their tab order, and the place of the aligned ones.

#include <vector>

#include "platform/vcl/Control.h"

namespace vcl {

class TWinControl : public TControl {
public:
    ~TWinControl() override;
    int TabOrder() const { return tabOrder_; }
    void SetTabOrder(int order);
    const std::vector<TControl*>& Controls() const { return children_; }
    TForm* Form();

protected:
    using TControl::TControl;
    // Width of the frame inside the bounds that aligned children keep clear of.
    virtual int ClientInset() const { return 0; }
    // Puts the aligned children into the client area again.
    void realign();
    int tabOrder_ = -1;
    std::vector<TControl*> children_;
    friend class TControl;
};

}  // namespace vcl
