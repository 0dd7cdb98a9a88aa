/*
 * Paints a glyph button: the style draws the bevel, then the glyph and caption go where layout()
 * puts them. The layout is worked out afresh from the current size, font and glyph at each call,
 * so nothing has to be invalidated when they change. A button without the bitBtn flag is left to
 * QPushButton.
 */
#include "platform/vcl/ButtonWidget.h"

#include <QFontMetrics>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <algorithm>

#include "platform/vcl/QtGraphics.h"

namespace vcl {

namespace {

// A grey picture for a disabled button whose glyph has no image of its own for that state.
QImage greyed(const QImage& image) {
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            // Squeezes the grey into 128 to 191: black becomes 128 and white 191. Alpha is kept,
            // so the transparent background stays transparent.
            const int g = 128 + qGray(row[x]) / 4;
            row[x] = qRgba(g, g, g, qAlpha(row[x]));
        }
    }
    return out;
}

}  // namespace

TBitBtn::Layout ButtonWidget::layout() const {
    const QFontMetrics metrics(font());
    const int textWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    const int textHeight = metrics.height();
    const int glyphWidth = glyph.isNull() ? 0 : glyph.width() / numGlyphs;
    const int glyphHeight = glyph.isNull() ? 0 : glyph.height();
    int m = margin, s = spacing;
    if (textWidth == 0 || glyphWidth == 0) s = 0;  // nothing to keep apart
    // -1 means automatic. With width 75, glyph 16 and text 38, both automatic give (75 - 54) / 3 =
    // 7 each; a spacing of 4 gives a margin of (75 - 58 + 1) / 2 = 9, which centres the pair.
    if (m == -1) {
        if (s == -1) {
            m = s = (width() - glyphWidth - textWidth) / 3;
        } else {
            m = (width() - (glyphWidth + s + textWidth) + 1) / 2;
        }
    } else if (s == -1) {
        // With a fixed margin, the caption is centred in the room right of the glyph.
        s = (width() - m - glyphWidth - textWidth) / 2;
    }
    // A caption wider than the room the margin and spacing leave takes it from them, spacing
    // first, so that it stays whole inside the bevel.
    const int edge = 3;
    // Width 75, margin 8, glyph 16, spacing 10 and text 50 are 84 - 72 = 12 over. Spacing gives 8
    // and drops to 2, the margin gives 4 and drops to 4, and the text ends at 72. Spacing never
    // goes below 2 this way, nor the margin below 3.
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

QImage ButtonWidget::currentGlyph() const {
    if (glyph.isNull()) return {};
    const int w = glyph.width() / numGlyphs;
    if (isEnabled()) return glyph.copy(0, 0, w, glyph.height());
    // The strip's second picture is the disabled one; a single picture is greyed instead.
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
    // As wide as the whole button, so a long caption is cut by the widget's edge and not by this
    // box.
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
