#pragma once
// The radio button behind a radio button control.

#include <QRadioButton>

#include "platform/vcl/RadioButton.h"

namespace vcl {

class RadioWidget : public QRadioButton {
public:
    explicit RadioWidget(TRadioButton* button);

protected:
    void nextCheckState() override;

private:
    TRadioButton* button_;
};

}  // namespace vcl
