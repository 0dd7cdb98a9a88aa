#pragma once
// Colours and fonts as the program gives them.

#include <cstdint>
#include <string>

namespace vcl {

using TColor = std::uint32_t;  // 0x00BBGGRR, or a system colour
constexpr TColor clBlack = 0x000000;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clBtnFace = 0xFF00000F;
constexpr TColor clWindowText = 0xFF000008;
// The RGB value a colour stands for on this desktop.
std::uint32_t ColorToRGB(TColor color);

enum TFontStyle { fsNone = 0, fsBold = 1 };
struct TFont {
    std::string Name = "MS Sans Serif";
    int Height = -11;  // negative: character height in pixels
    TColor Color = clWindowText;
    int Style = fsNone;
};

}  // namespace vcl
