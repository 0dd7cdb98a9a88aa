#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>
#include <QSlider>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolButton>
#include <QWidget>
#include <cmath>
#include <vector>

#include "platform/vcl/ButtonWidget.h"
#include "platform/vcl/Vcl.h"

using namespace vcl;

namespace {

// Counts a control's events and can run an extra action inside the handler.
struct Recorder {
    // The position read from the bar at each event, so the list shows the order and number of
    // notifications as well as the values.
    std::vector<int> positions;
    // Has to be set before Change can run, as Change reads through it; Click does without it.
    TTrackBar* bar = nullptr;
    int clicks = 0;
    void Change(TObject*) { positions.push_back(bar->Position()); }
    void Click(TObject*) { ++clicks; }
};

class TrackBarTest : public ::testing::Test {
protected:
    // Declared before the bar, whose initialiser takes its address; members are initialised in the
    // order of declaration.
    TForm form;
    TTrackBar* bar = new TTrackBar(&form);
    Recorder rec;
    void SetUp() override {
        bar->SetBounds(0, 0, 300, 30);
        rec.bar = bar;
        bar->OnChange = Method<Recorder, &Recorder::Change>(&rec);
    }
    // An unchecked cast: it relies on the track bar's widget being a QSlider. Going through it
    // imitates the user, while calls on the bar imitate the program.
    QSlider* slider() { return static_cast<QSlider*>(bar->Widget()); }
};

TEST_F(TrackBarTest, PositionIsClampedAndIgnoredRangeChangesLeaveEverything) {
    bar->SetMax(300);
    bar->SetPosition(400);
    EXPECT_EQ(bar->Position(), 300);
    bar->SetPosition(-5);
    EXPECT_EQ(bar->Position(), 0);
    bar->SetMin(10);
    EXPECT_EQ(bar->Position(), 10);
    bar->SetMax(5);  // below Min: ignored
    EXPECT_EQ(bar->Max(), 300);
    bar->SetMin(301);  // above Max: ignored
    EXPECT_EQ(bar->Min(), 10);
    // Only real moves are listed: 400 clamped to 300, -5 clamped to 0, then 0 pushed up to 10 by
    // the new Min. Setting Max to 300 moved nothing, and the two ignored range changes fired
    // nothing.
    EXPECT_EQ(rec.positions, (std::vector<int>{300, 0, 10}));
    EXPECT_EQ(slider()->minimum(), 10);
    EXPECT_EQ(slider()->maximum(), 300);
    EXPECT_EQ(slider()->value(), 10);
}

// The position stays at 0 through all three calls, so no notification is due, even though each
// setter was called.
TEST_F(TrackBarTest, SettingTheSameValueFiresNothing) {
    bar->SetPosition(0);
    bar->SetMax(10);
    bar->SetMin(0);
    EXPECT_TRUE(rec.positions.empty());
}

// From 250, Max 99 pulls the position to 99 and Max 49 to 49, and SetPosition(0) ends at 0: three
// events. With 149 as the last Max the range grows again, 99 still fits, and only 99 and 0 are
// reported.
TEST_F(TrackBarTest, ShrinkingTheRangeFiresOnceForEveryMove) {
    struct Sequence {
        int lastMax;
        std::vector<int> expected;
    };
    for (const Sequence& s : {Sequence{49, {99, 49, 0}}, Sequence{149, {99, 0}}}) {
        bar->SetMin(0);
        bar->SetMax(300);
        bar->SetPosition(250);
        // Going to 250 fired events of its own; they are dropped so that only the shrinking is
        // compared.
        rec.positions.clear();
        bar->SetMax(99);
        bar->SetMin(0);
        bar->SetMax(s.lastMax);
        bar->SetPosition(0);
        EXPECT_EQ(rec.positions, s.expected) << "last Max " << s.lastMax;
    }
}

TEST_F(TrackBarTest, EveryUserNotificationFiresIncludingTheEndOfADragWithoutChange) {
    bar->SetMax(100);
    form.Show();
    slider()->setFocus();
    QTest::keyClick(slider(), Qt::Key_Right);
    QTest::keyClick(slider(), Qt::Key_PageDown);
    // The line and page sizes are left at their defaults here, and the result shows them to be 1
    // and 2: 0 to 1, then 1 to 3.
    EXPECT_EQ(rec.positions, (std::vector<int>{1, 3}));

    rec.positions.clear();
    // Holding the slider down makes the following moves count as a drag. Each move notifies, and
    // so does letting go, which is why 21 appears twice.
    slider()->setSliderDown(true);
    slider()->setSliderPosition(20);
    slider()->setSliderPosition(21);
    slider()->setSliderDown(false);  // let go where the last move left it
    EXPECT_EQ(rec.positions, (std::vector<int>{20, 21, 21}));
    EXPECT_EQ(bar->Position(), 21);
}

// The platform's keys: Right and Down a line up (to the right), Left and Up a line down,
// PageDown a page up and PageUp a page down, Home and End the ends; one notification each.
TEST_F(TrackBarTest, KeysMoveAsThePlatformsTrackBarDoes) {
    bar->SetMax(100);
    bar->SetLineSize(1);
    bar->SetPageSize(10);
    bar->SetPosition(50);
    form.Show();
    slider()->setFocus();
    // Setting the position to 50 has already notified; without the clear, that event would head
    // the list.
    rec.positions.clear();
    for (Qt::Key key : {Qt::Key_Right, Qt::Key_Down, Qt::Key_Left, Qt::Key_Up, Qt::Key_Up,
                        Qt::Key_PageDown, Qt::Key_PageUp, Qt::Key_PageUp, Qt::Key_End,
                        Qt::Key_PageDown, Qt::Key_Home, Qt::Key_PageUp})
        QTest::keyClick(slider(), key);
    // A key at an end of the range still notifies: PageDown after End repeats 100, and PageUp
    // after Home repeats 0. QSlider on its own moves the other way for Up, Down, PageUp and
    // PageDown, so these values also guard the reversed keys.
    EXPECT_EQ(rec.positions, (std::vector<int>{51, 52, 51, 50, 49, 59, 49, 39, 100, 100, 0, 0}));
    EXPECT_EQ(slider()->value(), 0);
}

// A click on the channel beside the thumb pages toward the click, as the platform's track bar
// does, also where the desktop's style would put the thumb under the pointer (some do).
TEST(TrackBar, AClickBesideTheThumbPagesTowardItWhateverTheDesktopsStyle) {
    // Stands in for a desktop style that answers the absolute-set hint with the left button, which
    // makes a plain QSlider jump to the pointer. Other hints pass through to the wrapped style.
    struct Jumping : QProxyStyle {
        using QProxyStyle::QProxyStyle;
        int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                      QStyleHintReturn* returned) const override {
            if (hint == SH_Slider_AbsoluteSetButtons) return Qt::LeftButton;
            return QProxyStyle::styleHint(hint, option, widget, returned);
        }
    };
    const QString before = QApplication::style()->name();
    // The application takes ownership of the style, and the proxy of the style it wraps, so
    // nothing is deleted here. The inner block ends the life of the form before the style is
    // replaced again.
    QApplication::setStyle(new Jumping(QStyleFactory::create(before)));
    {
        TForm form;
        TTrackBar* bar = new TTrackBar(&form);
        bar->SetBounds(0, 0, 300, 30);
        Recorder rec;
        rec.bar = bar;
        bar->OnChange = Method<Recorder, &Recorder::Change>(&rec);
        bar->SetMax(100);
        bar->SetPageSize(2);
        bar->SetPosition(50);
        form.Show();
        rec.positions.clear();
        QWidget* slider = bar->Widget();
        QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() - 5, 15));
        QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(5, 15));
        QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(5, 15));
        // With a page size of 2, the click near the right end goes from 50 to 52, and the two near
        // the left end go to 50 and 48. A jump to the pointer would give values near 100 and 0.
        EXPECT_EQ(rec.positions, (std::vector<int>{52, 50, 48}));
    }
    QApplication::setStyle(before);
}

// Holding the mouse in the channel: one page toward the pointer a step, one notification for
// each position, and none once the thumb covers the pointer or stands at the end (Qt's own
// repeat went on notifying the same position and jumped the last pages).
TEST_F(TrackBarTest, AHeldPressInTheChannelPagesToThePointerNotifyingEachPositionOnce) {
    struct Hold {
        int from;
        int toward;  // the value under the pointer; beyond the range: the channel's end
    } holds[] = {{0, 20}, {60, 36}, {93, 101}};
    bar->SetMax(100);
    bar->SetPageSize(2);
    form.Show();
    QSlider* s = slider();
    QStyleOptionSlider option;
    for (const Hold& h : holds) {
        SCOPED_TRACE(testing::Message() << h.from << " toward " << h.toward);
        bar->SetPosition(h.from);
        rec.positions.clear();
        // Where the style puts the thumb at `value` (initStyleOption is protected).
        const auto thumbAt = [&](int value) {
            option.initFrom(s);
            option.orientation = s->orientation();
            option.minimum = s->minimum();
            option.maximum = s->maximum();
            option.sliderPosition = option.sliderValue = value;
            option.tickPosition = s->tickPosition();
            option.tickInterval = s->tickInterval();
            option.singleStep = s->singleStep();
            option.pageStep = s->pageStep();
            return s->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle,
                                              s);
        };
        const int x = h.toward > 100 ? s->width() - 1 : thumbAt(h.toward).center().x();
        const QPoint pointer(x, s->height() / 2);
        QTest::mousePress(s, Qt::LeftButton, {}, pointer);
        // Held until 0.7 s (more than the repeat delay) pass without a notification, or 6 s.
        QElapsedTimer held, quiet;
        held.start();
        quiet.start();
        for (std::size_t seen = 0; quiet.elapsed() < 700 && held.elapsed() < 6000;) {
            QTest::qWait(10);
            if (rec.positions.size() != seen) seen = rec.positions.size(), quiet.restart();
        }
        QTest::mouseRelease(s, Qt::LeftButton, {}, pointer);
        ASSERT_GE(rec.positions.size(), 3u);
        const int step = h.toward > h.from ? 2 : -2;
        int expected = h.from;
        for (int p : rec.positions) EXPECT_EQ(p, expected = std::clamp(expected + step, 0, 100));
        const int last = rec.positions.back();
        EXPECT_EQ(bar->Position(), last);
        const QRect at = thumbAt(last);
        EXPECT_TRUE(last == 100 || (x >= at.left() && x <= at.right())) << "stopped at " << last;
        const QRect before = thumbAt(last - step);
        EXPECT_FALSE(x >= before.left() && x <= before.right()) << "went on past " << last - step;
    }
}

// A handler that moves the slider itself during a user move: one event per change, and the
// slider ends where the handler put it.
TEST_F(TrackBarTest, AHandlerMovingTheSliderDoesNotFireTwice) {
    struct Snap {
        TTrackBar* bar;
        std::vector<int> seen;
        // The position is recorded before it is changed, so the outer event comes first in the
        // list. SetPosition(0) enters this handler again; 0 is not above 50, so the nesting stops
        // there.
        void Change(TObject*) {
            seen.push_back(bar->Position());
            if (bar->Position() > 50) bar->SetPosition(0);
        }
    } snap{bar, {}};
    bar->SetMax(100);
    bar->OnChange = Method<Snap, &Snap::Change>(&snap);
    form.Show();
    slider()->setSliderDown(true);
    slider()->setSliderPosition(60);
    slider()->setSliderDown(false);
    // 60 is the drag, the first 0 is the handler's own move reported from inside it, and the
    // second 0 is the notification for letting go. A further 60 or 0 would mean that the move was
    // reported twice.
    EXPECT_EQ(snap.seen, (std::vector<int>{60, 0, 0}));
    EXPECT_EQ(bar->Position(), 0);
    EXPECT_EQ(slider()->value(), 0);
}

TEST(RadioButton, OnlyTheUserCheckingAnUncheckedButtonRunsOnClick) {
    TForm form;
    auto* cap = new TRadioButton(&form);
    auto* mci = new TRadioButton(&form);
    cap->SetBounds(0, 0, 100, 17);
    mci->SetBounds(0, 20, 100, 17);
    Recorder capRec, mciRec;
    cap->OnClick = Method<Recorder, &Recorder::Click>(&capRec);
    mci->OnClick = Method<Recorder, &Recorder::Click>(&mciRec);
    form.Show();

    cap->UserClick();
    EXPECT_TRUE(cap->Checked());
    EXPECT_EQ(capRec.clicks, 1);
    cap->UserClick();  // already checked
    EXPECT_EQ(capRec.clicks, 1);

    // A real mouse click on the indicator, to check that the widget's own path gives the same
    // single event as UserClick. Checking this button unchecks the other without running that
    // one's handler.
    QTest::mouseClick(mci->Widget(), Qt::LeftButton, {}, QPoint(5, 8));
    EXPECT_TRUE(mci->Checked());
    EXPECT_FALSE(cap->Checked());
    EXPECT_EQ(mciRec.clicks, 1);
    EXPECT_EQ(capRec.clicks, 1);

    cap->SetChecked(true);  // from code
    EXPECT_FALSE(mci->Checked());
    // Leaves the group with no button checked. Qt refuses to uncheck the checked button of an
    // exclusive group, so the control has to get round that rule itself.
    cap->SetChecked(false);
    EXPECT_FALSE(cap->Checked());
    // Still one click each: neither change from code counted.
    EXPECT_EQ(capRec.clicks + mciRec.clicks, 2);

    // Unchecked by code, a button runs its handler again when the user checks it.
    cap->UserClick();
    EXPECT_EQ(capRec.clicks, 2);
}

// The group is formed by the parent, not by the form: one button sits directly on the form, the
// other on a panel within it, so both can be checked at once.
TEST(RadioButton, ButtonsOfDifferentParentsAreSeparateGroups) {
    TForm form;
    auto* panel = new TPanel(&form);
    auto* a = new TRadioButton(&form);
    auto* b = new TRadioButton(panel);
    a->SetChecked(true);
    b->SetChecked(true);
    EXPECT_TRUE(a->Checked());
    EXPECT_TRUE(b->Checked());
}

TEST(UpDown, StepsWriteTheEditAndStopAtBothEnds) {
    TForm form;
    auto* edit = new TEdit(&form);
    auto* upDown = new TUpDown(&form);
    edit->SetReadOnly(true);
    upDown->SetBounds(40, 0, 12, 21);
    upDown->SetRange(1, 30);
    upDown->SetPosition(3);
    // Associating writes the current position into the edit at once, before any step. The edit
    // being read-only stops typing, not the control.
    upDown->SetAssociate(edit);
    EXPECT_EQ(edit->Text(), "3");
    // More steps than the range allows: 3 goes to 2 and 1 and then stays. The 40 steps up likewise
    // stop at 30 after 29 of them.
    for (int i = 0; i < 5; ++i) upDown->StepDown();
    EXPECT_EQ(edit->Text(), "1");
    for (int i = 0; i < 40; ++i) upDown->StepUp();
    EXPECT_EQ(edit->Text(), "30");
    EXPECT_EQ(upDown->Position(), 30);

    // The arrows are clickable.
    form.Show();
    const auto arrows = upDown->Widget()->findChildren<QToolButton*>();
    ASSERT_EQ(arrows.size(), 2);
    for (QToolButton* arrow : arrows)
        if (arrow->arrowType() == Qt::DownArrow) QTest::mouseClick(arrow, Qt::LeftButton);
    EXPECT_EQ(edit->Text(), "29");

    // The user cannot type into a read-only edit.
    QTest::keyClicks(edit->Widget(), "7");
    EXPECT_EQ(edit->Text(), "29");
}

// Between 1 and 3, a step up from 3 lands on 1, and a step down from 1 lands back on 3.
TEST(UpDown, WrapGoesRoundWhenAskedFor) {
    TForm form;
    auto* upDown = new TUpDown(&form);
    upDown->SetRange(1, 3);
    upDown->SetPosition(3);
    upDown->SetWrap(true);
    upDown->StepUp();
    EXPECT_EQ(upDown->Position(), 1);
    upDown->StepDown();
    EXPECT_EQ(upDown->Position(), 3);
}

// A 2-image glyph: enabled picture green, disabled picture blue, an olive key colour around.
QImage twoImageGlyph() {
    // Two 16 by 16 images side by side. Each has a square covering 4 to 11 in both directions, so
    // (8, 8) hits the picture and (1, 14) the key colour.
    QImage g(32, 16, QImage::Format_RGB32);
    g.fill(qRgb(128, 128, 0));
    for (int y = 4; y < 12; ++y)
        for (int x = 4; x < 12; ++x) {
            g.setPixel(x, y, qRgb(0, 255, 0));
            g.setPixel(16 + x, y, qRgb(0, 0, 255));
        }
    return g;
}

TEST(BitBtn, DisabledButtonShowsTheRightHandImageAndTheKeyColourIsTransparent) {
    TForm form;
    auto* button = new TBitBtn(&form);
    button->SetBounds(0, 0, 75, 25);
    button->SetCaption("Start");
    button->SetGlyph(twoImageGlyph(), 2);
    button->SetSpacing(-1);
    const TBitBtn::Layout l = button->GlyphLayout();
    // Grabs the button anew on every call, so the same offsets show the enabled image before
    // SetEnabled(false) and the disabled one after it. Offsets count from the glyph's top left
    // corner.
    const auto pixelAt = [&](int dx, int dy) {
        return QColor(button->Widget()->grab().toImage().pixel(l.glyphX + dx, l.glyphY + dy));
    };
    EXPECT_EQ(pixelAt(8, 8), QColor(0, 255, 0));
    EXPECT_NE(pixelAt(1, 14), QColor(128, 128, 0));
    button->SetEnabled(false);
    EXPECT_EQ(pixelAt(8, 8), QColor(0, 0, 255));
    EXPECT_NE(pixelAt(1, 14), QColor(128, 128, 0));
}

TEST(BitBtn, MarginAndSpacingPlaceGlyphAndCaption) {
    TForm form;
    auto* button = new TBitBtn(&form);
    button->SetBounds(0, 0, 160, 25);
    button->SetCaption("Video - Format");
    button->SetGlyph(twoImageGlyph(), 2);
    const int textWidth =
        QFontMetrics(button->Widget()->font()).horizontalAdvance("Video - Format");

    button->SetMargin(10);
    button->SetSpacing(10);
    TBitBtn::Layout l = button->GlyphLayout();
    EXPECT_EQ(l.glyphX, 10);
    // Margin 10, glyph width 16 and spacing 10 add up to 36. The glyph is 16 wide because the
    // 32-pixel image holds two pictures.
    EXPECT_EQ(l.textX, 36);

    // Caption centred in the room right of the glyph.
    button->SetMargin(5);
    button->SetSpacing(-1);
    l = button->GlyphLayout();
    EXPECT_EQ(l.glyphX, 5);
    // The glyph ends at 5 + 16 = 21. The gaps on the two sides of the caption may differ by one
    // pixel when the free room is odd.
    EXPECT_LE(std::abs((l.textX - 21) - (160 - l.textX - textWidth)), 1);

    // Three equal gaps: edge to glyph, glyph to caption, caption to edge.
    button->SetMargin(-1);
    l = button->GlyphLayout();
    const int gap1 = l.glyphX, gap2 = l.textX - l.glyphX - 16, gap3 = 160 - l.textX - textWidth;
    EXPECT_EQ(gap1, gap2);
    // The free room, 160 - 16 - textWidth, is split in three; the division can leave up to 2
    // pixels, which may all end up in the last gap.
    EXPECT_LE(std::abs(gap3 - gap1), 2);
    EXPECT_GT(gap1, 0);
}

TEST(BitBtn, CancelKindGivesStockCaptionGlyphAndResult) {
    TForm form;
    auto* button = new TBitBtn(&form);
    button->SetBounds(0, 0, 91, 30);
    button->SetKind(bkCancel);
    EXPECT_EQ(button->Caption(), "Cancel");
    EXPECT_EQ(button->ModalResult, mrCancel);
    EXPECT_TRUE(button->Cancel);
    // currentGlyph gives the image for the present enabled state, so it is fetched again after
    // SetEnabled(false).
    const auto* widget = static_cast<const ButtonWidget*>(button->Widget());
    const QImage enabled = widget->currentGlyph();
    ASSERT_EQ(enabled.size(), QSize(16, 16));
    // Searches the whole image for pure red instead of testing one pixel, so the exact shape of
    // the stock glyph is left open. The disabled image must not contain that red anywhere.
    bool red = false;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) red = red || enabled.pixel(x, y) == qRgb(255, 0, 0);
    EXPECT_TRUE(red);
    EXPECT_EQ(qAlpha(enabled.pixel(0, 15)), 0);
    button->SetEnabled(false);
    const QImage disabled = widget->currentGlyph();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) EXPECT_NE(disabled.pixel(x, y), qRgb(255, 0, 0));
}

TEST(Panel, AClientAlignedChildFillsTheAreaInsideBevelsAndBorder) {
    TForm form;
    auto* panel1 = new TPanel(&form);
    panel1->SetBounds(34, 10, 330, 250);
    panel1->SetBevelInner(bvLowered);
    panel1->SetBorderWidth(3);
    auto* area = new TPanel(panel1);
    area->SetBevelOuter(bvNone);
    area->SetColor(clBlack);
    area->SetAlign(alClient);
    auto* image = new TImage(area);
    image->SetAlign(alClient);
    // The outer bevel, left at its default, and the lowered inner one take 1 pixel each and the
    // border 3, so 5 on each side: 330 - 10 = 320 and 250 - 10 = 240. The area has no bevel, so
    // the image inside it starts at (0, 0).
    EXPECT_EQ(area->Left(), 5);
    EXPECT_EQ(area->Top(), 5);
    EXPECT_EQ(area->Width(), 320);
    EXPECT_EQ(area->Height(), 240);
    EXPECT_EQ(area->Widget()->geometry(), QRect(5, 5, 320, 240));
    EXPECT_EQ(image->Widget()->geometry(), QRect(0, 0, 320, 240));

    // Another service's widget inside the panel, through the handle.
    QWidget* host = win::WidgetOf(area->Handle());
    ASSERT_EQ(host, area->Widget());
    auto* child = new QWidget(host);
    child->setGeometry(0, 0, 320, 240);
    EXPECT_EQ(child->parentWidget(), area->Widget());

    // Drawn: Panel1's colour as the 3-pixel frame, the area black.
    panel1->SetColor(clRed);
    const QImage shot = panel1->Widget()->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(2, 100)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(shot.pixel(100, 3)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(shot.pixel(100, 100)), QColor(0, 0, 0));
}

TEST(Control, HandleIsMadeOnFirstRequestAndKept) {
    TForm form;
    auto* label = new TLabel(&form);
    // HandleOf only looks a handle up and gives 0 while there is none; Handle() is what creates
    // it.
    EXPECT_EQ(win::HandleOf(label->Widget()), 0u);
    const HWND h = label->Handle();
    EXPECT_NE(h, 0u);
    EXPECT_EQ(label->Handle(), h);
    EXPECT_EQ(win::WidgetOf(h), label->Widget());
    delete label;
    // Once the control is deleted its handle leads to no widget, so a handle kept elsewhere can be
    // checked through WidgetOf. The form has dropped the control from its list as well.
    EXPECT_EQ(win::WidgetOf(h), nullptr);
    EXPECT_TRUE(form.Controls().empty());
}

TEST(Control, RefreshPaintsAtOnce) {
    struct Painted : QWidget {
        int count = 0;
        void paintEvent(QPaintEvent*) override { ++count; }
    };
    TForm form;
    auto* panel = new TPanel(&form);
    panel->SetBounds(0, 0, 50, 50);
    form.SetClientSize(100, 100);
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Widget()));
    auto* probe = new Painted;
    // setParent hides a widget, so show() has to come after it. The panel's widget owns the probe
    // from here on.
    probe->setParent(panel->Widget());
    probe->setGeometry(0, 0, 10, 10);
    probe->show();
    // Lets the paint events still waiting run first, so that any increase after `before` comes
    // from Refresh alone.
    QCoreApplication::processEvents();
    const int before = probe->count;
    panel->Refresh();  // no event processing in between
    EXPECT_GT(probe->count, before);
}

TEST(Label, AutoSizeFollowsTheTextAndWordWrapKeepsTheWidth) {
    TForm form;
    auto* label = new TLabel(&form);
    label->SetBounds(10, 10, 8, 13);
    label->SetCaption("capture video");
    const int oneLine = label->Height();
    EXPECT_EQ(label->Width(),
              QFontMetrics(label->Widget()->font()).horizontalAdvance("capture video"));
    EXPECT_EQ(oneLine, 13);
    const int textWidth = label->Width();
    label->SetBounds(20, 30, 8, 13);  // the design's bounds: the text still decides the size
    EXPECT_EQ(label->Width(), textWidth);
    EXPECT_EQ(label->Widget()->geometry(), QRect(20, 30, textWidth, 13));

    auto* wrap = new TLabel(&form);
    // Set before the bounds: without word wrap the label would take its width from the text, as
    // the first label does, and lose the 117.
    wrap->SetWordWrap(true);
    wrap->SetBounds(0, 0, 117, 13);
    wrap->SetCaption("If you want to capture video, you have to activate the video driver first");
    EXPECT_EQ(wrap->Width(), 117);
    // At 13 pixels a line this means a height of at least 39: the text needs three lines or more
    // in 117 pixels, and the label grows downward past the 13 it was given.
    EXPECT_GE(wrap->Height(), 3 * oneLine);
}

TEST(Fonts, TheWindowFontHasTheDesignTextHeightSoNothingIsScaled) {
    TForm form;
    EXPECT_EQ(QFontMetrics(form.Widget()->font()).height(), 13);
    EXPECT_EQ(form.Widget()->font().pixelSize(), 11);
    EXPECT_DOUBLE_EQ(form.Scale(), 1.0);
    auto* label = new TLabel(&form);
    label->SetFont(TFont{"MS Sans Serif", -16, clBlack, fsBold});
    // A negative font height gives the size of the characters in pixels, so -16 becomes a pixel
    // size of 16.
    EXPECT_EQ(label->Widget()->font().pixelSize(), 16);
    EXPECT_TRUE(label->Widget()->font().bold());
}

// A layout built for text height 13 scales as one piece to the font's real text height;
// bounds read back are then the pixels on screen, and the place on the screen stays.
// Where the window font's captions need more room than its text height gives them, the layout
// grows by what they need, as one piece: a check box, a radio button and a glyph button hold
// their caption, a wrapping label its lines within its height; each case alone in a form.
TEST(Fonts, ScaleLayoutGrowsByWhatTheCaptionsNeed) {
    const QImage glyph(32, 16, QImage::Format_RGB32);
    enum Kind { Check, Radio, Glyph, Wrapping };
    for (const Kind kind : {Check, Radio, Glyph, Wrapping}) {
        SCOPED_TRACE(kind);
        TForm form;
        form.SetFont(TFont{});
        form.SetClientSize(300, 200);
        TControl* c = nullptr;
        int room = 0;  // the caption's need, in pixels, with the font as it is
        const QFontMetrics metrics(form.Widget()->font());
        // The bounds are deliberately too narrow for the caption, so that the caption and not the
        // text height decides the scale. The room asked for leaves out the indicator and the gaps,
        // which makes it a lower limit.
        if (kind == Check || kind == Radio) {
            TWinControl* box = kind == Check ? static_cast<TWinControl*>(new TCheckBox(&form))
                                             : new TRadioButton(&form);
            box->SetBounds(10, 10, 40, 17);
            box->SetCaption("Display-Loop");
            room = metrics.horizontalAdvance("Display-Loop");
            c = box;
        } else if (kind == Glyph) {
            auto* button = new TBitBtn(&form);
            button->SetBounds(10, 10, 60, 25);
            button->SetGlyph(glyph, 2);
            button->SetCaption("Store single image");
            room = 16 + metrics.horizontalAdvance("Store single image");
            c = button;
        } else {
            auto* label = new TLabel(&form);
            label->SetWordWrap(true);
            label->SetBounds(10, 10, 60, 26);  // two lines at text height 13
            label->SetCaption("If you want to capture video, you have to activate it first");
            c = label;
        }
        // The scale that the text height alone would give, with 13 as the design's height. Scale()
        // can be read before ScaleLayout is called, and here it has to be larger.
        const double heightOnly = metrics.height() / 13.0;
        EXPECT_GT(form.Scale(), heightOnly);
        form.ScaleLayout();
        // The form itself has grown, not just the control that was too small. The extra 1 keeps a
        // mere rounding of the width from passing.
        EXPECT_GT(form.ClientWidth(), 300 * heightOnly + 1);
        if (kind == Wrapping) {
            // A wrapping label becomes taller with its text, so staying within the scaled 26
            // pixels shows that its lines fit the height planned for them.
            EXPECT_LE(c->Height(), std::lround(26 * form.Scale()));
        } else {
            EXPECT_GE(c->Width(), room);
            EXPECT_LT(c->Width(), room * 2);  // no more than the caption needs, nearly
        }
    }
    // A layout whose captions fit is scaled by the text height alone.
    TForm form;
    form.SetFont(TFont{});
    auto* box = new TCheckBox(&form);
    box->SetBounds(10, 10, 200, 17);
    box->SetCaption("Display-Loop");
    // 200 pixels are plenty for this caption, so it adds nothing to the scale.
    EXPECT_DOUBLE_EQ(form.Scale(), QFontMetrics(form.Widget()->font()).height() / 13.0);
}

TEST(Fonts, ScaleLayoutScalesBoundsClientSizeAndOwnFontsButNotThePlace) {
    struct Case {
        int fontHeight;  // the window font's pixel height
    } cases[] = {{-11}, {-16}, {-22}, {-7}};
    // The last font is smaller than the design's, so the layout is tested shrinking as well as
    // growing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fontHeight);
        TForm form;
        TFont font;
        font.Height = c.fontHeight;
        form.SetFont(font);
        form.SetScreenPos(56, 115);
        form.SetClientSize(690, 420);
        auto* panel = new TPanel(&form);
        panel->SetBounds(34, 10, 330, 250);
        panel->SetBevelInner(bvLowered);
        panel->SetBorderWidth(3);
        auto* area = new TPanel(panel);
        area->SetAlign(alClient);
        auto* button = new TButton(&form);
        button->SetBounds(50, 10, 91, 25);
        auto* big = new TButton(&form);
        big->SetBounds(141, 10, 91, 25);  // touches `button`
        big->SetFont(TFont{"MS Sans Serif", -12, clBlack, fsNone});
        form.ScaleLayout();
        // The second call must change nothing; if it scaled again, the sizes below would be off by
        // a further factor of s.
        form.ScaleLayout();  // once only

        const double s = QFontMetrics(form.Widget()->font()).height() / 13.0;
        EXPECT_DOUBLE_EQ(form.Scale(), s);
        const auto px = [s](int v) { return static_cast<int>(std::lround(v * s)); };
        EXPECT_EQ(QRect(button->Left(), button->Top(), button->Width(), button->Height()),
                  QRect(QPoint(px(50), px(10)), QPoint(px(141) - 1, px(35) - 1)));
        EXPECT_EQ(big->Left(), button->Left() + button->Width());
        for (TControl* control : {static_cast<TControl*>(button), static_cast<TControl*>(big),
                                  static_cast<TControl*>(panel), static_cast<TControl*>(area)})
            EXPECT_EQ(control->Widget()->geometry(),
                      QRect(control->Left(), control->Top(), control->Width(), control->Height()));
        // The frame keeps its pixels: the aligned area lies 5 inside the scaled panel.
        EXPECT_EQ(QRect(area->Left(), area->Top(), area->Width(), area->Height()),
                  QRect(5, 5, panel->Width() - 10, panel->Height() - 10));
        EXPECT_EQ(form.Widget()->size(), QSize(px(690), px(420)));
        EXPECT_EQ(form.ClientWidth(), px(690));
        EXPECT_EQ(form.Left(), 56);
        EXPECT_EQ(form.Top(), 115);
        EXPECT_EQ(form.Widget()->pos(), QPoint(56, 115));
        // A font set on the control itself scales with the layout: -12 becomes -24 at a text
        // height of 26. The window's font is what the scale is measured from, so controls that
        // share it keep its height.
        EXPECT_EQ(big->Font().Height, static_cast<int>(std::lround(-12 * s)));
        EXPECT_EQ(button->Font().Height, c.fontHeight);  // the window's own font stays
    }
}

// --- Focus and tab order ---------------------------------------------------------------------

// Shows `form` as the active window, so that focus and keys behave as on a desktop.
void Activate(TForm& form) {
    form.Show();
    // Showing a window does not by itself make it active, and focusWidget() and key handling
    // depend on that. The wait is needed because activation may arrive later through the event
    // loop.
    QApplication::setActiveWindow(form.Widget());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
}

void PressTab(QWidget* target) {
    // Sent straight to the widget and handled before sendEvent returns, so the caller can look at
    // the focus at once.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

// The arrows are no tab stop; the keyboard steps the control from its edit, Up and Down taking
// the arrows' own path (1 ... 30, no wrap), while other keys and a disabled control do nothing.
TEST(UpDown, UpAndDownInTheEditStepItAndTheArrowsAreNoTabStop) {
    TForm form;
    auto* edit = new TEdit(&form);
    auto* upDown = new TUpDown(&form);
    auto* next = new TButton(&form);
    edit->SetBounds(0, 0, 36, 21);
    edit->SetReadOnly(true);
    edit->SetTabOrder(0);
    upDown->SetBounds(36, 0, 12, 21);
    upDown->SetRange(1, 30);
    upDown->SetPosition(3);
    upDown->SetAssociate(edit);
    upDown->SetTabOrder(1);
    next->SetBounds(0, 30, 75, 25);
    next->SetTabOrder(2);
    Activate(form);
    edit->Widget()->setFocus(Qt::TabFocusReason);

    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int times;
        const char* text;
    } steps[] = {
        {Qt::Key_Up, Qt::NoModifier, 1, "4"},       {Qt::Key_Down, Qt::NoModifier, 10, "1"},
        {Qt::Key_Up, Qt::NoModifier, 40, "30"},     {Qt::Key_Down, Qt::ShiftModifier, 1, "29"},
        {Qt::Key_Up, Qt::ControlModifier, 1, "29"}, {Qt::Key_PageUp, Qt::NoModifier, 1, "29"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text);
        for (int i = 0; i < step.times; ++i)
            QTest::keyClick(edit->Widget(), step.key, step.modifiers);
        EXPECT_EQ(edit->Text(), step.text);
    }
    EXPECT_EQ(upDown->Position(), 29);
    upDown->SetEnabled(false);
    QTest::keyClick(edit->Widget(), Qt::Key_Up);
    EXPECT_EQ(edit->Text(), "29");

    PressTab(edit->Widget());
    EXPECT_EQ(QApplication::focusWidget(), next->Widget());
}

TEST(TabOrder, RadioButtonsOfOneGroupAreEachATabStopCheckedOrNot) {
    TForm form;
    auto* cap = new TRadioButton(&form);
    auto* button = new TButton(&form);
    // Created last but second in the tab order, so the test can tell tab order from order of
    // creation.
    auto* mci = new TRadioButton(&form);
    cap->SetBounds(0, 0, 100, 17);
    button->SetBounds(0, 20, 100, 25);
    mci->SetBounds(0, 50, 100, 17);
    cap->SetTabOrder(0);
    mci->SetTabOrder(1);
    button->SetTabOrder(2);
    Activate(form);
    for (bool capChecked : {false, true}) {
        SCOPED_TRACE(capChecked);
        // The checked pass is the telling one: Qt normally takes the unchecked buttons of an
        // exclusive group out of the tab chain as soon as one is checked, and Tab would then skip
        // the second radio button.
        cap->SetChecked(capChecked);
        cap->Widget()->setFocus(Qt::TabFocusReason);
        PressTab(cap->Widget());
        EXPECT_EQ(QApplication::focusWidget(), mci->Widget());
        PressTab(mci->Widget());
        EXPECT_EQ(QApplication::focusWidget(), button->Widget());
    }
    EXPECT_FALSE(mci->Checked());  // focus alone checks nothing
}

TEST(Focus, DisablingTheFocusedControlMovesFocusToTheNextEnabledOneSelectingNothing) {
    TForm form;
    auto* start = new TButton(&form);
    auto* stop = new TButton(&form);
    auto* edit = new TEdit(&form);
    start->SetBounds(0, 0, 75, 25);
    stop->SetBounds(80, 0, 75, 25);
    edit->SetBounds(0, 30, 36, 21);
    edit->SetText("30");
    edit->SetReadOnly(true);
    start->SetTabOrder(0);
    stop->SetTabOrder(1);
    edit->SetTabOrder(2);
    Activate(form);

    start->Widget()->setFocus();
    start->SetEnabled(false);
    EXPECT_EQ(QApplication::focusWidget(), stop->Widget());
    stop->SetEnabled(false);  // the next enabled control is the read-only edit
    EXPECT_EQ(QApplication::focusWidget(), edit->Widget());
    // The edit holds "30", so there is something to select; a QLineEdit normally selects its text
    // when focus arrives by Tab.
    EXPECT_FALSE(static_cast<QLineEdit*>(edit->Widget())->hasSelectedText());
    // Tab into it selects nothing either.
    start->SetEnabled(true);
    start->Widget()->setFocus();
    PressTab(start->Widget());
    EXPECT_EQ(QApplication::focusWidget(), edit->Widget());
    EXPECT_FALSE(static_cast<QLineEdit*>(edit->Widget())->hasSelectedText());
}

// --- Drawing of disabled controls and the track bar ---------------------------------------

double Luminance(QColor c) {
    // Turns an sRGB channel from 0 to 255 into linear light from 0 to 1. The three weights add up
    // to 1, so the luminance runs from 0 for black to 1 for white.
    const auto linear = [](int v) {
        const double x = v / 255.0;
        return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.red()) + 0.7152 * linear(c.green()) + 0.0722 * linear(c.blue());
}
// The order of the two colours does not matter. Equal colours give 1, and black on white gives
// 1.05 / 0.05 = 21; the added 0.05 also keeps black from causing a division by zero.
double Contrast(QColor a, QColor b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(Disabled, CaptionsKeepAContrastOfAtLeastThreeToOneAgainstTheFace) {
    TForm form;
    form.SetClientSize(300, 200);
    auto* label = new TLabel(&form);
    label->SetBounds(10, 10, 0, 0);
    label->SetCaption("Video playback");
    auto* button = new TButton(&form);
    button->SetBounds(10, 30, 91, 25);
    button->SetCaption("Exit");
    auto* bitBtn = new TBitBtn(&form);
    bitBtn->SetBounds(10, 60, 180, 25);
    bitBtn->SetCaption("Store single image");
    auto* check = new TCheckBox(&form);
    check->SetBounds(10, 90, 97, 17);
    check->SetCaption("Display-Loop");
    auto* radio = new TRadioButton(&form);
    radio->SetBounds(10, 110, 87, 17);
    radio->SetCaption("MCI Driver");
    const QColor face = form.Widget()->palette().color(QPalette::Window);
    for (TControl* control :
         std::initializer_list<TControl*>{label, button, bitBtn, check, radio}) {
        SCOPED_TRACE(control->Caption());
        control->SetEnabled(false);
        // The darkest pixel of the inside is the caption's: bevels and indicators are left out.
        const QImage picture = control->Widget()->grab().toImage();
        // A label has no bevel and its text reaches the edges, so its whole picture counts. For
        // the check box and the radio button the left third is cut off with the indicator; part of
        // the caption may go too, but its darkest pixel is found in the rest.
        QRect inside = picture.rect().adjusted(3, 3, -3, -3);
        if (control == label) inside = picture.rect();
        if (control == check || control == radio) inside.setLeft(picture.width() / 3);
        // Starting from the face colour means that a caption that was not drawn at all gives a
        // contrast of 1 and fails the lower limit.
        QColor darkest = face;
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                if (const QColor c = picture.pixelColor(x, y); Luminance(c) < Luminance(darkest))
                    darkest = c;
        EXPECT_GE(Contrast(darkest, face), 3.0)
            << darkest.name().toStdString() << " on " << face.name().toStdString();
        EXPECT_LT(Contrast(darkest, face), 7.0);  // still told apart from enabled text
    }
}

class TrackBarPicture : public ::testing::Test {
protected:
    TForm form;
    TTrackBar* bar = new TTrackBar(&form);
    void SetUp() override {
        bar->SetBounds(0, 0, 551, 30);
        bar->SetMax(100);
        bar->SetPosition(50);
        bar->SetFrequency(10);
        bar->SetTickMarks(tmBoth);
    }
    QImage picture() { return bar->Widget()->grab().toImage(); }
    // Tick marks in the upper and the lower half: runs of black columns.
    static std::pair<int, int> Ticks(const QImage& image) {
        // Counts groups of neighbouring columns that hold at least one pure black pixel between
        // top and bottom, so a tick counts once however wide it is. This works as long as the
        // thumb and channel use no pure black, which the counts of 0 below also confirm.
        const auto runs = [&image](int top, int bottom) {
            int count = 0;
            bool inRun = false;
            for (int x = 0; x < image.width(); ++x) {
                bool black = false;
                for (int y = top; y < bottom; ++y)
                    black = black || image.pixel(x, y) == qRgb(0, 0, 0);
                count += black && !inRun;
                inRun = black;
            }
            return count;
        };
        return {runs(0, image.height() / 2), runs(image.height() / 2, image.height())};
    }
};

TEST_F(TrackBarPicture, TickMarksFollowFrequencyAndSides) {
    // A range of 0 to 100 with a mark every 10 gives 11 marks, both ends included; every 25 gives
    // 5.
    EXPECT_EQ(Ticks(picture()), std::make_pair(11, 11));
    bar->SetFrequency(25);
    EXPECT_EQ(Ticks(picture()), std::make_pair(5, 5));
    bar->SetTickMarks(tmTopLeft);
    EXPECT_EQ(Ticks(picture()), std::make_pair(5, 0));
    bar->SetTickMarks(tmBottomRight);
    EXPECT_EQ(Ticks(picture()), std::make_pair(0, 5));
}

TEST_F(TrackBarPicture, TheChannelIsNotFilledUpToTheThumb) {
    const QImage image = picture();
    // The two columns are mirror images about the middle: in a picture 551 wide they are 140 and
    // 410. At position 50 the thumb stands between them, so a channel filled on one side would
    // show as different colours.
    const int w = image.width(), mid = image.height() / 2;
    // Columns a quarter from either end, away from the ticks: the same channel on both sides.
    for (int y = mid - 4; y <= mid + 4; ++y)
        EXPECT_EQ(QColor(image.pixel(w / 4 + 3, y)), QColor(image.pixel(3 * w / 4 - 3, y))) << y;
}

TEST_F(TrackBarPicture, ADisabledTrackBarIsGreyed) {
    const QImage enabled = picture();
    bar->SetEnabled(false);
    const QImage disabled = picture();
    EXPECT_NE(enabled, disabled);
    // Nothing darker than the grey of disabled things: no black ticks, no dark thumb edge.
    int darkEnabled = 0, darkDisabled = 0;
    for (int y = 0; y < enabled.height(); ++y)
        for (int x = 0; x < enabled.width(); ++x) {
            darkEnabled += qGray(enabled.pixel(x, y)) < 100;
            darkDisabled += qGray(disabled.pixel(x, y)) < 100;
        }
    // Shows that the enabled picture does hold dark pixels, without which the zero for the
    // disabled one would prove nothing.
    EXPECT_GT(darkEnabled, 20);
    EXPECT_EQ(darkDisabled, 0);
}

TEST(Colours, SystemColoursMapToThePalette) {
    const QColor face = QApplication::palette().color(QPalette::Button);
    // Red sits in the lowest byte and blue in the third, the reverse of the order in QRgb. A face
    // of red 212, green 208 and blue 200 would give 0xC8D0D4, and pure red gives 0x0000FF.
    EXPECT_EQ(ColorToRGB(clBtnFace), std::uint32_t(face.red()) | std::uint32_t(face.green()) << 8 |
                                         std::uint32_t(face.blue()) << 16);
    EXPECT_EQ(ColorToRGB(clRed), 0x0000FFu);
    EXPECT_EQ(ColorToRGB(clBlack), 0u);
}

}  // namespace
