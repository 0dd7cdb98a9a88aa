#pragma once
// A top-level window: its place on the screen, modal showing, window messages, layout scaling.

#include <memory>
#include <string>

#include "platform/vcl/Graphics.h"
#include "platform/vcl/Object.h"
#include "platform/vcl/WinControl.h"
#include "platform/win/Win.h"

namespace vcl {

struct TMessage {
    UINT Msg;
    WPARAM WParam;
    LPARAM LParam;
    LRESULT Result;
};

enum TBorderStyle { bsSizeable, bsSingle };

// The text height of the window font the layouts are designed for.
constexpr int kDesignedTextHeight = 13;

class TForm : public TWinControl {
public:
    TForm();
    ~TForm() override;
    // For a form, Width and Height are the client size and Left and Top the place of the
    // window's outer frame on the screen, in the screen's own pixels: neither the window font
    // nor Qt's scale factor (QT_SCALE_FACTOR, a high-density screen) ever moves that place.
    void SetClientSize(int width, int height);
    int ClientWidth() const { return width_; }
    int ClientHeight() const { return height_; }
    void SetOuterBounds(int left, int top, int width, int height);
    void SetScreenPos(int left, int top);
    // A layout is designed for a window font of text height kDesignedTextHeight. Once it is
    // built, this scales it as one piece by Scale: the client or outer size, every control's
    // bounds and the controls' own fonts; the place on the screen stays. Runs once; a font of
    // the designed text height whose captions fit changes nothing.
    void ScaleLayout();
    void SetBorderStyle(TBorderStyle style);
    void SetColor(TColor color);
    void SetCaption(const std::string& caption) override;
    void SetFont(const TFont& font) override;
    void Show();
    void Hide();
    // The close box, Alt+F4 or WM_CLOSE: runs OnClose, then ends a modal showing with mrCancel,
    // terminates the application for the main form, hides any other form.
    void Close();
    bool Modal() const;
    // Shows the form modally: other windows take no input until ModalResult is set. Escape
    // clicks the cancel button; the close box runs OnClose and ends it with mrCancel.
    int ShowModal();
    int ModalResult = mrNone;
    void SetModalResult(int result);
    TNotifyEvent OnShow;
    // A request to close the window (not a modal result set by a button).
    TNotifyEvent OnClose;
    // Window messages (sent or posted to the form's handle) go to the handler for their number.
    void SetMessageHandler(UINT msg, void (*code)(void* data, TMessage& message), void* data);
    // The factor ScaleLayout scales by: the window font's text height over the designed one, or
    // more where a caption needs it (a font wider than its height suggests): every button, check
    // box and radio button then holds its caption, and every wrapping label its lines.
    double Scale() const;
    // Makes the form transient for `owner`: the window system keeps it above the owner and
    // gives it no task bar entry of its own.
    void SetOwnerForm(TForm* owner);

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void applyGeometry() override;
    void scaleBy(double factor) override;

private:
    // Puts the window's frame at Left, Top in screen pixels.
    void placeOnScreen();
    // Keeps the outer size asked for by SetOuterBounds once the window system frames the window.
    void fitOuterBounds();
    struct Impl;
    std::unique_ptr<Impl> impl_;
    friend class FormWidget;
};

}  // namespace vcl
