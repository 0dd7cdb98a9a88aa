#pragma once
// The toolkit classes the program is written against, over Qt Widgets. They keep exactly the
// behaviour the program relies on: property rules, events, modal showing, the default error
// report. All of it is GUI-thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/win/Win.h"

class QWidget;
class QImage;
class QApplication;

namespace media {
class BmpBatch;
}

namespace vcl {

class TObject {
public:
    virtual ~TObject() = default;
};

// A procedure with the object it is called for (a code-and-owner pair).
struct TNotifyEvent {
    void (*Code)(void* data, TObject* sender) = nullptr;
    void* Data = nullptr;
    explicit operator bool() const { return Code != nullptr; }
    void operator()(TObject* sender) const {
        if (Code) Code(Data, sender);
    }
};
// Binds a member function `void T::M(TObject*)` to an object.
template <class T, void (T::*M)(TObject*)>
TNotifyEvent Method(T* self) {
    return {[](void* d, TObject* s) { (static_cast<T*>(d)->*M)(s); }, self};
}

// --- Errors --------------------------------------------------------------------------------
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};
class EConvertError : public Exception {
    using Exception::Exception;
};
class EFCreateError : public Exception {
    using Exception::Exception;
};
// Writing to a file failed after it was created (a full disk): "Stream write error".
class EWriteError : public Exception {
    using Exception::Exception;
};
// An operation the object's state does not allow, such as showing a visible form modally.
class EInvalidOperation : public Exception {
    using Exception::Exception;
};

// Signed 32-bit: leading blanks, a sign, decimal digits or "$"/"0x" hexadecimal. Anything
// else, the empty text included, raises EConvertError "'<text>' is not a valid integer value".
std::int32_t StrToInt(const std::string& text);
std::string IntToStr(std::int64_t value);

// --- Colours and fonts ---------------------------------------------------------------------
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

// --- Controls ------------------------------------------------------------------------------
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2 };
enum TAlign { alNone, alClient };
enum TBevelCut { bvNone, bvLowered, bvRaised };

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

class TWinControl : public TControl {
public:
    ~TWinControl() override;
    int TabOrder() const { return tabOrder_; }
    void SetTabOrder(int order);
    const std::vector<TControl*>& Controls() const { return children_; }
    TForm* Form();

protected:
    using TControl::TControl;
    // Width of the frame inside the bounds that aligned children keep clear of.
    virtual int ClientInset() const { return 0; }
    // Puts the aligned children into the client area again.
    void realign();
    int tabOrder_ = -1;
    std::vector<TControl*> children_;
    friend class TControl;
};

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

class TLabel : public TControl {
public:
    explicit TLabel(TWinControl* parent);
    void SetCaption(const std::string& caption) override;
    void SetAutoSize(bool on);
    void SetWordWrap(bool on);
    void SetTransparent(bool on);

protected:
    void fontChanged() override;
    void boundsSet() override;
    // A wrapping label's lines must fit the height it was given.
    double captionFactor(double factor) const override;

private:
    bool autoSize_ = true, wordWrap_ = false;
    int givenHeight_ = 0;  // as set, before auto size
    void adjustSize();
};

class TButton : public TWinControl {
public:
    explicit TButton(TWinControl* parent);
    void SetCaption(const std::string& caption) override;
    TModalResult ModalResult = mrNone;
    bool Cancel = false;  // the form's cancel button: Escape clicks it
    // As a click by the user: hands ModalResult to the form, then runs OnClick.
    void Click();

protected:
    double captionFactor(double factor) const override;
};

enum TBitBtnKind { bkCustom, bkCancel };
class TBitBtn : public TButton {
public:
    explicit TBitBtn(TWinControl* parent);
    void SetKind(TBitBtnKind kind);
    // A glyph image holding `numGlyphs` pictures side by side (enabled, disabled); the colour
    // of the bottom-left pixel is transparent.
    void SetGlyph(const QImage& glyph, int numGlyphs);
    void SetMargin(int margin);    // -1: none
    void SetSpacing(int spacing);  // -1: automatic
    void SetEnabled(bool enabled) override;
    TBitBtnKind Kind() const { return kind_; }
    // Where the glyph and the caption are drawn, in pixels of the button's widget.
    struct Layout {
        int glyphX, glyphY, textX, textY;
    };
    Layout GlyphLayout() const;

private:
    TBitBtnKind kind_ = bkCustom;
};

class TEdit : public TWinControl {
public:
    explicit TEdit(TWinControl* parent);
    std::string Text() const;
    void SetText(const std::string& text);
    void SetReadOnly(bool on);
    bool ReadOnly() const;
};

class TUpDown : public TWinControl {
public:
    explicit TUpDown(TWinControl* parent);
    void SetAssociate(TEdit* edit);
    void SetRange(int min, int max);
    void SetPosition(int position);
    int Position() const { return position_; }
    int Min() const { return min_; }
    int Max() const { return max_; }
    void SetIncrement(int step);
    void SetWrap(bool wrap);
    void StepUp();    // as a click on the up arrow
    void StepDown();  // as a click on the down arrow

private:
    void step(int delta);
    void updateAssociate();
    TEdit* associate_ = nullptr;
    int min_ = 0, max_ = 100, position_ = 0, increment_ = 1;
    bool wrap_ = false;
};

enum TTickMark { tmBottomRight, tmTopLeft, tmBoth };
class TTrackBar : public TWinControl {
public:
    explicit TTrackBar(TWinControl* parent);
    int Min() const { return min_; }
    int Max() const { return max_; }
    int Position() const { return position_; }
    // Ignored when below Min; moves Position into the new range.
    void SetMax(int max);
    // Ignored when above Max; moves Position into the new range.
    void SetMin(int min);
    // Clamped into [Min, Max]; OnChange fires when the value changes.
    void SetPosition(int position);
    void SetFrequency(int frequency);
    int Frequency() const;
    void SetTickMarks(TTickMark marks);
    void SetLineSize(int size);
    void SetPageSize(int size);
    // One user movement notification of the control (key, drag, click, end of a drag):
    // sets the position and fires OnChange, also when the value did not change.
    void UserMove(int position);
    TNotifyEvent OnChange;

private:
    int min_ = 0, max_ = 10, position_ = 0;
    int lineSize_ = 1, pageSize_ = 2;
    void sync();
    void change(int position);
    friend class TrackBarWidget;
};

class TCheckBox : public TWinControl {
public:
    explicit TCheckBox(TWinControl* parent);
    void SetCaption(const std::string& caption) override;
    bool Checked() const;
    void SetChecked(bool checked);  // runs no handler

protected:
    double captionFactor(double factor) const override;
};

// Radio buttons with the same parent are one group. OnClick runs only when the user checks
// an unchecked button; setting Checked from code runs nothing.
class TRadioButton : public TWinControl {
public:
    explicit TRadioButton(TWinControl* parent);
    void SetCaption(const std::string& caption) override;
    bool Checked() const;
    void SetChecked(bool checked);
    void UserClick();  // as a click by the user

protected:
    double captionFactor(double factor) const override;

private:
    void uncheckSiblings();
    bool settingChecked_ = false;  // the check changes from SetChecked, not from the user
    friend class RadioWidget;
};

class TImage : public TControl {
public:
    explicit TImage(TWinControl* parent);
    void SetAlign(TAlign align);
};

// --- Forms and the application -------------------------------------------------------------
struct TMessage {
    UINT Msg;
    WPARAM WParam;
    LPARAM LParam;
    LRESULT Result;
};

enum TBorderStyle { bsSizeable, bsSingle };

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
    // A layout is designed for a window font of text height 13. Once it is built, this scales
    // it as one piece by Scale: the client or outer size, every control's bounds and the
    // controls' own fonts; the place on the screen stays. Runs once; a font of text height 13
    // whose captions fit changes nothing.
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
    // The factor ScaleLayout scales by: the window font's text height over 13, or more where a
    // caption needs it (a font wider than its height suggests): every button, check box and
    // radio button then holds its caption, and every wrapping label its lines.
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

class TApplication : public TObject {
public:
    TApplication();
    ~TApplication() override;
    // Makes the Qt application object when there is none yet.
    void Initialize();
    // Makes a form; the first one made is the main form.
    template <class T>
    void CreateForm(T*& reference) {
        reference = new T();
        adopt(reference);
    }
    // Shows the main form and runs the loop until Terminate; then destroys the forms (and the
    // Qt application object if Initialize made it).
    void Run();
    // Posts a quit to the loop; a modal showing ends with mrCancel at the next event.
    void Terminate();
    std::string Title() const;
    TForm* MainForm() const { return mainForm_; }
    // The default error report: a box with the title, a stop icon and OK.
    void ShowException(const std::exception& error);
    // When set, errors from handlers go here instead of to ShowException.
    std::function<void(const std::exception&)> OnException;
    // Reports an error from a handler (OnException, or ShowException).
    void HandleException(const std::exception& error);
    bool Terminated() const { return terminated_; }
    // Destroys the forms, newest first.
    void DestroyForms();

private:
    void adopt(TForm* form);
    std::unique_ptr<QApplication> qtApp_;  // made by Initialize when there was none
    TForm* mainForm_ = nullptr;
    std::vector<std::unique_ptr<TForm>> forms_;
    bool terminated_ = false;
};
extern TApplication* Application;

// A Wayland compositor places a client's windows itself, but the windows have fixed places on
// the screen: when XWayland is there (DISPLAY) and the user has not chosen a platform
// (QT_QPA_PLATFORM), Qt is told to run on X11. Call before Qt starts.
void ChooseWindowSystem();

// Runs `handler` for an event; an error it raises is shown by the default error report and
// goes no further. Every event the toolkit dispatches passes through here.
void Dispatch(const TNotifyEvent& handler, TObject* sender);

// The message box: the application's title as caption, the text, OK; waits until closed.
void ShowMessage(const std::string& text);

// A device-dependent image, saved as a BMP file.
class TBitmap : public TObject {
public:
    TBitmap();
    ~TBitmap() override;
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetWidth(int width);
    void SetHeight(int height);
    HBITMAP Handle() const { return handle_; }
    // Takes ownership of the image.
    void SetHandle(HBITMAP handle);
    // Raises EFCreateError "Cannot create file <name>" when the file cannot be created.
    // With a batch, the file takes its name when the batch says (media::BmpBatch).
    void SaveToFile(const std::string& fileName, media::BmpBatch* batch = nullptr);

private:
    int width_ = 0, height_ = 0;
    HBITMAP handle_ = nullptr;
};

}  // namespace vcl
