/*
 * Keeps a control's bounds, font and place in the tree, and passes them on to its Qt widget.
 * Moving and scaling both end in applyGeometry, which has a container realign its children, and
 * then in boundsSet. Fonts travel down the tree through inheritFont until they meet a control with
 * a font of its own.
 */
#include "platform/vcl/Control.h"

#include <QPalette>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "platform/vcl/QtGraphics.h"
#include "platform/vcl/WinControl.h"

namespace vcl {

TControl::TControl(TWinControl* parent, QWidget* widget) : parent_(parent), widget_(widget) {
    if (parent_) {
        parent_->children_.push_back(this);
        widget_->setParent(parent_->widget_);
        font_ = parent_->font_;
        // Has to follow setParent(), which hides the widget.
        widget_->setVisible(true);  // shown along with its parent
    }
    widget_->setFont(ToQFont(font_));
}

TControl::~TControl() {
    // The parent's list holds plain pointers, so the control must leave it before it is gone.
    if (parent_) {
        auto& siblings = parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    delete widget_;
}

int TControl::Left() const {
    return left_;
}
int TControl::Top() const {
    return top_;
}
int TControl::Width() const {
    return width_;
}
int TControl::Height() const {
    return height_;
}

void TControl::SetBounds(int left, int top, int width, int height) {
    left_ = left;
    top_ = top;
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    applyGeometry();
    boundsSet();
}

void TControl::applyGeometry() {
    widget_->setGeometry(left_, top_, width_, height_);
    if (auto* container = dynamic_cast<TWinControl*>(this)) container->realign();
}

void TControl::scaleBy(double factor) {
    // Edges are scaled, not sizes, so neighbours that touched still touch.
    const auto px = [factor](int v) { return static_cast<int>(std::lround(v * factor)); };
    // Taken before left_ and top_ are overwritten. At factor 1.5, a control at 5 with width 5 runs
    // from 8 to 15, and its neighbour at 10 starts at 15; scaling the width itself to 8 would
    // overlap it by a pixel.
    const int right = px(left_ + width_), bottom = px(top_ + height_);
    left_ = px(left_);
    top_ = px(top_);
    width_ = std::max(0, right - left_);
    height_ = std::max(0, bottom - top_);
    // An inherited font is skipped, as it arrives from the parent's own SetFont. A height that
    // rounds to 0 becomes 1 with the old sign.
    if (!parentFont_) {
        TFont own = font_;
        own.Height = static_cast<int>(std::lround(own.Height * factor));
        if (own.Height == 0) own.Height = font_.Height < 0 ? -1 : 1;
        SetFont(own);
    }
    applyGeometry();
    boundsSet();
    // Aligned children are left to realign(), which applyGeometry has already called.
    if (auto* container = dynamic_cast<TWinControl*>(this))
        for (TControl* child : container->children_)
            if (child->align_ == alNone) child->scaleBy(factor);
}

double TControl::captionFactor(double) const {
    return 0;
}

// Rounds as scaleBy does, so captions are measured in the font that scaling will set, while the
// control itself stays unchanged.
TFont TControl::fontAt(double factor) const {
    if (parentFont_) return font_;
    TFont own = font_;
    own.Height = static_cast<int>(std::lround(own.Height * factor));
    if (own.Height == 0) own.Height = font_.Height < 0 ? -1 : 1;
    return own;
}

void TControl::setAlign(TAlign align) {
    align_ = align;
    if (parent_) parent_->realign();
}

bool TControl::Enabled() const {
    // Tells whether this control was itself disabled; one that is off merely because its parent is
    // still counts as enabled.
    return !widget_->testAttribute(Qt::WA_ForceDisabled);
}

void TControl::SetEnabled(bool enabled) {
    widget_->setEnabled(enabled);
}

bool TControl::Visible() const {
    // Likewise the control's own setting: it can be true while the parent is not shown.
    return !widget_->isHidden();
}

void TControl::SetVisible(bool visible) {
    widget_->setVisible(visible);
}

void TControl::SetCaption(const std::string& caption) {
    caption_ = caption;
    widget_->update();
}

// Gives the control a font of its own: later changes of the parent's font stop here and do not
// reach its children either.
void TControl::SetFont(const TFont& font) {
    parentFont_ = true;  // lets inheritFont through once
    inheritFont(font);
    parentFont_ = false;
}

void TControl::inheritFont(const TFont& font) {
    if (!parentFont_) return;
    font_ = font;
    fontChanged();
    if (auto* container = dynamic_cast<TWinControl*>(this))
        for (TControl* child : container->children_) child->inheritFont(font);
}

void TControl::fontChanged() {
    widget_->setFont(ToQFont(font_));
    QPalette palette = widget_->palette();
    const QColor text = ToQColor(font_.Color);
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
        palette.setColor(QPalette::Active, role, text);
        palette.setColor(QPalette::Inactive, role, text);
        palette.setColor(QPalette::Disabled, role, DisabledTextColor());
    }
    widget_->setPalette(palette);
    widget_->update();
}

void TControl::Refresh() {
    // Paints at once, where update() would wait for the event loop.
    widget_->repaint();
}

HWND TControl::Handle() {
    return win::RegisterWindow(widget_,
                               [this](UINT msg, WPARAM w, LPARAM l) { return WndProc(msg, w, l); });
}

LRESULT TControl::WndProc(UINT, WPARAM, LPARAM) {
    return 0;
}

}  // namespace vcl
