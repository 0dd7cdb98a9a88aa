#pragma once
// A panel: a face colour, bevels and a border that aligned children keep clear of.

#include "platform/vcl/Graphics.h"
#include "platform/vcl/WinControl.h"

namespace vcl {

enum TBevelCut { bvNone, bvLowered, bvRaised };

class TPanel : public TWinControl {
public:
    explicit TPanel(TWinControl* parent);
    void SetColor(TColor color);
    TColor Color() const { return color_; }
    void SetBevelOuter(TBevelCut cut);
    void SetBevelInner(TBevelCut cut);
    void SetBorderWidth(int width);
    void SetAlign(TAlign align);

protected:
    int ClientInset() const override;

private:
    TColor color_ = clBtnFace;
    TBevelCut outer_ = bvRaised, inner_ = bvNone;
    int borderWidth_ = 0;
    friend class PanelWidget;
};

}  // namespace vcl
