#pragma once
// The window behind a form.

#include <QWidget>

#include "platform/vcl/Form.h"

namespace vcl {

class FormWidget : public QWidget {
public:
    explicit FormWidget(TForm* form) : form_(form) {}

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    TForm* form_;
};

}  // namespace vcl
