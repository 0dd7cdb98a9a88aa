#pragma once
// A one-line text box.

#include <string>

#include "platform/vcl/WinControl.h"

namespace vcl {

class TEdit : public TWinControl {
public:
    explicit TEdit(TWinControl* parent);
    std::string Text() const;
    void SetText(const std::string& text);
    void SetReadOnly(bool on);
    bool ReadOnly() const;
};

}  // namespace vcl
