#pragma once
// The base of every control: bounds, font, caption, visibility, window handle.

#include <string>

#include "platform/vcl/Graphics.h"
#include "platform/vcl/Object.h"
#include "platform/win/Win.h"

class QWidget;

namespace vcl {

enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2 };
enum TAlign { alNone, alClient };

class TWinControl;
class TForm;

// A control. Left/Top/Width/Height are pixels in the parent's client area, as set and as read
// back. A control belongs to its parent, which deletes it; it may also be deleted earlier, and
// then leaves its parent.
class TControl : public TObject {
public:
    virtual ~TControl();
    TWinControl* Parent() const { return parent_; }
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetBounds(int left, int top, int width, int height);
    bool Enabled() const;
    virtual void SetEnabled(bool enabled);
    bool Visible() const;
    void SetVisible(bool visible);
    std::string Caption() const { return caption_; }
    virtual void SetCaption(const std::string& caption);
    TFont Font() const { return font_; }
    // Gives the control a font of its own; controls without one follow their parent's.
    virtual void SetFont(const TFont& font);
    // Repaints at once, not merely marked for repainting.
    void Refresh();
    QWidget* Widget() const { return widget_; }
    // The window handle; the first request makes it.
    HWND Handle();
    TNotifyEvent OnClick;

protected:
    TControl(TWinControl* parent, QWidget* widget);
    // Messages sent or posted to the control's handle.
    virtual LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam);
    // Called after the font changed (own or inherited).
    virtual void fontChanged();
    // Called after SetBounds.
    virtual void boundsSet() {}
    void setAlign(TAlign align);
    void inheritFont(const TFont& font);
    // Multiplies the bounds, and an own font's height, by `factor` (the form's ScaleLayout).
    virtual void scaleBy(double factor);
    // The least factor the layout must be scaled by for the caption to fit the control, when
    // the layout is scaled by `factor` (an own font grows with it); 0 for a control whose
    // caption needs no room of its own.
    virtual double captionFactor(double factor) const;
    // The control's own font as the layout scaled by `factor` gives it.
    TFont fontAt(double factor) const;
    TWinControl* parent_ = nullptr;
    QWidget* widget_ = nullptr;
    std::string caption_;
    TFont font_;
    bool parentFont_ = true;
    TAlign align_ = alNone;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    // Puts the widget where the bounds say.
    virtual void applyGeometry();
    friend class TForm;
    friend class TWinControl;
};

}  // namespace vcl
