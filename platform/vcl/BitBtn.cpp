/*
 * Feeds a glyph, margin and spacing into the ButtonWidget behind the button, which computes the
 * layout and paints. The setters store a value there and ask for a repaint. The cancel kind draws
 * its own two-picture strip and passes it through the same SetGlyph as a caller's image.
 */
#include "platform/vcl/BitBtn.h"

#include <QImage>
#include <algorithm>

#include "platform/vcl/ButtonWidget.h"

namespace vcl {

namespace {

// Makes every pixel of the bottom-left pixel's colour transparent.
QImage withTransparentKey(const QImage& source) {
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) return image;
    // The null check comes first because an empty image has no bottom row. Alpha is masked off, so
    // a pixel matches on red, green and blue alone.
    const QRgb key = image.pixel(0, image.height() - 1) & 0x00FFFFFF;
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((row[x] & 0x00FFFFFF) == key) row[x] = 0;
    }
    return image;
}

// The stock cancel glyph: a red cross, and its disabled form in grey with a white shadow,
// on an olive background that drawing leaves out.
QImage cancelGlyph() {
    QImage strip(32, 16, QImage::Format_RGB32);
    strip.fill(qRgb(128, 128, 0));
    const auto cross = [&strip](int dx, int dy, QRgb colour) {
        for (int i = 3; i <= 11; ++i) {
            for (int t = 0; t < 2; ++t) {
                strip.setPixel(dx + i + t, dy + i, colour);
                strip.setPixel(dx + 14 - i - t, dy + i, colour);
            }
        }
    };
    cross(0, 0, qRgb(255, 0, 0));
    // The white shadow goes down before the grey cross, which is one pixel up and left and must
    // cover it.
    cross(17, 1, qRgb(255, 255, 255));
    cross(16, 0, qRgb(128, 128, 128));
    return strip;
}

}  // namespace

TBitBtn::TBitBtn(TWinControl* parent) : TButton(parent) {
    buttonOf(widget_)->bitBtn = true;
}

void TBitBtn::SetKind(TBitBtnKind kind) {
    kind_ = kind;
    if (kind != bkCancel) return;
    SetCaption("Cancel");
    SetGlyph(cancelGlyph(), 2);
    ModalResult = mrCancel;
    Cancel = true;
}

void TBitBtn::SetGlyph(const QImage& glyph, int numGlyphs) {
    ButtonWidget* w = buttonOf(widget_);
    w->glyph = withTransparentKey(glyph);
    // At least 1, because the widget divides the strip's width by this count.
    w->numGlyphs = std::max(1, numGlyphs);
    w->update();
}

void TBitBtn::SetMargin(int margin) {
    buttonOf(widget_)->margin = margin;
    widget_->update();
}

void TBitBtn::SetSpacing(int spacing) {
    buttonOf(widget_)->spacing = spacing;
    widget_->update();
}

void TBitBtn::SetEnabled(bool enabled) {
    TControl::SetEnabled(enabled);
    widget_->update();
}

TBitBtn::Layout TBitBtn::GlyphLayout() const {
    return buttonOf(widget_)->layout();
}

}  // namespace vcl
