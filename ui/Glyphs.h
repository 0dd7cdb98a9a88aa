#pragma once
// The video window's button glyphs: 32 x 16 pixels in the 16-colour palette, the enabled
// picture on the left, its disabled form (grey with a white shadow) on the right, on an olive
// background that the buttons draw transparent.

#include <QImage>

namespace glyphs {

enum class Glyph { Play, Stop, WalkingFigure, Document, Monitor, Camera };

// The glyph as a 4-bit palette image (stored as an 8-bit index with a 16-entry colour table).
QImage Make(Glyph glyph);

// The standard 16-colour palette, index 3 being the olive background.
const QList<QRgb>& Palette16();
constexpr int kBackground = 3;

}  // namespace glyphs
