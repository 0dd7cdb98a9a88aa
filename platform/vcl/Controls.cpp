/*
 * Backs the form controls with Qt widgets: a control owns one widget and keeps its own copy of
 * bounds, font and caption. Bounds flow from those fields to the widget through applyGeometry,
 * which also realigns the children of a container, while fonts run down the tree through
 * inheritFont and fontChanged. User actions come back through Qt signals and event handlers, which
 * update the control and then run OnClick or OnChange. Code that checks a box or radio button
 * raises no OnClick, but code that changes a track bar's position does raise OnChange. Layout
 * scaling walks the same tree, and captionFactor tells how much scaling a caption needs.
 */
#include <QApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QSignalBlocker>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStyleOptionSlider>
#include <algorithm>
#include <cmath>

#include "platform/vcl/Widgets.h"

namespace vcl {

// --- Colours and fonts ---------------------------------------------------------------------

std::uint32_t ColorToRGB(TColor color) {
    // Only a top byte of 0xFF marks a system colour. Any other value is already a colour with red
    // in the lowest byte: 0x000080FF is red 255, green 128, blue 0.
    if ((color & 0xFF000000u) != 0xFF000000u) return color & 0x00FFFFFFu;
    // Falls back to a default palette so that a colour can be asked for before the application
    // object exists.
    const QPalette palette = QCoreApplication::instance() ? QApplication::palette() : QPalette();
    // System colour indexes: window, window text, button shadow, button text, button
    // highlight; anything else is the button face.
    QPalette::ColorRole role = QPalette::Button;
    // Only the low byte selects the role, and an index without a case keeps the button face set
    // above.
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
    // Red goes lowest, the order in which ToQColor unpacks it: 10, 20, 30 becomes 0x001E140A.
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
    // The sign of Height is dropped, so -11 and 11 both give 11 pixels. Zero becomes 1 because Qt
    // does not accept a pixel size below 1.
    f.setPixelSize(std::max(1, std::abs(font.Height)));
    f.setBold((font.Style & fsBold) != 0);
    return f;
}

// --- TControl ------------------------------------------------------------------------------

TControl::TControl(TWinControl* parent, QWidget* widget) : parent_(parent), widget_(widget) {
    // A control without a parent is a root: it stands in no children_ list, keeps the default
    // TFont and has a widget that is not shown here.
    if (parent_) {
        parent_->children_.push_back(this);
        widget_->setParent(parent_->widget_);
        font_ = parent_->font_;
        // Has to follow setParent, which hides the widget as part of moving it.
        widget_->setVisible(true);  // shown along with its parent
    }
    // Only the widget's font is set here. A virtual fontChanged call would not reach the derived
    // class during construction, so TLabel makes that call in its own constructor.
    widget_->setFont(ToQFont(font_));
}

TControl::~TControl() {
    if (parent_) {
        auto& siblings = parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    // ~TWinControl has already run for a container, so the child controls have deleted their
    // widgets. In the other order Qt would delete the child widgets along with this one, and the
    // child controls would delete them again.
    delete widget_;
}

int TControl::Left() const {
    return left_;
}
int TControl::Top() const {
    return top_;
}
int TControl::Width() const {
    return width_;
}
int TControl::Height() const {
    return height_;
}

// Negative sizes are stored as 0. The widget is placed before boundsSet runs, because an override
// may size the control again from the new width, as TLabel does.
void TControl::SetBounds(int left, int top, int width, int height) {
    left_ = left;
    top_ = top;
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    applyGeometry();
    boundsSet();
}

void TControl::applyGeometry() {
    widget_->setGeometry(left_, top_, width_, height_);
    // Children aligned to the client area depend on this control's size, so they are laid out
    // again on each change. Through realign this continues down nested containers.
    if (auto* container = dynamic_cast<TWinControl*>(this)) container->realign();
}

void TControl::scaleBy(double factor) {
    // Edges are scaled, not sizes, so neighbours that touched still touch.
    const auto px = [factor](int v) { return static_cast<int>(std::lround(v * factor)); };
    // With factor 1.5, a control at 5 with width 5 gets the edges 8 and 15, so its width is 7 and
    // a neighbour that began at 10 now begins at 15. Scaling the width itself would give 8 and
    // overlap the neighbour by a pixel.
    const int right = px(left_ + width_), bottom = px(top_ + height_);
    left_ = px(left_);
    top_ = px(top_);
    width_ = std::max(0, right - left_);
    height_ = std::max(0, bottom - top_);
    // An inherited font is not scaled here. It arrives from the ancestor that owns it, whose
    // SetFont hands it down, so no font is scaled twice.
    if (!parentFont_) {
        TFont own = font_;
        own.Height = static_cast<int>(std::lround(own.Height * factor));
        // Keeps the sign and at least one pixel: -1 scaled by 0.4 rounds to 0 and is put back to
        // -1.
        if (own.Height == 0) own.Height = font_.Height < 0 ? -1 : 1;
        SetFont(own);
    }
    applyGeometry();
    boundsSet();
    // A client-aligned child already got its bounds from the realign inside applyGeometry, and
    // scaling those would apply the factor twice.
    if (auto* container = dynamic_cast<TWinControl*>(this))
        for (TControl* child : container->children_)
            if (child->align_ == alNone) child->scaleBy(factor);
}

double TControl::captionFactor(double) const {
    return 0;
}

// Uses the same rounding and the same rule for zero as scaleBy, so captionFactor measures the font
// that scaling will really set. An inherited font is returned as it stands.
TFont TControl::fontAt(double factor) const {
    if (parentFont_) return font_;
    TFont own = font_;
    own.Height = static_cast<int>(std::lround(own.Height * factor));
    if (own.Height == 0) own.Height = font_.Height < 0 ? -1 : 1;
    return own;
}

// The added pixel makes up for what rounding both edges can lose. A need of 99 in a designed 80
// gives 100 / 80 = 1.25. A designed size of 0 or less makes no demand and gives 0.
double FactorFor(int need, int designed) {
    return designed > 0 ? (need + 1.0) / designed : 0;
}

// A check box or radio button: the indicator, the style's gap and margins, and the caption, in
// one line of the font.
namespace {
double IndicatorCaptionFactor(const TControl& c, QStyle::SubElement contents, const QFont& font,
                              int width, int height) {
    QWidget* w = c.Widget();
    QStyleOptionButton option;
    option.initFrom(w);
    // Has to come after initFrom, which fills in the metrics of the widget's present font instead
    // of the font being measured.
    option.fontMetrics = QFontMetrics(font);
    option.text = QString::fromStdString(c.Caption());
    // A trial width, independent of the control's own, so that the style's margins can be read off
    // even when the real control is too narrow.
    option.rect = QRect(0, 0, 1000, std::max(1, height));
    const QRect room = w->style()->subElementRect(contents, &option, w);
    // Adds the space left of the contents, the text, and the space right of them. With contents
    // from 20 to 999 in the trial rectangle and a text of 60, the need is 20 + 60 + 0 = 80.
    const int need = room.left() + option.fontMetrics.horizontalAdvance(option.text) +
                     (option.rect.right() - room.right());
    // The larger demand wins. Passing one less than the text height cancels the pixel FactorFor
    // adds, so a line of 13 in a height of 13 asks for exactly 1.
    return std::max(FactorFor(need, width), FactorFor(option.fontMetrics.height() - 1, height));
}
}  // namespace

// The new bounds come from the parent's realign. Going back to alNone restores nothing: the
// control keeps the bounds it was last given.
void TControl::setAlign(TAlign align) {
    align_ = align;
    if (parent_) parent_->realign();
}

bool TControl::Enabled() const {
    // This attribute records the control's own setting. QWidget::isEnabled would also turn false
    // when only a parent is disabled.
    return !widget_->testAttribute(Qt::WA_ForceDisabled);
}

void TControl::SetEnabled(bool enabled) {
    widget_->setEnabled(enabled);
}

bool TControl::Visible() const {
    // Asks for the control's own state: a child of a form that is not on screen yet still counts
    // as visible, which QWidget::isVisible would deny.
    return !widget_->isHidden();
}

void TControl::SetVisible(bool visible) {
    widget_->setVisible(visible);
}

// The base only stores the text and asks for a repaint, which is enough for a panel, whose
// paintEvent reads Caption. Controls whose Qt widget draws its own text override this to hand it
// over.
void TControl::SetCaption(const std::string& caption) {
    caption_ = caption;
    widget_->update();
}

void TControl::SetFont(const TFont& font) {
    parentFont_ = true;  // lets inheritFont through once
    inheritFont(font);
    parentFont_ = false;
}

void TControl::inheritFont(const TFont& font) {
    // A control with a font of its own stops the walk, so its children go on following it and not
    // the outer parent.
    if (!parentFont_) return;
    font_ = font;
    fontChanged();
    if (auto* container = dynamic_cast<TWinControl*>(this))
        for (TControl* child : container->children_) child->inheritFont(font);
}

void TControl::fontChanged() {
    widget_->setFont(ToQFont(font_));
    QPalette palette = widget_->palette();
    const QColor text = ToQColor(font_.Color);
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
        // Active and Inactive get the same colour, so the text does not change when the window
        // loses focus. Disabled keeps a fixed grey, so even a coloured font looks disabled.
        palette.setColor(QPalette::Active, role, text);
        palette.setColor(QPalette::Inactive, role, text);
        palette.setColor(QPalette::Disabled, role, DisabledTextColor());
    }
    widget_->setPalette(palette);
    widget_->update();
}

void TControl::Refresh() {
    widget_->repaint();
}

// The callback calls the virtual WndProc, so messages reach a derived class's override. It holds a
// bare pointer to the control and must not run after the control is deleted.
HWND TControl::Handle() {
    return win::RegisterWindow(widget_,
                               [this](UINT msg, WPARAM w, LPARAM l) { return WndProc(msg, w, l); });
}

LRESULT TControl::WndProc(UINT, WPARAM, LPARAM) {
    return 0;
}

// --- TWinControl ---------------------------------------------------------------------------

TWinControl::~TWinControl() {
    // Each child leaves children_ as it is deleted.
    while (!children_.empty()) delete children_.back();
}

// The search begins with the control itself, so a form returns itself. The result is null when the
// chain of parents ends without a form.
TForm* TWinControl::Form() {
    TControl* c = this;
    while (c && !dynamic_cast<TForm*>(c)) c = c->parent_;
    return static_cast<TForm*>(c);
}

void TWinControl::SetTabOrder(int order) {
    tabOrder_ = order;
    if (!parent_) return;
    std::vector<TWinControl*> chain;
    // The whole chain is built anew on each call. A sibling with a negative order is left out of
    // it.
    for (TControl* c : parent_->children_)
        if (auto* w = dynamic_cast<TWinControl*>(c); w && w->tabOrder_ >= 0) chain.push_back(w);
    // Stable, so siblings with equal orders stay in the order in which they were created.
    std::stable_sort(chain.begin(), chain.end(), [](const TWinControl* a, const TWinControl* b) {
        return a->tabOrder_ < b->tabOrder_;
    });
    // Qt links pairs, so the links must be made from front to back. Orders 2, 0, 1 on A, B, C give
    // B to C, then C to A.
    for (std::size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1]->widget_, chain[i]->widget_);
}

// Each client-aligned child gets the whole area inside the inset: with a width of 100 and an inset
// of 3 it sits at 3 and is 94 wide. An area too small for the inset gives size 0, not a negative
// one.
void TWinControl::realign() {
    const int inset = ClientInset();
    for (TControl* child : children_) {
        if (child->align_ != alClient) continue;
        child->left_ = inset;
        child->top_ = inset;
        child->width_ = std::max(0, width_ - 2 * inset);
        child->height_ = std::max(0, height_ - 2 * inset);
        child->applyGeometry();
    }
}

// --- TPanel --------------------------------------------------------------------------------

TPanel::TPanel(TWinControl* parent) : TWinControl(parent, new PanelWidget(this)) {}

void TPanel::SetColor(TColor color) {
    color_ = color;
    widget_->update();
}

void TPanel::SetBevelOuter(TBevelCut cut) {
    outer_ = cut;
    // A bevel counts in ClientInset, so adding or removing one moves the aligned children.
    realign();
    widget_->update();
}

void TPanel::SetBevelInner(TBevelCut cut) {
    inner_ = cut;
    realign();
    widget_->update();
}

void TPanel::SetBorderWidth(int width) {
    borderWidth_ = std::max(0, width);
    realign();
    widget_->update();
}

void TPanel::SetAlign(TAlign align) {
    setAlign(align);
}

// Each bevel that is present counts as one pixel: an outer bevel, a border of 2 and no inner bevel
// give 3. This must match how far paintEvent moves inward, or aligned children would cover the
// bevels or leave a gap.
int TPanel::ClientInset() const {
    return (outer_ != bvNone) + borderWidth_ + (inner_ != bvNone);
}

void PanelWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QRect r = rect();
    p.fillRect(r, ToQColor(panel_->color_));
    const QColor light = palette().color(QPalette::Light);
    const QColor shadow = palette().color(QPalette::Dark);
    // Draws one frame along the edge of r, then shrinks r by a pixel so that whatever follows
    // lands inside it. Raised means light at the top and left; any other cut but bvNone swaps the
    // two colours. bvNone leaves r as it is.
    const auto bevel = [&](TBevelCut cut) {
        if (cut == bvNone) return;
        p.setPen(cut == bvRaised ? light : shadow);
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(cut == bvRaised ? shadow : light);
        p.drawLine(r.topRight(), r.bottomRight());
        p.drawLine(r.bottomLeft(), r.bottomRight());
        r.adjust(1, 1, -1, -1);
    };
    bevel(panel_->outer_);
    // The border is only a gap: it keeps the panel colour filled in above.
    r.adjust(panel_->borderWidth_, panel_->borderWidth_, -panel_->borderWidth_,
             -panel_->borderWidth_);
    bevel(panel_->inner_);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(r, Qt::AlignCenter, QString::fromUtf8(panel_->Caption()));
}

// --- TLabel --------------------------------------------------------------------------------

namespace {
// An unchecked cast that relies on the TLabel constructor having made the widget a QLabel. The
// other helpers of this kind rest on their constructors in the same way.
QLabel* labelOf(QWidget* w) {
    return static_cast<QLabel*>(w);
}
}  // namespace

TLabel::TLabel(TWinControl* parent) : TControl(parent, new QLabel) {
    QLabel* label = labelOf(widget_);
    // A caption that looks like HTML is shown as typed.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setContentsMargins(0, 0, 0, 0);
    SetTransparent(false);
    // Repeated here because the base constructor set only the font: this adds the text colour and
    // the automatic size.
    fontChanged();
}

void TLabel::SetCaption(const std::string& caption) {
    caption_ = caption;
    labelOf(widget_)->setText(QString::fromUtf8(caption));
    adjustSize();
}

void TLabel::SetAutoSize(bool on) {
    autoSize_ = on;
    adjustSize();
}

void TLabel::SetWordWrap(bool on) {
    wordWrap_ = on;
    labelOf(widget_)->setWordWrap(on);
    adjustSize();
}

void TLabel::SetTransparent(bool on) {
    widget_->setAutoFillBackground(!on);
    QPalette palette = widget_->palette();
    // Used only while the background is filled: an opaque label shows the button face, whatever
    // colour its parent has.
    palette.setColor(QPalette::Window, ToQColor(clBtnFace));
    widget_->setPalette(palette);
    widget_->update();
}

void TLabel::boundsSet() {
    // Kept apart because adjustSize may overwrite height_ at once. captionFactor needs the height
    // the layout asked for, not the one the text took.
    givenHeight_ = height_;
    adjustSize();
}

double TLabel::captionFactor(double factor) const {
    // Only a wrapping label with automatic size makes a demand.
    if (!wordWrap_ || !autoSize_) return 0;
    // The label wraps within its width scaled by `factor`; its lines must fit its given height.
    const int width = static_cast<int>(std::lround(width_ * factor));
    // A separate label does the measuring, since the real one still has the present font and width
    // and must not change while factors are tried.
    QLabel probe;
    probe.setFont(ToQFont(fontAt(factor)));
    probe.setContentsMargins(0, 0, 0, 0);
    probe.setWordWrap(true);
    probe.setText(QString::fromUtf8(caption_));
    // Subtracting 1 cancels the spare pixel of FactorFor. Lines needing 39 in a given height of 26
    // ask for 39 / 26 = 1.5.
    return FactorFor(probe.heightForWidth(std::max(1, width)) - 1, givenHeight_);
}

void TLabel::fontChanged() {
    // The base goes first, so that the size is measured with the new font.
    TControl::fontChanged();
    adjustSize();
}

// Auto size follows the text: a wrapping label keeps its width and takes the height its lines need.
void TLabel::adjustSize() {
    if (!autoSize_) return;
    QLabel* label = labelOf(widget_);
    if (wordWrap_) {
        const int h = label->heightForWidth(std::max(1, width_));
        // Qt answers -1 when a widget has no height for a width; the old height then stays.
        if (h >= 0) height_ = h;
    } else {
        const QSize size = label->sizeHint();
        width_ = size.width();
        height_ = size.height();
    }
    // Not SetBounds: that would call boundsSet, which records the height as given and calls this
    // method again without end.
    applyGeometry();
}

// --- TEdit ---------------------------------------------------------------------------------

namespace {
QLineEdit* editOf(QWidget* w) {
    return static_cast<QLineEdit*>(w);
}
}  // namespace

namespace {
class EditWidget : public QLineEdit {
protected:
    void focusInEvent(QFocusEvent* event) override {
        // The base goes first because it is what selects the text when focus arrives by Tab; a
        // deselect before it would be undone.
        QLineEdit::focusInEvent(event);
        // Focus that lands here (by Tab, or passed on from a control just disabled) selects
        // nothing the user cannot change anyway.
        if (isReadOnly()) deselect();
    }
};
}  // namespace

TEdit::TEdit(TWinControl* parent) : TWinControl(parent, new EditWidget) {}

// The text lives only in the widget, so this also returns what the user has typed.
std::string TEdit::Text() const {
    return editOf(widget_)->text().toStdString();
}

void TEdit::SetText(const std::string& text) {
    editOf(widget_)->setText(QString::fromUtf8(text));
}

void TEdit::SetReadOnly(bool on) {
    editOf(widget_)->setReadOnly(on);
}

bool TEdit::ReadOnly() const {
    return editOf(widget_)->isReadOnly();
}

// --- TUpDown -------------------------------------------------------------------------------

UpDownWidget::UpDownWidget(TUpDown* upDown)
    : up(new QToolButton(this)), down(new QToolButton(this)) {
    up->setArrowType(Qt::UpArrow);
    down->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up, down}) {
        // A held arrow sends clicked repeatedly, and each one is a step. Without focus of their
        // own, the arrows leave it in the edit while they are clicked.
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
    }
    QObject::connect(up, &QToolButton::clicked, this,
                     [upDown] { Guard([upDown] { upDown->StepUp(); }); });
    QObject::connect(down, &QToolButton::clicked, this,
                     [upDown] { Guard([upDown] { upDown->StepDown(); }); });
}

void UpDownWidget::resizeEvent(QResizeEvent*) {
    // The lower arrow takes the odd pixel: a height of 21 splits into 10 and 11.
    const int half = height() / 2;
    up->setGeometry(0, 0, width(), half);
    down->setGeometry(0, half, width(), height() - half);
}

// The arrows take no focus (no tab stop), so the keyboard reaches the control through its edit:
// Up and Down there (held, they repeat) take the arrows' own path, one step each.
bool UpDownWidget::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !isEnabled())
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Shift and the keypad flag are not tested, so Shift+Up and the keypad arrows still step. With
    // Ctrl, Alt or Meta the key goes on to the edit.
    const auto held = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool plain = held == Qt::NoModifier;
    if (plain && key->key() == Qt::Key_Up) {
        // Going through the button makes a key press run the same handler as a mouse click.
        // Returning true keeps the key from the edit.
        up->click();
        return true;
    }
    if (plain && key->key() == Qt::Key_Down) {
        down->click();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

TUpDown::TUpDown(TWinControl* parent) : TWinControl(parent, new UpDownWidget(this)) {}

// Unlinks the old edit first, so its keys no longer step this control, then overwrites the new
// edit's text with the position. Null only unlinks. The edit is not owned and must stay alive
// while it is linked.
void TUpDown::SetAssociate(TEdit* edit) {
    if (associate_) associate_->Widget()->removeEventFilter(widget_);
    associate_ = edit;
    if (associate_) associate_->Widget()->installEventFilter(widget_);
    updateAssociate();
}

void TUpDown::SetRange(int min, int max) {
    min_ = min;
    max_ = max;
    // std::clamp requires min <= max, so a reversed range leaves the position alone. Callers may
    // therefore pass through one while setting up.
    if (min_ <= max_) position_ = std::clamp(position_, min_, max_);
    updateAssociate();
}

void TUpDown::SetPosition(int position) {
    position_ = min_ <= max_ ? std::clamp(position, min_, max_) : position;
    updateAssociate();
}

void TUpDown::SetIncrement(int step) {
    increment_ = step;
}

void TUpDown::SetWrap(bool wrap) {
    wrap_ = wrap;
}

void TUpDown::StepUp() {
    step(increment_);
}

void TUpDown::StepDown() {
    step(-increment_);
}

void TUpDown::step(int delta) {
    // Added in 64 bits, so a step near the limits of int cannot overflow before it is compared
    // with the range.
    const std::int64_t next = std::int64_t{position_} + delta;
    // Passing an end lands on an end, without carrying the rest over: in 0 to 10, a step of 3 from
    // 9 gives 0 with wrap and 10 without.
    if (next > max_)
        position_ = wrap_ ? min_ : max_;
    else if (next < min_)
        position_ = wrap_ ? max_ : min_;
    else
        position_ = static_cast<int>(next);
    updateAssociate();
}

void TUpDown::updateAssociate() {
    // Written even when the position did not change, so text typed into the edit is replaced by
    // the next step.
    if (associate_) associate_->SetText(IntToStr(position_));
}

// --- TTrackBar -----------------------------------------------------------------------------

namespace {

// A click on the channel beside the thumb pages toward the click (TrackBarWidget does it),
// instead of putting the thumb under the pointer as some desktop styles do.
class TrackBarStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_Slider_AbsoluteSetButtons) return Qt::NoButton;
        if (hint == SH_Slider_PageSetButtons) return Qt::NoButton;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

// A held press pages again after this delay, then at this interval (Qt's own slider timing).
constexpr int kPagingDelayMs = 500;
constexpr int kPagingIntervalMs = 50;

}  // namespace

TrackBarWidget::TrackBarWidget(TTrackBar* bar) : QSlider(Qt::Horizontal), bar_(bar) {
    auto* style = new TrackBarStyle;
    // QWidget::setStyle does not take ownership; as a child of the widget, the style is deleted
    // with it.
    style->setParent(this);
    setStyle(style);
    setTracking(true);
    setTickPosition(QSlider::TicksBothSides);
    setTickInterval(1);
    setSingleStep(1);
    setPageStep(2);
    setRange(0, 10);
    // Each user action (key, click on the groove, drag step) is one movement notification;
    // the slider position already holds the action's result when it is reported.
    connect(this, &QAbstractSlider::actionTriggered, this,
            [this](int) { bar_->UserMove(sliderPosition()); });
    // Letting go of the thumb ends the drag: one more notification, even without a change.
    connect(this, &QAbstractSlider::sliderReleased, this,
            [this] { bar_->UserMove(sliderPosition()); });
}

// Drawn as a track bar: a sunken channel that is never filled, the tick marks as set (every
// Frequency positions, and at the end), and a raised thumb; all of it grey when disabled. The
// style still decides where the thumb is, so clicks and drags meet what is drawn.
void TrackBarWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect thumb =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const bool on = isEnabled();
    // Taken from the Active group even when disabled, so the face keeps its colour and the outline
    // and dither show the state.
    const QColor face = palette().color(QPalette::Active, QPalette::Button);
    const QColor white(255, 255, 255), grey(128, 128, 128), darkGrey(64, 64, 64);
    const QColor black(0, 0, 0);

    // The channel runs through the thumb's middle over the thumb's travel.
    const int half = thumb.width() / 2;
    const int left = groove.left() + half, right = groove.right() - half;
    const int cy = thumb.center().y();
    // Reaches two pixels past the thumb's middle at both ends. A groove from 0 to 199 with a thumb
    // 10 wide gives left 5 and right 194, so the channel runs from 3 to 196.
    const QRect channel(left - 2, cy - 2, right - left + 5, 4);
    p.setPen(grey);
    p.drawLine(channel.topLeft(), channel.topRight());
    p.drawLine(channel.topLeft(), channel.bottomLeft());
    p.setPen(white);
    p.drawLine(channel.bottomLeft(), channel.bottomRight());
    p.drawLine(channel.topRight(), channel.bottomRight());
    p.setPen(on ? darkGrey : grey);
    p.drawLine(channel.left() + 1, channel.top() + 1, channel.right() - 1, channel.top() + 1);

    // Tick marks.
    const int span = groove.width() - thumb.width();
    const auto tickAt = [&](int value) {
        const int x = groove.left() + half +
                      QStyle::sliderPositionFromValue(minimum(), maximum(), value, span);
        // TicksBothSides has both bits set, so it passes both tests.
        if (tickPosition() & QSlider::TicksAbove)
            p.drawLine(x, thumb.top() - 4, x, thumb.top() - 2);
        if (tickPosition() & QSlider::TicksBelow)
            p.drawLine(x, thumb.bottom() + 2, x, thumb.bottom() + 4);
    };
    p.setPen(on ? black : grey);
    if (tickPosition() != QSlider::NoTicks) {
        const int step = std::max(1, tickInterval());
        // The wide counter keeps v += step from overflowing near the top of int. The end gets its
        // tick separately: 0 to 10 in steps of 4 marks 0, 4, 8 and then 10.
        for (long long v = minimum(); v < maximum(); v += step) tickAt(static_cast<int>(v));
        tickAt(maximum());
    }

    // The thumb: raised, face-coloured; disabled, a grey outline around a dithered face.
    const QRect t = thumb.adjusted(1, 0, -1, 0);
    p.fillRect(t, face);
    if (on) {
        p.setPen(white);
        p.drawLine(t.topLeft(), t.topRight());
        p.drawLine(t.topLeft(), t.bottomLeft());
        p.setPen(darkGrey);
        p.drawLine(t.bottomLeft(), t.bottomRight());
        p.drawLine(t.topRight(), t.bottomRight());
        p.setPen(grey);
        p.drawLine(t.left() + 1, t.bottom() - 1, t.right() - 1, t.bottom() - 1);
        p.drawLine(t.right() - 1, t.top() + 1, t.right() - 1, t.bottom() - 1);
    } else {
        p.fillRect(t.adjusted(1, 1, -1, -1), QBrush(white, Qt::Dense4Pattern));
        p.setPen(grey);
        // A one-pixel pen draws a rectangle one pixel wider and taller than its size, so the size
        // is reduced to stay on the thumb.
        p.drawRect(t.adjusted(0, 0, -1, -1));
    }
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(1, 1, -1, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
}

// The keys as the platform's track bar takes them: Right and Down a line up (to the right),
// Left and Up a line down; PageDown a page up, PageUp a page down; Home and End the ends. Each
// press is one movement notification, as a click or a drag step is.
void TrackBarWidget::keyPressEvent(QKeyEvent* event) {
    SliderAction action = SliderNoAction;
    switch (event->key()) {
        case Qt::Key_Right:
        case Qt::Key_Down:
            action = SliderSingleStepAdd;
            break;
        case Qt::Key_Left:
        case Qt::Key_Up:
            action = SliderSingleStepSub;
            break;
        case Qt::Key_PageDown:
            action = SliderPageStepAdd;
            break;
        case Qt::Key_PageUp:
            action = SliderPageStepSub;
            break;
        case Qt::Key_Home:
            action = SliderToMinimum;
            break;
        case Qt::Key_End:
            action = SliderToMaximum;
            break;
        default:
            QSlider::keyPressEvent(event);
            return;
    }
    // Sends actionTriggered, which reaches UserMove. That happens even when the thumb is already
    // at the end, so such a press is reported too.
    triggerAction(action);
    event->accept();
}

// Asked from the style afresh on each call, so paging sees where the last step left the thumb.
QRect TrackBarWidget::thumb() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
}

// Qt's own paging goes on sending actions once the thumb has reached the pointer, and jumps
// the last pages; the platform's track bar moves one page a step and says nothing while the
// thumb covers the pointer: one notification for every change of position.
void TrackBarWidget::mousePressEvent(QMouseEvent* event) {
    const int x = event->position().toPoint().x();
    const QRect t = thumb();
    // Only x is compared, so a press straight above or below the thumb counts as being on it. That
    // press, or one with another button, is left to QSlider.
    if (event->button() != Qt::LeftButton || (x >= t.left() && x <= t.right())) {
        QSlider::mousePressEvent(event);
        return;
    }
    event->accept();
    pointerX_ = x;
    direction_ = x > t.right() ? 1 : -1;
    // The running timer also marks a paging press for the move and release handlers. It starts
    // before the first page so that pageTowardPointer can stop it.
    paging_.start(kPagingDelayMs, this);
    pageTowardPointer();
}

void TrackBarWidget::mouseMoveEvent(QMouseEvent* event) {
    if (!paging_.isActive()) {
        QSlider::mouseMoveEvent(event);
        return;
    }
    // Only notes the pointer; the next timer tick acts on it. The direction stays as the press set
    // it, so the thumb never pages back.
    pointerX_ = event->position().toPoint().x();
    event->accept();
}

void TrackBarWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (!paging_.isActive()) {
        QSlider::mouseReleaseEvent(event);
        return;
    }
    paging_.stop();
    event->accept();
}

void TrackBarWidget::timerEvent(QTimerEvent* event) {
    if (event->timerId() != paging_.timerId()) {
        QSlider::timerEvent(event);
        return;
    }
    // Restarting replaces the long first delay with the short interval.
    paging_.start(kPagingIntervalMs, this);
    pageTowardPointer();
}

void TrackBarWidget::pageTowardPointer() {
    // An OnChange handler may disable or hide the bar during a held press, which ends the paging.
    if (!isEnabled() || !isVisible()) {
        paging_.stop();
        return;
    }
    const QRect t = thumb();
    // The timer keeps running when the thumb has reached the pointer, so paging goes on if the
    // pointer moves further the same way.
    if (direction_ > 0 ? pointerX_ <= t.right() : pointerX_ >= t.left()) return;
    const int from = bar_->Position();
    // A last page may be short: from 9 with a page of 2 and a maximum of 10 it goes to 10. From 10
    // nothing changes, and nothing is reported.
    const int to = std::clamp(from + direction_ * pageStep(), bar_->Min(), bar_->Max());
    if (to != from) bar_->UserMove(to);
}

namespace {
TrackBarWidget* sliderOf(QWidget* w) {
    return static_cast<TrackBarWidget*>(w);
}
}  // namespace

TTrackBar::TTrackBar(TWinControl* parent) : TWinControl(parent, new TrackBarWidget(this)) {
    sync();
}

// Copies the control's range and position, which are the ones that count, to the slider. The range
// goes first because setValue clamps to it. Signals are blocked so the copy causes no notification
// of its own.
void TTrackBar::sync() {
    QSignalBlocker block(widget_);
    sliderOf(widget_)->setRange(min_, max_);
    sliderOf(widget_)->setValue(position_);
}

void TTrackBar::change(int position) {
    if (position == position_) {
        // Still needed without a move, because SetMin or SetMax may have changed the range.
        // OnChange stays silent.
        sync();
        return;
    }
    position_ = position;
    sync();
    OnChange(this);
}

// A maximum below the minimum is ignored. Lowering it past the position pulls the position along
// and reports that: at 8, SetMax(5) gives 5 and one OnChange.
void TTrackBar::SetMax(int max) {
    if (max < min_) return;
    max_ = max;
    change(std::min(position_, max_));
}

void TTrackBar::SetMin(int min) {
    // The order of calls matters: to go from 0 to 10 to 20 to 30, SetMax must come first, since a
    // minimum of 20 is refused while the maximum is 10.
    if (min > max_) return;
    min_ = min;
    change(std::max(position_, min_));
}

void TTrackBar::SetPosition(int position) {
    change(std::clamp(position, min_, max_));
}

// Unlike change, this notifies even when the position stays the same, since each user action
// counts. The state is updated first, so the handler reads the new position.
void TTrackBar::UserMove(int position) {
    position_ = std::clamp(position, min_, max_);
    sync();
    Dispatch(OnChange, this);
}

void TTrackBar::SetFrequency(int frequency) {
    sliderOf(widget_)->setTickInterval(std::max(1, frequency));
}

int TTrackBar::Frequency() const {
    return sliderOf(widget_)->tickInterval();
}

void TTrackBar::SetTickMarks(TTickMark marks) {
    sliderOf(widget_)->setTickPosition(marks == tmBoth      ? QSlider::TicksBothSides
                                       : marks == tmTopLeft ? QSlider::TicksAbove
                                                            : QSlider::TicksBelow);
}

void TTrackBar::SetLineSize(int size) {
    lineSize_ = size;
    sliderOf(widget_)->setSingleStep(size);
}

void TTrackBar::SetPageSize(int size) {
    pageSize_ = size;
    sliderOf(widget_)->setPageStep(size);
}

// --- TCheckBox -----------------------------------------------------------------------------

namespace {
QCheckBox* checkOf(QWidget* w) {
    return static_cast<QCheckBox*>(w);
}
}  // namespace

TCheckBox::TCheckBox(TWinControl* parent) : TWinControl(parent, new QCheckBox) {
    // Qt sends clicked for a click but not for setChecked, and the box has already changed by
    // then, so the handler reads the new state.
    QObject::connect(checkOf(widget_), &QCheckBox::clicked, widget_,
                     [this] { Dispatch(OnClick, this); });
}

double TCheckBox::captionFactor(double factor) const {
    return IndicatorCaptionFactor(*this, QStyle::SE_CheckBoxContents, ToQFont(fontAt(factor)),
                                  width_, height_);
}

void TCheckBox::SetCaption(const std::string& caption) {
    caption_ = caption;
    checkOf(widget_)->setText(QString::fromUtf8(caption));
}

bool TCheckBox::Checked() const {
    return checkOf(widget_)->isChecked();
}

void TCheckBox::SetChecked(bool checked) {
    QSignalBlocker block(widget_);
    checkOf(widget_)->setChecked(checked);
}

// --- TRadioButton --------------------------------------------------------------------------

RadioWidget::RadioWidget(TRadioButton* button) : button_(button) {
    // The group (the siblings) is kept here, not by Qt: Qt's exclusive groups keep Tab away
    // from an unchecked button and do not let code clear the checked one.
    setAutoExclusive(false);
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        if (!on) return;
        // The siblings are cleared before OnClick runs, so the handler finds only this button
        // checked. Being unchecked returns above and reports nothing.
        button_->uncheckSiblings();
        if (!button_->settingChecked_) Dispatch(button_->OnClick, button_);
    });
}

void RadioWidget::nextCheckState() {
    // A click checks; only checking a sibling unchecks.
    if (!isChecked()) setChecked(true);
}

namespace {
RadioWidget* radioOf(QWidget* w) {
    return static_cast<RadioWidget*>(w);
}
}  // namespace

TRadioButton::TRadioButton(TWinControl* parent) : TWinControl(parent, new RadioWidget(this)) {}

double TRadioButton::captionFactor(double factor) const {
    return IndicatorCaptionFactor(*this, QStyle::SE_RadioButtonContents, ToQFont(fontAt(factor)),
                                  width_, height_);
}

void TRadioButton::SetCaption(const std::string& caption) {
    caption_ = caption;
    radioOf(widget_)->setText(QString::fromUtf8(caption));
}

bool TRadioButton::Checked() const {
    return radioOf(widget_)->isChecked();
}

void TRadioButton::SetChecked(bool checked) {
    // A flag and not a signal blocker: the toggled handler must still run to uncheck the siblings,
    // and only OnClick is held back. Passing false can leave the group with no button checked.
    settingChecked_ = true;
    radioOf(widget_)->setChecked(checked);
    settingChecked_ = false;
}

void TRadioButton::uncheckSiblings() {
    if (!parent_) return;
    // The group is the radio buttons directly under the same parent, so independent groups need a
    // parent each.
    for (TControl* c : parent_->Controls())
        if (auto* other = dynamic_cast<TRadioButton*>(c); other && other != this) {
            QSignalBlocker block(other->widget_);
            radioOf(other->widget_)->setChecked(false);
        }
}

void TRadioButton::UserClick() {
    // Takes the path of a real click through nextCheckState, so it unchecks the siblings and
    // raises OnClick. A disabled button ignores it.
    radioOf(widget_)->click();
}

// --- TImage --------------------------------------------------------------------------------

TImage::TImage(TWinControl* parent) : TControl(parent, new QWidget) {
    // Mouse events pass through to the widget beneath, so an image laid over its parent does not
    // swallow clicks.
    widget_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TImage::SetAlign(TAlign align) {
    setAlign(align);
}

}  // namespace vcl
