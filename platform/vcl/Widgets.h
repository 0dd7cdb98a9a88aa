#pragma once
// The Qt widgets behind the toolkit classes; private to the toolkit layer.

#include <QBasicTimer>
#include <QCheckBox>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QToolButton>
#include <QWidget>
#include <functional>

#include "platform/vcl/Vcl.h"

namespace vcl {

// The Qt face that stands for a toolkit font, at the same pixel height.
QFont ToQFont(const TFont& font);
QColor ToQColor(TColor color);
// Text of a disabled control.
QColor DisabledTextColor();
// The least factor at which `need` pixels fit into `designed` ones scaled by it (the form's
// ScaleLayout), with one pixel spare for the rounding of the edges.
double FactorFor(int need, int designed);
// Runs `body` as an event handler: an error it raises goes to the default error report.
void Guard(const std::function<void()>& body);
// Moves a shown or created top-level window's frame to `place` in the screen's own pixels
// (on X11; elsewhere nothing).
void PlaceNative(QWidget* window, QPoint place);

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

class PanelWidget : public QWidget {
public:
    explicit PanelWidget(TPanel* panel) : panel_(panel) {}

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TPanel* panel_;
};

class ButtonWidget : public QPushButton {
public:
    ButtonWidget() = default;
    bool bitBtn = false;
    QImage glyph;  // transparent where the source had its bottom-left colour
    int numGlyphs = 1;
    int margin = -1;
    int spacing = 4;
    // Where the glyph and caption go in a button of this size.
    TBitBtn::Layout layout() const;
    QImage currentGlyph() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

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

class RadioWidget : public QRadioButton {
public:
    explicit RadioWidget(TRadioButton* button);

protected:
    void nextCheckState() override;

private:
    TRadioButton* button_;
};

class UpDownWidget : public QWidget {
public:
    explicit UpDownWidget(TUpDown* upDown);
    QToolButton* up;
    QToolButton* down;

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Up and Down pressed in the associated edit step the control, as its arrows do.
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace vcl
