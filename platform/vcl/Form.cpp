#include "platform/vcl/Form.h"

#include <QApplication>
#include <QFontMetrics>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "platform/vcl/Application.h"
#include "platform/vcl/Exceptions.h"
#include "platform/vcl/FormWidget.h"
#include "platform/vcl/Guard.h"
#include "platform/vcl/QtGraphics.h"
#include "platform/vcl/Screen.h"

namespace vcl {

struct TForm::Impl {
    struct Handler {
        void (*code)(void*, TMessage&);
        void* data;
    };
    std::map<UINT, Handler> handlers;
    bool modal = false;
    TBorderStyle border = bsSizeable;
    QSize outer{-1, -1};     // asked for by SetOuterBounds
    QSize frameUsed;         // the frame the client size was last worked out with
    bool scaled = false;     // ScaleLayout has run
    double factor = 1.0;     // what it scaled by
    TForm* owner = nullptr;  // the form this one is transient for
};

TForm::TForm() : TWinControl(nullptr, new FormWidget(this)), impl_(std::make_unique<Impl>()) {
    fontChanged();
    SetColor(clBtnFace);
}

TForm::~TForm() = default;

namespace {

// Each control once, the controls inside others included.
void ForEachControl(const TWinControl& parent, const std::function<void(const TControl&)>& visit) {
    for (const TControl* child : parent.Controls()) {
        visit(*child);
        if (const auto* inner = dynamic_cast<const TWinControl*>(child))
            ForEachControl(*inner, visit);
    }
}

}  // namespace

double TForm::Scale() const {
    if (impl_->scaled) return impl_->factor;
    const int height = QFontMetrics(ToQFont(font_)).height();
    double factor = height > 0 ? static_cast<double>(height) / kDesignedTextHeight : 1.0;
    // A font may be wider than its height suggests: the factor grows until every caption fits,
    // by a hundredth at a time, as a wrapping label needs less the wider it grows. The bound
    // keeps a caption that no factor fits (one in a font of its own) from growing the window
    // without end.
    const double most = factor * 2;
    while (factor < most) {
        double need = factor;
        ForEachControl(*this,
                       [&](const TControl& c) { need = std::max(need, c.captionFactor(factor)); });
        if (need <= factor) break;
        factor = std::min({need, factor + 0.01, most});
    }
    return factor;
}

void TForm::SetFont(const TFont& font) {
    // The layout is scaled to the font once, by ScaleLayout, not on every change.
    TControl::SetFont(font);
}

void TForm::ScaleLayout() {
    if (impl_->scaled) return;
    impl_->factor = Scale();
    impl_->scaled = true;
    const double factor = impl_->factor;
    if (factor == 1.0) return;
    scaleBy(factor);
}

void TForm::scaleBy(double factor) {
    const auto px = [factor](int v) { return static_cast<int>(std::lround(v * factor)); };
    if (impl_->outer.width() >= 0) {
        impl_->outer = QSize(px(impl_->outer.width()), px(impl_->outer.height()));
        impl_->frameUsed = QSize(-1, -1);
    } else {
        width_ = px(width_);
        height_ = px(height_);
    }
    for (TControl* child : children_)
        if (child->align_ == alNone) child->scaleBy(factor);
    applyGeometry();
    fitOuterBounds();
}

void TForm::applyGeometry() {
    const QSize size(width_, height_);
    if (impl_ && impl_->border == bsSingle) {
        widget_->setFixedSize(size);
    } else {
        widget_->setMinimumSize(0, 0);
        widget_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        widget_->resize(size);
    }
    placeOnScreen();
    realign();
}

void TForm::placeOnScreen() {
    // Qt places windows in its own scaled pixels; the form's place is in the screen's.
    QWindow* window = widget_->windowHandle();
    QScreen* screen = QGuiApplication::primaryScreen();
    const qreal ratio = window   ? window->devicePixelRatio()
                        : screen ? screen->devicePixelRatio()
                                 : 1.0;
    widget_->move(static_cast<int>(std::lround(left_ / ratio)),
                  static_cast<int>(std::lround(top_ / ratio)));
    // A factor that does not divide the place leaves Qt a pixel off: the window system is told
    // the exact place itself.
    if (ratio != 1.0 && widget_->testAttribute(Qt::WA_WState_Created))
        PlaceNative(widget_, QPoint(left_, top_));
}

void TForm::SetClientSize(int width, int height) {
    impl_->outer = QSize(-1, -1);
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    applyGeometry();
}

void TForm::SetOuterBounds(int left, int top, int width, int height) {
    left_ = left;
    top_ = top;
    impl_->outer = QSize(width, height);
    impl_->frameUsed = QSize(-1, -1);
    fitOuterBounds();
}

// The frame's size is known only once the window system has framed the window (none
// without a window manager), so the client size is worked out again when it changes.
void TForm::fitOuterBounds() {
    if (!impl_ || impl_->outer.width() < 0) return;
    // From the window system's own margins: the frame geometry worked out through Qt's scale
    // can come out a pixel different on every move, and each change would move the window.
    QSize frame(0, 0);
    if (const QWindow* window = widget_->windowHandle()) {
        const QMargins margins = window->frameMargins();
        frame = QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
    }
    if (frame == impl_->frameUsed) return;
    impl_->frameUsed = frame;
    width_ = std::max(0, impl_->outer.width() - frame.width());
    height_ = std::max(0, impl_->outer.height() - frame.height());
    applyGeometry();
}

void TForm::SetScreenPos(int left, int top) {
    left_ = left;
    top_ = top;
    applyGeometry();
}

void TForm::SetOwnerForm(TForm* owner) {
    // Window systems keep an owned window above its owner (WM_TRANSIENT_FOR on X11) only for
    // dialog-type windows; the title bar keeps its menu, minimise and close buttons.
    if (owner) {
        widget_->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
        widget_->winId();
        owner->widget_->winId();
    }
    impl_->owner = owner;
    if (QWindow* window = widget_->windowHandle())
        window->setTransientParent(owner ? owner->widget_->windowHandle() : nullptr);
}

void TForm::SetBorderStyle(TBorderStyle style) {
    impl_->border = style;
    applyGeometry();
}

void TForm::SetColor(TColor color) {
    QPalette palette = widget_->palette();
    palette.setColor(QPalette::Window, ToQColor(color));
    widget_->setPalette(palette);
    widget_->setAutoFillBackground(true);
}

void TForm::SetCaption(const std::string& caption) {
    caption_ = caption;
    widget_->setWindowTitle(QString::fromUtf8(caption));
}

void TForm::Show() {
    // OnShow belongs to a showing, not to a form that is already on screen.
    if (!widget_->isVisible()) Dispatch(OnShow, this);
    // Qt may have let go of the owner while the window was hidden.
    if (QWindow* window = widget_->windowHandle(); window && impl_->owner)
        window->setTransientParent(impl_->owner->widget_->windowHandle());
    widget_->show();
    placeOnScreen();  // showing may have put Qt's rounded place back
    widget_->raise();
    widget_->activateWindow();
}

void TForm::Hide() {
    widget_->hide();
}

bool TForm::Modal() const {
    return impl_->modal;
}

void TForm::SetModalResult(int result) {
    ModalResult = result;
}

int TForm::ShowModal() {
    if (impl_->modal || widget_->isVisible())
        throw EInvalidOperation("Cannot make a visible window modal");
    ModalResult = mrNone;
    impl_->modal = true;
    widget_->setWindowModality(Qt::ApplicationModal);
    Show();
    // Each pass handles what has arrived, so a handler that sets ModalResult ends the loop
    // when it returns; a termination ends it at the next event without running a handler.
    while (ModalResult == mrNone) {
        if (Application && Application->Terminated()) {
            ModalResult = mrCancel;
            break;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    widget_->hide();
    widget_->setWindowModality(Qt::NonModal);
    impl_->modal = false;
    return ModalResult;
}

void TForm::Close() {
    Dispatch(OnClose, this);
    if (impl_->modal)
        ModalResult = mrCancel;
    else if (Application && Application->MainForm() == this)
        Application->Terminate();
    else
        Hide();
}

void TForm::SetMessageHandler(UINT msg, void (*code)(void* data, TMessage& message), void* data) {
    if (code)
        impl_->handlers[msg] = {code, data};
    else
        impl_->handlers.erase(msg);
}

LRESULT TForm::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CLOSE) {
        Close();
        return 0;
    }
    const auto it = impl_->handlers.find(msg);
    if (it == impl_->handlers.end()) return 0;
    TMessage message{msg, wParam, lParam, 0};
    const Impl::Handler handler = it->second;
    Guard([&] { handler.code(handler.data, message); });
    return message.Result;
}

}  // namespace vcl
