#pragma once
// The widget behind a panel: it paints the face, the bevels and the caption.

#include <QWidget>

#include "platform/vcl/Panel.h"

namespace vcl {

class PanelWidget : public QWidget {
public:
    explicit PanelWidget(TPanel* panel) : panel_(panel) {}

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TPanel* panel_;
};

}  // namespace vcl
