#pragma once
// An image area that lets the mouse through to what lies under it.

#include "platform/vcl/Control.h"

namespace vcl {

class TImage : public TControl {
public:
    explicit TImage(TWinControl* parent);
    void SetAlign(TAlign align);
};

}  // namespace vcl
