#pragma once
// The slider behind a track bar, painted and keyed as a track bar.

#include <QSlider>

#include "platform/vcl/TrackBar.h"

namespace vcl {

class TrackBarWidget : public QSlider {
public:
    explicit TrackBarWidget(TTrackBar* bar);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    TTrackBar* bar_;
};

}  // namespace vcl
