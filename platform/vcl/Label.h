#pragma once
// A label: it sizes itself to its text; a wrapping one keeps its width and takes the height.

#include <string>

#include "platform/vcl/Control.h"

namespace vcl {

class TLabel : public TControl {
public:
    explicit TLabel(TWinControl* parent);
    void SetCaption(const std::string& caption) override;
    void SetWordWrap(bool on);
    void SetTransparent(bool on);

protected:
    void fontChanged() override;
    void boundsSet() override;
    // A wrapping label's lines must fit the height it was given.
    double captionFactor(double factor) const override;

private:
    bool wordWrap_ = false;
    int givenHeight_ = 0;  // as set, before auto size
    void adjustSize();
};

}  // namespace vcl
