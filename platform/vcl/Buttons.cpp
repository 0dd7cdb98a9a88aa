/*
 * Gives push buttons and glyph buttons their caption, picture and click behaviour on top of one Qt
 * widget class. Setters store the caption, glyph, margin and spacing on the widget; painting a
 * glyph button reads them back through layout() for positions and currentGlyph() for the picture
 * of the present state. captionFactor measures the same parts to tell how far the button must be
 * scaled for its caption to fit. A click travels from the Qt signal to Click, which fills in the
 * form's modal result before the handler runs.
 */
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <algorithm>

#include "platform/vcl/Widgets.h"

namespace vcl {

namespace {

ButtonWidget* buttonOf(QWidget* w) {
    return static_cast<ButtonWidget*>(w);
}

// Makes every pixel of the bottom-left pixel's colour transparent.
QImage withTransparentKey(const QImage& source) {
    // ARGB32 gives each pixel one 32-bit word with alpha, which the cast to QRgb below relies on.
    // A null image leaves early, before a pixel would be read at row -1.
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) return image;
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
    // The shadow goes first, one pixel right and down, so the grey cross drawn next covers all but
    // its edge.
    cross(17, 1, qRgb(255, 255, 255));
    cross(16, 0, qRgb(128, 128, 128));
    return strip;
}

// A grey picture for a disabled button whose glyph has no image of its own for that state.
QImage greyed(const QImage& image) {
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            // Squeezes the grey level into 128 to 191: black gives 128, white 128 + 63. Alpha is
            // kept, so transparent pixels stay transparent.
            const int g = 128 + qGray(row[x]) / 4;
            row[x] = qRgba(g, g, g, qAlpha(row[x]));
        }
    }
    return out;
}

}  // namespace

// --- TButton -------------------------------------------------------------------------------

TButton::TButton(TWinControl* parent) : TWinControl(parent, new ButtonWidget) {
    QObject::connect(buttonOf(widget_), &QPushButton::clicked, widget_, [this] { Click(); });
}

void TButton::SetCaption(const std::string& caption) {
    caption_ = caption;
    buttonOf(widget_)->setText(QString::fromUtf8(caption));
}

double TButton::captionFactor(double factor) const {
    const ButtonWidget* w = buttonOf(widget_);
    const QFontMetrics metrics(ToQFont(fontAt(factor)));
    const QString text = QString::fromUtf8(caption_);
    const int textWidth = text.isEmpty() ? 0 : metrics.horizontalAdvance(text);
    const int glyphWidth = w->glyph.isNull() ? 0 : w->glyph.width() / w->numGlyphs;
    // Inside the bevel (3 pixels each side) the glyph, 2 pixels at least, and the caption:
    // the least the layout squeezes margin and spacing to.
    const int need = 6 + glyphWidth + (glyphWidth && textWidth ? 2 : 0) + textWidth;
    // With a 16 pixel glyph and a 40 pixel caption, need is 6 + 16 + 2 + 40 = 64; on a button 75
    // wide FactorFor gives 65 / 75, about 0.87. The glyph counts at full size whatever the factor,
    // as drawing does not scale it.
    const int tall = std::max(metrics.height(), w->glyph.isNull() ? 0 : w->glyph.height()) + 1;
    return std::max(FactorFor(need, width_), FactorFor(tall, height_));
}

// The result is stored before OnClick is dispatched, so a handler finds it set and can still
// change it. With mrNone, or outside a form, just the handler runs.
void TButton::Click() {
    if (ModalResult != mrNone)
        if (TForm* form = Form()) form->ModalResult = ModalResult;
    Dispatch(OnClick, this);
}

// --- TBitBtn -------------------------------------------------------------------------------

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
    // layout() and currentGlyph() divide by this count, so it must be at least 1.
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

TBitBtn::Layout ButtonWidget::layout() const {
    const QFontMetrics metrics(font());
    const int textWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    const int textHeight = metrics.height();
    const int glyphWidth = glyph.isNull() ? 0 : glyph.width() / numGlyphs;
    const int glyphHeight = glyph.isNull() ? 0 : glyph.height();
    int m = margin, s = spacing;
    if (textWidth == 0 || glyphWidth == 0) s = 0;  // nothing to keep apart
    // -1 asks for automatic placement. On a button 75 wide with a 16 pixel glyph and a 36 pixel
    // caption, margin -1 with spacing 4 gives m = (75 - 56 + 1) / 2 = 10 and text at 30; both at
    // -1 give 23 / 3 = 7 for each.
    if (m == -1) {
        if (s == -1) {
            m = s = (width() - glyphWidth - textWidth) / 3;
        } else {
            m = (width() - (glyphWidth + s + textWidth) + 1) / 2;
        }
    } else if (s == -1) {
        s = (width() - m - glyphWidth - textWidth) / 2;
    }
    // A caption wider than the room the margin and spacing leave takes it from them, spacing
    // first, so that it stays whole inside the bevel.
    const int edge = 3;
    // Example: width 60, margin 8, glyph 16, spacing 6, caption 36. over is 66 - 57 = 9; spacing
    // gives 4 and stops at 2, the margin gives 5 and stops at 3, and the caption ends at 57.
    int over = m + glyphWidth + s + textWidth - (width() - edge);
    if (over > 0 && s > 2) {
        const int take = std::min(over, s - 2);
        s -= take;
        over -= take;
    }
    if (over > 0 && m > edge) m -= std::min(over, m - edge);
    TBitBtn::Layout l{};
    l.glyphX = m;
    l.glyphY = (height() - glyphHeight + 1) / 2;
    l.textX = m + glyphWidth + s;
    l.textY = (height() - textHeight + 1) / 2;
    return l;
}

// The strip holds equal cells side by side, the first for enabled and the second for disabled. A
// single cell is greyed for the disabled state.
QImage ButtonWidget::currentGlyph() const {
    if (glyph.isNull()) return {};
    const int w = glyph.width() / numGlyphs;
    if (isEnabled()) return glyph.copy(0, 0, w, glyph.height());
    if (numGlyphs >= 2) return glyph.copy(w, 0, w, glyph.height());
    return greyed(glyph.copy(0, 0, w, glyph.height()));
}

void ButtonWidget::paintEvent(QPaintEvent* event) {
    if (!bitBtn) {
        QPushButton::paintEvent(event);
        return;
    }
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The style paints just the bevel; caption and glyph are cleared here because layout() places
    // them below.
    option.text.clear();
    option.icon = QIcon();
    p.drawControl(QStyle::CE_PushButtonBevel, option);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(4, 4, -4, -4);
        p.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
    const TBitBtn::Layout l = layout();
    const int shift = isDown() ? 1 : 0;
    const QImage image = currentGlyph();
    if (!image.isNull()) p.drawImage(l.glyphX + shift, l.glyphY + shift, image);
    if (text().isEmpty()) return;
    p.setFont(font());
    const QRect box(l.textX + shift, l.textY + shift, width(), QFontMetrics(font()).height());
    if (isEnabled()) {
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawText(box, Qt::AlignLeft | Qt::AlignTop, text());
    } else {
        // Embossed: a white shadow under the grey text.
        p.setPen(QColor(255, 255, 255));
        p.drawText(box.translated(1, 1), Qt::AlignLeft | Qt::AlignTop, text());
        p.setPen(DisabledTextColor());
        p.drawText(box, Qt::AlignLeft | Qt::AlignTop, text());
    }
}

}  // namespace vcl
