/*
 * Keeps the last frame set and paints it stretched over the widget, logging a numbered frame's
 * first paint.
 */
#include "platform/mci/VideoWindow.h"

#include <time.h>

#include <QPainter>

#include "platform/mci/Log.h"

namespace mci {

namespace {

double Monotonic() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace

VideoWindow::VideoWindow(QWidget* parent) : QWidget(parent) {
    // Qt no longer erases the background, so paintEvent must fill the whole widget, even without a
    // frame.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void VideoWindow::setFrame(const QImage& frame, std::int64_t number) {
    frame_ = frame;
    number_ = number;
    painted_ = false;
    // Only schedules a paint: a frame replaced before it runs is neither shown nor logged.
    update();
}

void VideoWindow::paintEvent(QPaintEvent*) {
    if (!painted_ && number_ >= 0)
        qCDebug(lcMci, "shown: frame %lld at %.6f", static_cast<long long>(number_), Monotonic());
    painted_ = true;
    QPainter p(this);
    if (frame_.isNull()) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(rect(), frame_);
}

}  // namespace mci
