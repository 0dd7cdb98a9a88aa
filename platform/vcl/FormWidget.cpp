#include "platform/vcl/FormWidget.h"

#include <QCloseEvent>
#include <QKeyEvent>

#include "platform/vcl/Button.h"

namespace vcl {

namespace {

// The form's cancel button, if it can take a click now.
TButton* cancelButton(const TWinControl* container) {
    for (TControl* c : container->Controls()) {
        if (auto* button = dynamic_cast<TButton*>(c); button && button->Cancel &&
                                                      button->Widget()->isEnabled() &&
                                                      button->Widget()->isVisible())
            return button;
        if (auto* inner = dynamic_cast<TWinControl*>(c))
            if (TButton* found = cancelButton(inner)) return found;
    }
    return nullptr;
}

}  // namespace

void FormWidget::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    form_->fitOuterBounds();
}

void FormWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    form_->fitOuterBounds();
}

void FormWidget::closeEvent(QCloseEvent* event) {
    event->ignore();
    form_->Close();
}

void FormWidget::keyPressEvent(QKeyEvent* event) {
    const auto held =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (event->key() == Qt::Key_Escape && !held) {
        if (TButton* button = cancelButton(form_)) {
            button->Click();
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

}  // namespace vcl
