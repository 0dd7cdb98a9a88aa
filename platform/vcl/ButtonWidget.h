#pragma once
// The push button behind a button; a glyph button paints its glyph and caption itself.

#include <QImage>
#include <QPushButton>
#include <QWidget>

#include "platform/vcl/BitBtn.h"

namespace vcl {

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

// The button widget behind a button control.
inline ButtonWidget* buttonOf(QWidget* w) {
    return static_cast<ButtonWidget*>(w);
}

}  // namespace vcl
