#pragma once
// The application icon, "MAINICON": one 32 x 32 picture in the 16-colour palette.

#include <QImage>

QImage MainIconImage();
