#include "platform/vcl/Edit.h"

#include <QLineEdit>

namespace vcl {

namespace {
QLineEdit* editOf(QWidget* w) {
    return static_cast<QLineEdit*>(w);
}
}  // namespace

namespace {
class EditWidget : public QLineEdit {
protected:
    void focusInEvent(QFocusEvent* event) override {
        QLineEdit::focusInEvent(event);
        // Focus that lands here (by Tab, or passed on from a control just disabled) selects
        // nothing the user cannot change anyway.
        if (isReadOnly()) deselect();
    }
};
}  // namespace

TEdit::TEdit(TWinControl* parent) : TWinControl(parent, new EditWidget) {}

std::string TEdit::Text() const {
    return editOf(widget_)->text().toStdString();
}

void TEdit::SetText(const std::string& text) {
    editOf(widget_)->setText(QString::fromUtf8(text));
}

void TEdit::SetReadOnly(bool on) {
    editOf(widget_)->setReadOnly(on);
}

bool TEdit::ReadOnly() const {
    return editOf(widget_)->isReadOnly();
}

}  // namespace vcl
