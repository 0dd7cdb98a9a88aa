#include "platform/vcl/TrackBarWidget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionFocusRect>
#include <QStyleOptionSlider>
#include <algorithm>

namespace vcl {

namespace {

// A click on the channel beside the thumb pages toward the click (TrackBarWidget does it),
// instead of putting the thumb under the pointer as some desktop styles do.
class TrackBarStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_Slider_AbsoluteSetButtons) return Qt::NoButton;
        if (hint == SH_Slider_PageSetButtons) return Qt::NoButton;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

// A held press pages again after this delay, then at this interval (Qt's own slider timing).
constexpr int kPagingDelayMs = 500;
constexpr int kPagingIntervalMs = 50;

}  // namespace

TrackBarWidget::TrackBarWidget(TTrackBar* bar) : QSlider(Qt::Horizontal), bar_(bar) {
    auto* style = new TrackBarStyle;
    style->setParent(this);
    setStyle(style);
    setTracking(true);
    setTickPosition(QSlider::TicksBothSides);
    setTickInterval(1);
    setSingleStep(1);
    setPageStep(2);
    setRange(0, 10);
    // Each user action (key, click on the groove, drag step) is one movement notification;
    // the slider position already holds the action's result when it is reported.
    connect(this, &QAbstractSlider::actionTriggered, this,
            [this](int) { bar_->UserMove(sliderPosition()); });
    // Letting go of the thumb ends the drag: one more notification, even without a change.
    connect(this, &QAbstractSlider::sliderReleased, this,
            [this] { bar_->UserMove(sliderPosition()); });
}

// Drawn as a track bar: a sunken channel that is never filled, the tick marks as set (every
// Frequency positions, and at the end), and a raised thumb; all of it grey when disabled. The
// style still decides where the thumb is, so clicks and drags meet what is drawn.
void TrackBarWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect thumb =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const bool on = isEnabled();
    const QColor face = palette().color(QPalette::Active, QPalette::Button);
    const QColor white(255, 255, 255), grey(128, 128, 128), darkGrey(64, 64, 64);
    const QColor black(0, 0, 0);

    // The channel runs through the thumb's middle over the thumb's travel.
    const int half = thumb.width() / 2;
    const int left = groove.left() + half, right = groove.right() - half;
    const int cy = thumb.center().y();
    const QRect channel(left - 2, cy - 2, right - left + 5, 4);
    p.setPen(grey);
    p.drawLine(channel.topLeft(), channel.topRight());
    p.drawLine(channel.topLeft(), channel.bottomLeft());
    p.setPen(white);
    p.drawLine(channel.bottomLeft(), channel.bottomRight());
    p.drawLine(channel.topRight(), channel.bottomRight());
    p.setPen(on ? darkGrey : grey);
    p.drawLine(channel.left() + 1, channel.top() + 1, channel.right() - 1, channel.top() + 1);

    // Tick marks.
    const int span = groove.width() - thumb.width();
    const auto tickAt = [&](int value) {
        const int x = groove.left() + half +
                      QStyle::sliderPositionFromValue(minimum(), maximum(), value, span);
        if (tickPosition() & QSlider::TicksAbove)
            p.drawLine(x, thumb.top() - 4, x, thumb.top() - 2);
        if (tickPosition() & QSlider::TicksBelow)
            p.drawLine(x, thumb.bottom() + 2, x, thumb.bottom() + 4);
    };
    p.setPen(on ? black : grey);
    if (tickPosition() != QSlider::NoTicks) {
        const int step = std::max(1, tickInterval());
        for (long long v = minimum(); v < maximum(); v += step) tickAt(static_cast<int>(v));
        tickAt(maximum());
    }

    // The thumb: raised, face-coloured; disabled, a grey outline around a dithered face.
    const QRect t = thumb.adjusted(1, 0, -1, 0);
    p.fillRect(t, face);
    if (on) {
        p.setPen(white);
        p.drawLine(t.topLeft(), t.topRight());
        p.drawLine(t.topLeft(), t.bottomLeft());
        p.setPen(darkGrey);
        p.drawLine(t.bottomLeft(), t.bottomRight());
        p.drawLine(t.topRight(), t.bottomRight());
        p.setPen(grey);
        p.drawLine(t.left() + 1, t.bottom() - 1, t.right() - 1, t.bottom() - 1);
        p.drawLine(t.right() - 1, t.top() + 1, t.right() - 1, t.bottom() - 1);
    } else {
        p.fillRect(t.adjusted(1, 1, -1, -1), QBrush(white, Qt::Dense4Pattern));
        p.setPen(grey);
        p.drawRect(t.adjusted(0, 0, -1, -1));
    }
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(1, 1, -1, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
}

// The keys as the platform's track bar takes them: Right and Down a line up (to the right),
// Left and Up a line down; PageDown a page up, PageUp a page down; Home and End the ends. Each
// press is one movement notification, as a click or a drag step is.
void TrackBarWidget::keyPressEvent(QKeyEvent* event) {
    SliderAction action = SliderNoAction;
    switch (event->key()) {
        case Qt::Key_Right:
        case Qt::Key_Down:
            action = SliderSingleStepAdd;
            break;
        case Qt::Key_Left:
        case Qt::Key_Up:
            action = SliderSingleStepSub;
            break;
        case Qt::Key_PageDown:
            action = SliderPageStepAdd;
            break;
        case Qt::Key_PageUp:
            action = SliderPageStepSub;
            break;
        case Qt::Key_Home:
            action = SliderToMinimum;
            break;
        case Qt::Key_End:
            action = SliderToMaximum;
            break;
        default:
            QSlider::keyPressEvent(event);
            return;
    }
    triggerAction(action);
    event->accept();
}

QRect TrackBarWidget::thumb() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
}

// Qt's own paging goes on sending actions once the thumb has reached the pointer, and jumps
// the last pages; the platform's track bar moves one page a step and says nothing while the
// thumb covers the pointer: one notification for every change of position.
void TrackBarWidget::mousePressEvent(QMouseEvent* event) {
    const int x = event->position().toPoint().x();
    const QRect t = thumb();
    if (event->button() != Qt::LeftButton || (x >= t.left() && x <= t.right())) {
        QSlider::mousePressEvent(event);
        return;
    }
    event->accept();
    pointerX_ = x;
    direction_ = x > t.right() ? 1 : -1;
    paging_.start(kPagingDelayMs, this);
    pageTowardPointer();
}

void TrackBarWidget::mouseMoveEvent(QMouseEvent* event) {
    if (!paging_.isActive()) {
        QSlider::mouseMoveEvent(event);
        return;
    }
    pointerX_ = event->position().toPoint().x();
    event->accept();
}

void TrackBarWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (!paging_.isActive()) {
        QSlider::mouseReleaseEvent(event);
        return;
    }
    paging_.stop();
    event->accept();
}

void TrackBarWidget::timerEvent(QTimerEvent* event) {
    if (event->timerId() != paging_.timerId()) {
        QSlider::timerEvent(event);
        return;
    }
    paging_.start(kPagingIntervalMs, this);
    pageTowardPointer();
}

void TrackBarWidget::pageTowardPointer() {
    if (!isEnabled() || !isVisible()) {
        paging_.stop();
        return;
    }
    const QRect t = thumb();
    if (direction_ > 0 ? pointerX_ <= t.right() : pointerX_ >= t.left()) return;
    const int from = bar_->Position();
    const int to = std::clamp(from + direction_ * pageStep(), bar_->Min(), bar_->Max());
    if (to != from) bar_->UserMove(to);
}

}  // namespace vcl
