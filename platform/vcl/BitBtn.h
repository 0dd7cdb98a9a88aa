#pragma once
// A button with a glyph beside its caption.

#include "platform/vcl/Button.h"

class QImage;

namespace vcl {

enum TBitBtnKind { bkCustom, bkCancel };
class TBitBtn : public TButton {
public:
    explicit TBitBtn(TWinControl* parent);
    void SetKind(TBitBtnKind kind);
    // A glyph image holding `numGlyphs` pictures side by side (enabled, disabled); the colour
    // of the bottom-left pixel is transparent.
    void SetGlyph(const QImage& glyph, int numGlyphs);
    void SetMargin(int margin);    // -1: none
    void SetSpacing(int spacing);  // -1: automatic
    void SetEnabled(bool enabled) override;
    TBitBtnKind Kind() const { return kind_; }
    // Where the glyph and the caption are drawn, in pixels of the button's widget.
    struct Layout {
        int glyphX, glyphY, textX, textY;
    };
    Layout GlyphLayout() const;

private:
    TBitBtnKind kind_ = bkCustom;
};

}  // namespace vcl
