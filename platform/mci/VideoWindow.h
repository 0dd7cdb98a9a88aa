#pragma once
// The playback window of the digital-video device.

#include <QImage>
#include <QWidget>
#include <cstdint>

namespace mci {

// The playback window: shows the current frame scaled to its size. With "vistrel.mci.debug"
// on, the developer log says when each frame is painted (CLOCK_MONOTONIC).
class VideoWindow : public QWidget {
public:
    explicit VideoWindow(QWidget* parent);
    void setFrame(const QImage& frame, std::int64_t number = -1);
    const QImage& frame() const { return frame_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage frame_;
    std::int64_t number_ = -1;
    bool painted_ = true;  // the frame set last has been painted
};

}  // namespace mci
