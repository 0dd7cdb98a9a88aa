#pragma once
// The arrows behind an up-down control.

#include <QToolButton>
#include <QWidget>

#include "platform/vcl/UpDown.h"

namespace vcl {

class UpDownWidget : public QWidget {
public:
    explicit UpDownWidget(TUpDown* upDown);

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Up and Down pressed in the associated edit step the control, as its arrows do.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolButton* up_;
    QToolButton* down_;
};

}  // namespace vcl
