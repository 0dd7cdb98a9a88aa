#include "platform/vcl/Graphics.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QStringList>
#include <algorithm>
#include <cstdlib>

#include "platform/vcl/QtGraphics.h"

namespace vcl {

std::uint32_t ColorToRGB(TColor color) {
    if ((color & 0xFF000000u) != 0xFF000000u) return color & 0x00FFFFFFu;
    const QPalette palette = QCoreApplication::instance() ? QApplication::palette() : QPalette();
    // System colour indexes: window, window text, button shadow, button text, button
    // highlight; anything else is the button face.
    QPalette::ColorRole role = QPalette::Button;
    switch (color & 0xFF) {
        case 0x05:
            role = QPalette::Base;
            break;
        case 0x08:
            role = QPalette::WindowText;
            break;
        case 0x10:
            role = QPalette::Dark;
            break;
        case 0x12:
            role = QPalette::ButtonText;
            break;
        case 0x14:
            role = QPalette::Light;
            break;
    }
    const QColor c = palette.color(role);
    return static_cast<std::uint32_t>(c.red()) | static_cast<std::uint32_t>(c.green()) << 8 |
           static_cast<std::uint32_t>(c.blue()) << 16;
}

QColor ToQColor(TColor color) {
    const std::uint32_t rgb = ColorToRGB(color);
    return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

QColor DisabledTextColor() {
    // The classic grey text: over the button face it keeps a contrast above 3 : 1.
    return QColor(128, 128, 128);
}

QFont ToQFont(const TFont& font) {
    QFont f;
    const QString name = QString::fromStdString(font.Name);
    // The bitmap face of the design is not on Linux. DejaVu Sans Condensed comes nearest: the
    // same text height (13 at 11 pixels) and nearly the same widths; the others keep the height.
    const QStringList standIns{QStringLiteral("DejaVu Sans Condensed"),
                               QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                               QStringLiteral("Sans Serif")};
    if (name.compare(QLatin1String("MS Sans Serif"), Qt::CaseInsensitive) == 0 || name.isEmpty())
        f.setFamilies(standIns);
    else
        f.setFamilies(QStringList{name} + standIns);
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(std::max(1, std::abs(font.Height)));
    f.setBold((font.Style & fsBold) != 0);
    return f;
}

}  // namespace vcl
