#include "platform/vcl/Panel.h"

#include <QWidget>
#include <algorithm>

#include "platform/vcl/PanelWidget.h"

namespace vcl {

TPanel::TPanel(TWinControl* parent) : TWinControl(parent, new PanelWidget(this)) {}

void TPanel::SetColor(TColor color) {
    color_ = color;
    widget_->update();
}

void TPanel::SetBevelOuter(TBevelCut cut) {
    outer_ = cut;
    realign();
    widget_->update();
}

void TPanel::SetBevelInner(TBevelCut cut) {
    inner_ = cut;
    realign();
    widget_->update();
}

void TPanel::SetBorderWidth(int width) {
    borderWidth_ = std::max(0, width);
    realign();
    widget_->update();
}

void TPanel::SetAlign(TAlign align) {
    setAlign(align);
}

int TPanel::ClientInset() const {
    return (outer_ != bvNone) + borderWidth_ + (inner_ != bvNone);
}

}  // namespace vcl
