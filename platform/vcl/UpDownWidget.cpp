#include "platform/vcl/UpDownWidget.h"

#include <QKeyEvent>
#include <QToolButton>

#include "platform/vcl/Guard.h"

namespace vcl {

UpDownWidget::UpDownWidget(TUpDown* upDown)
    : up_(new QToolButton(this)), down_(new QToolButton(this)) {
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up_, down_}) {
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
    }
    QObject::connect(up_, &QToolButton::clicked, this,
                     [upDown] { Guard([upDown] { upDown->StepUp(); }); });
    QObject::connect(down_, &QToolButton::clicked, this,
                     [upDown] { Guard([upDown] { upDown->StepDown(); }); });
}

void UpDownWidget::resizeEvent(QResizeEvent*) {
    const int half = height() / 2;
    up_->setGeometry(0, 0, width(), half);
    down_->setGeometry(0, half, width(), height() - half);
}

// The arrows take no focus (no tab stop), so the keyboard reaches the control through its edit:
// Up and Down there (held, they repeat) take the arrows' own path, one step each.
bool UpDownWidget::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !isEnabled())
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const auto held = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool plain = held == Qt::NoModifier;
    if (plain && key->key() == Qt::Key_Up) {
        up_->click();
        return true;
    }
    if (plain && key->key() == Qt::Key_Down) {
        down_->click();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace vcl
