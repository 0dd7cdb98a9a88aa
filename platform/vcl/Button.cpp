/*
 * Joins a push button widget to the form's modal result and the OnClick handler. The widget's
 * clicked signal and direct calls both go through Click, and captionFactor tells how far the
 * button must grow for its caption and glyph.
 */
#include "platform/vcl/Button.h"

#include <QFontMetrics>
#include <algorithm>

#include "platform/vcl/Application.h"
#include "platform/vcl/ButtonWidget.h"
#include "platform/vcl/CaptionFit.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/QtGraphics.h"

namespace vcl {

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
    const int tall = std::max(metrics.height(), w->glyph.isNull() ? 0 : w->glyph.height()) + 1;
    // A 16-pixel glyph and a 40-pixel caption need 6 + 16 + 2 + 40 = 64 pixels; in a width of 50
    // that gives 65 / 50 = 1.3.
    return std::max(FactorFor(need, width_), FactorFor(tall, height_));
}

void TButton::Click() {
    if (ModalResult != mrNone)
        if (TForm* form = Form()) form->ModalResult = ModalResult;
    // Runs after the result is handed over, so a handler can still change the form's ModalResult.
    Dispatch(OnClick, this);
}

}  // namespace vcl
