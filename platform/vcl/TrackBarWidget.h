#pragma once
// The slider behind a track bar, painted and keyed as a track bar.

#include <QBasicTimer>
#include <QSlider>

#include "platform/vcl/TrackBar.h"

namespace vcl {

class TrackBarWidget : public QSlider {
public:
    explicit TrackBarWidget(TTrackBar* bar);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // A press in the channel beside the thumb pages toward the pointer, and on while held.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    QRect thumb() const;
    // One page toward the pointer unless the thumb covers it or stands at the end.
    void pageTowardPointer();
    TTrackBar* bar_;
    QBasicTimer paging_;  // runs while a press in the channel is held
    int pointerX_ = 0;
    int direction_ = 0;  // +1 toward Max, -1 toward Min
};

}  // namespace vcl
