/*
 * Manages the children of a toolkit control: deletes them, links siblings into Qt's tab order and
 * fits client-aligned ones inside the frame.
 */
#include "platform/vcl/WinControl.h"

#include <QWidget>
#include <algorithm>

#include "platform/vcl/Form.h"

namespace vcl {

TWinControl::~TWinControl() {
    // Each child leaves children_ as it is deleted.
    while (!children_.empty()) delete children_.back();
}

// The search starts at this control, so a form returns itself; without a form among the parents
// the result is null.
TForm* TWinControl::Form() {
    TControl* c = this;
    while (c && !dynamic_cast<TForm*>(c)) c = c->parent_;
    return static_cast<TForm*>(c);
}

void TWinControl::SetTabOrder(int order) {
    tabOrder_ = order;
    if (!parent_) return;
    std::vector<TWinControl*> chain;
    for (TControl* c : parent_->children_)
        if (auto* w = dynamic_cast<TWinControl*>(c); w && w->tabOrder_ >= 0) chain.push_back(w);
    // Siblings with equal orders keep their sequence in children_; those with a negative order
    // were left out above.
    std::stable_sort(chain.begin(), chain.end(), [](const TWinControl* a, const TWinControl* b) {
        return a->tabOrder_ < b->tabOrder_;
    });
    for (std::size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1]->widget_, chain[i]->widget_);
}

void TWinControl::realign() {
    const int inset = ClientInset();
    for (TControl* child : children_) {
        if (child->align_ != alClient) continue;
        child->left_ = inset;
        child->top_ = inset;
        // A control smaller than its two insets gives size 0, not a negative one.
        child->width_ = std::max(0, width_ - 2 * inset);
        child->height_ = std::max(0, height_ - 2 * inset);
        child->applyGeometry();
    }
}

}  // namespace vcl
