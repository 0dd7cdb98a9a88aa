// Both windows' layouts, the glyphs and the application icon.

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cmath>
#include <map>
#include <set>

#include "app/MainIcon.h"
#include "app/VMain.h"
#include "tests/unit/ui/VideoFixture.h"
#include "ui/Glyphs.h"

namespace {

// One expected control of the video window, in design pixels relative to its parent, before any
// scaling. The layout test looks up name and parent with at() in the map from ControlsOf, so both
// must be spelled exactly as a key there or the lookup throws. "window" is the one parent handled
// apart and has no key.
struct ControlRow {
    const char* name;
    const char* parent;  // "window" for the form itself
    int left, top, width, height;
    const char* caption;  // nullptr: the control has none
    // Counted separately within each parent: Panel1 is 0 in the window and VideoArea is again 0
    // inside Panel1.
    int tabOrder;         // -1: not a windowed control
};

// Gives each control a name so that the table can refer to it as text. The map holds plain
// pointers read from w at the time of the call and keeps nothing alive, so fetch it afresh for
// each window.
std::map<std::string, vcl::TControl*> ControlsOf(TVideo& w) {
    return {{"Label5", w.Label5},
            {"Label1", w.Label1},
            {"Label3", w.Label3},
            {"Label4", w.Label4},
            {"Label6", w.Label6},
            {"VideoLabel", w.VideoLabel},
            {"Label2", w.Label2},
            {"Label7", w.Label7},
            {"Panel1", w.Panel1},
            {"VideoArea", w.VideoArea},
            {"Image1", w.Image1},
            {"CancelBtn", w.CancelBtn},
            {"StartVideoBtn", w.StartVideoBtn},
            {"StopVideoBtn", w.StopVideoBtn},
            {"Edit1", w.Edit1},
            {"UpDown1", w.UpDown1},
            {"SingleImageBtn", w.SingleImageBtn},
            {"StartDspBtn", w.StartDspBtn},
            {"StopDspBtn", w.StopDspBtn},
            {"VideoFormatBtn", w.VideoFormatBtn},
            {"VideoDisplayBtn", w.VideoDisplayBtn},
            {"VideoSourceBtn", w.VideoSourceBtn},
            {"VideoTBar", w.VideoTBar},
            {"StoreVideoFrameBBtn", w.StoreVideoFrameBBtn},
            {"CapRBtn", w.CapRBtn},
            {"MciRBtn", w.MciRBtn},
            {"LoopCBox", w.LoopCBox}};
}

// A row's height also picks the check for a label: below 26, two lines of 13, it counts as one
// line, while Label2 (52) and Label7 (39) count as wrapping. Neighbours may share an edge on
// purpose: Edit1 ends at 574 + 36 = 610, where UpDown1 begins.
const ControlRow kVideoLayout[] = {
    {"Label5", "window", 386, 16, 116, 20, "Capture Video", -1},
    {"Label1", "window", 528, 181, 19, 13, "max", -1},
    {"Label3", "window", 629, 180, 42, 13, "Seconds", -1},
    {"Label4", "window", 518, 120, 65, 13, "capture video", -1},
    {"Label6", "window", 30, 333, 73, 13, "Video playback", -1},
    {"VideoLabel", "window", 40, 262, 8, 13, "**", -1},
    {"Label2", "window", 376, 80, 117, 52,
     "If you want to capture video, you have to activate the video driver first", -1},
    {"Label7", "window", 232, 296, 201, 39,
     "If you want to playback the captured video, you have to activate the MCI-video driver:", -1},
    {"Panel1", "window", 34, 10, 330, 250, "Panel1", 0},
    {"VideoArea", "Panel1", 5, 5, 320, 240, "VideoArea", 0},
    {"Image1", "VideoArea", 0, 0, 320, 240, nullptr, -1},
    {"CancelBtn", "window", 543, 12, 91, 30, "Cancel", 1},
    {"StartVideoBtn", "window", 520, 142, 75, 25, "Start", 2},
    {"StopVideoBtn", "window", 600, 142, 75, 25, "Stop", 3},
    {"Edit1", "window", 574, 177, 36, 21, nullptr, 4},
    {"UpDown1", "window", 610, 177, 12, 21, nullptr, 5},
    {"SingleImageBtn", "window", 521, 78, 160, 25, "Store single image", 6},
    {"StartDspBtn", "window", 30, 354, 75, 25, "Start", 7},
    {"StopDspBtn", "window", 110, 354, 74, 25, "Stop", 8},
    {"VideoFormatBtn", "window", 514, 264, 160, 25, "Video - Format", 9},
    {"VideoDisplayBtn", "window", 514, 205, 160, 25, "Video - Display", 10},
    {"VideoSourceBtn", "window", 514, 235, 160, 25, "Video - Source", 11},
    {"VideoTBar", "window", 22, 384, 551, 30, nullptr, 12},
    {"StoreVideoFrameBBtn", "window", 194, 354, 180, 25, "Store single image", 13},
    {"CapRBtn", "window", 390, 140, 113, 17, "Cap Driver", 14},
    {"MciRBtn", "window", 138, 306, 87, 17, "MCI Driver", 15},
    {"LoopCBox", "window", 400, 353, 97, 17, "Display-Loop", 16},
};

// The designed bounds, scaled as one piece by the window font's scale: edges, not sizes, so
// that controls which touch still touch.
QRect Scaled(const TVideo& w, int left, int top, int width, int height) {
    const double s = w.Scale();
    // std::lround rounds halves away from zero. At scale 1.5 CancelBtn runs from 543 to 634, which
    // gives 814.5 -> 815 and 951, a width of 136; rounding its width of 91 alone would give 137
    // and move the right edge.
    const auto px = [s](int v) { return static_cast<int>(std::lround(v * s)); };
    // The two-point QRect constructor counts the bottom right pixel as inside, hence the - 1. At
    // scale 1.5 Edit1 covers 861 to 914 and UpDown1 starts at 915, with neither gap nor overlap.
    return QRect(QPoint(px(left), px(top)), QPoint(px(left + width) - 1, px(top + height) - 1));
}

// Walks the table and compares each row with the live control, choosing the bounds check by what
// fixes the size: the panel's inside, the video area, the label's text or the scaled design.
TEST_F(VideoWindow, EveryControlHasItsPlaceCaptionParentAndTabOrder) {
    auto controls = ControlsOf(*window);
    // Together with at() below, equal sizes catch a control missing from either the map or the
    // table, as long as the table repeats no name. A new control therefore needs an entry in both.
    ASSERT_EQ(controls.size(), std::size(kVideoLayout));
    for (const ControlRow& row : kVideoLayout) {
        SCOPED_TRACE(row.name);
        vcl::TControl* control = controls.at(row.name);
        ASSERT_NE(control, nullptr);
        vcl::TControl* parent = std::string(row.parent) == "window"
                                    ? static_cast<vcl::TControl*>(window.get())
                                    : controls.at(row.parent);
        // Left and Top count from the parent, so the bounds checked below mean something only once
        // the parent is right.
        EXPECT_EQ(control->Parent(), parent);
        const QRect bounds(control->Left(), control->Top(), control->Width(), control->Height());
        // Read back, the bounds are the pixels on screen.
        EXPECT_EQ(control->Widget()->geometry(), bounds);
        const QRect designed = Scaled(*window, row.left, row.top, row.width, row.height);
        // The 5 pixels on each side do not grow. At scale 1.5 Panel1 is 495 x 375, so VideoArea
        // must be 485 x 365, not the 480 x 360 that scaling its own row would give.
        if (std::string(row.parent) == "Panel1") {
            // Inside the panel's bevels and border, which keep their pixels at any scale.
            EXPECT_EQ(bounds,
                      QRect(5, 5, window->Panel1->Width() - 10, window->Panel1->Height() - 10));
        } else if (std::string(row.parent) == "VideoArea") {
            // The image covers the whole video area, so it follows the size VideoArea really got
            // and not its own row in the table.
            EXPECT_EQ(bounds, QRect(0, 0, window->VideoArea->Width(), window->VideoArea->Height()));
        } else if (dynamic_cast<vcl::TLabel*>(control) && row.height < 26) {
            // A one-line label sizes itself to its text in the face standing in for the
            // window font; the designed size holds only for that font.
            EXPECT_EQ(bounds.topLeft(), designed.topLeft());
            // Only a lower bound, since another face may set the text narrower. For "max", 19 wide
            // by design, integer division gives 9 at scale 1, so the label must be at least 10
            // wide.
            EXPECT_GT(control->Width(), designed.width() / 2);
            EXPECT_GT(control->Height(), designed.height() / 2);
        } else if (dynamic_cast<vcl::TLabel*>(control)) {
            // A wrapping label keeps its width and takes the height of its lines.
            EXPECT_EQ(bounds.topLeft(), designed.topLeft());
            EXPECT_EQ(control->Width(), designed.width());
            // Half the height still demands more than one line: Label2 is designed 52 high, so at
            // scale 1 it needs at least 26, two lines of 13.
            EXPECT_GE(control->Height(), designed.height() / 2);
        } else {
            EXPECT_EQ(bounds, designed);
        }
        // Rows without a caption are skipped, not compared with an empty text.
        if (row.caption) {
            EXPECT_EQ(control->Caption(), row.caption);
        }
        if (row.tabOrder >= 0) {
            // TabOrder belongs to TWinControl, so the cast also proves that the control is a
            // windowed one. It must be an ASSERT because the next line uses the pointer.
            auto* windowed = dynamic_cast<vcl::TWinControl*>(control);
            ASSERT_NE(windowed, nullptr);
            EXPECT_EQ(windowed->TabOrder(), row.tabOrder);
        }
        EXPECT_TRUE(control->Enabled());
        EXPECT_TRUE(control->Visible());
    }
}

// Checks the values the window holds before any handler has run; the other tests build on several
// of them, such as the seconds starting at 3.
TEST_F(VideoWindow, StartsWithItsDesignedSettings) {
    TVideo& w = *window;
    EXPECT_EQ(w.Caption(), "Video");
    EXPECT_EQ(w.Left(), 56);
    EXPECT_EQ(w.Top(), 115);
    // Only the size matters here, so the form is scaled as if it stood at 0, 0: at scale 1.5 a
    // client area of 1035 x 630. Left and Top above are compared unscaled, since the window's
    // place does not grow with the font.
    EXPECT_EQ(QSize(w.ClientWidth(), w.ClientHeight()), Scaled(w, 0, 0, 690, 420).size());
    EXPECT_TRUE(w.Edit1->ReadOnly());
    EXPECT_EQ(w.UpDown1->Min(), 1);
    EXPECT_EQ(w.UpDown1->Max(), 30);
    EXPECT_EQ(w.VideoTBar->Frequency(), 10);
    EXPECT_EQ(w.CancelBtn->Kind(), vcl::bkCancel);
    EXPECT_FALSE(w.CapRBtn->Checked());
    EXPECT_FALSE(w.MciRBtn->Checked());
    EXPECT_FALSE(w.LoopCBox->Checked());
    // The edit shows what the up-down holds, so the text and the position must agree from the
    // start.
    EXPECT_EQ(w.Edit1->Text(), "3");
    EXPECT_EQ(w.UpDown1->Position(), 3);
    EXPECT_EQ(w.VideoTBar->Min(), 0);
    // This range stands until a clip brings its own. The playback tests expect 44 after a clip of
    // 45 frames and still 100 after one without frames.
    EXPECT_EQ(w.VideoTBar->Max(), 100);
    EXPECT_EQ(w.VideoTBar->Position(), 0);
    EXPECT_EQ(w.Panel1->Color(), vcl::clBtnFace);
    EXPECT_EQ(w.VideoArea->Color(), vcl::clBlack);
    EXPECT_EQ(w.CancelBtn->ModalResult, vcl::mrCancel);
    EXPECT_TRUE(w.CancelBtn->Cancel);
    // Two samples stand for the ordinary buttons: they must neither answer as the cancel button
    // nor end a modal window with a result.
    for (vcl::TButton* other :
         {static_cast<vcl::TButton*>(w.StartVideoBtn), static_cast<vcl::TButton*>(w.StopDspBtn)}) {
        EXPECT_FALSE(other->Cancel);
        EXPECT_EQ(other->ModalResult, vcl::mrNone);
    }
    EXPECT_EQ(w.Font().Name, "MS Sans Serif");
    // The form's own font keeps its designed height at any scale, unlike the fonts of Label5 and
    // CancelBtn below. At scale 1.5 those go from -16 to -24 and from -12 to -18; the negative
    // sign stays.
    EXPECT_EQ(w.Font().Height, -11);
    // The controls' own fonts grow with the layout.
    EXPECT_EQ(w.Label5->Font().Height, static_cast<int>(std::lround(-16 * w.Scale())));
    EXPECT_EQ(w.Label5->Font().Style, vcl::fsBold);
    EXPECT_EQ(w.Label5->Font().Color, vcl::clBlack);
    EXPECT_EQ(w.CancelBtn->Font().Height, static_cast<int>(std::lround(-12 * w.Scale())));
    EXPECT_EQ(w.CancelBtn->Font().Style, vcl::fsNone);
    // Building the window asks no controller for anything.
    EXPECT_TRUE(calls().empty());
}

TEST_F(VideoWindow, UpDownKeepsTheSecondsBetweenOneAndThirty) {
    // From 3 it takes 27 steps to reach 30, so the other 13 press against the upper bound. The
    // text must stay at 30 and not wrap round to 1.
    for (int i = 0; i < 40; ++i) window->UpDown1->StepUp();
    EXPECT_EQ(window->Edit1->Text(), "30");
    for (int i = 0; i < 40; ++i) window->UpDown1->StepDown();
    EXPECT_EQ(window->Edit1->Text(), "1");
    // A single step must show at once: if the 11 surplus steps down had been counted below 1, the
    // text would still read 1 here.
    window->UpDown1->StepUp();
    EXPECT_EQ(window->Edit1->Text(), "2");
    // From the keyboard: Up and Down in the seconds' edit, within the same bounds.
    for (int i = 0; i < 40; ++i) QTest::keyClick(window->Edit1->Widget(), Qt::Key_Up);
    EXPECT_EQ(window->Edit1->Text(), "30");
    // Three steps down from 30 give 27, so the keys move by one second each.
    for (int i = 0; i < 3; ++i) QTest::keyClick(window->Edit1->Widget(), Qt::Key_Down);
    EXPECT_EQ(window->Edit1->Text(), "27");
    EXPECT_TRUE(calls().empty());  // no handler runs
}

// The main window is built on its own without the fixture, since nothing here needs the video
// window or the recorded calls.
TEST(MainWindow, HasItsCaptionBoundsAndTwoButtons) {
    TVideoMain main;
    EXPECT_EQ(main.Caption(), "Vistrel - Video Test");
    EXPECT_EQ(main.Left(), 428);
    EXPECT_EQ(main.Top(), 335);
    // A form's Width and Height are its client area: the outer 214 x 109, scaled with the
    // font, less any frame.
    const double s = main.Scale();
    // The frame's thickness is not known here, so each side gets a range. At scale 1 the width
    // must lie above 194 and at most 214, the height above 69 and at most 109.
    EXPECT_GT(main.Width(), 214 * s - 20);
    EXPECT_LE(main.Width(), std::lround(214 * s));
    EXPECT_GT(main.Height(), 109 * s - 40);
    EXPECT_LE(main.Height(), std::lround(109 * s));
    EXPECT_EQ(main.Font().Name, "MS Sans Serif");
    EXPECT_EQ(main.Font().Height, -11);
    struct Row {
        vcl::TButton* button;
        int left, top;
        const char* caption;
        int tab;
    } rows[] = {{main.Button1, 50, 10, "Start Video", 0}, {main.Button2, 50, 50, "Exit", 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.caption);
        EXPECT_EQ(row.button->Parent(), &main);
        const auto px = [s](int v) { return static_cast<int>(std::lround(v * s)); };
        EXPECT_EQ(row.button->Left(), px(row.left));
        EXPECT_EQ(row.button->Top(), px(row.top));
        // The size is the difference of two rounded edges, as in Scaled. At scale 1.5 the left
        // edge is 75 and the right one 211.5 -> 212, so the button is 137 wide.
        EXPECT_EQ(row.button->Width(), px(row.left + 91) - px(row.left));
        EXPECT_EQ(row.button->Height(), px(row.top + 25) - px(row.top));
        EXPECT_EQ(row.button->Caption(), row.caption);
        EXPECT_EQ(row.button->TabOrder(), row.tab);
        EXPECT_FALSE(row.button->Cancel);
        EXPECT_EQ(row.button->ModalResult, vcl::mrNone);
        // Checks only that a handler is attached. What the first button's handler does is tested
        // in StartVideoShowsTheVideoWindowModallyUntilCancel.
        EXPECT_TRUE(static_cast<bool>(row.button->OnClick));
    }
}

TEST_F(VideoWindow, StartVideoShowsTheVideoWindowModallyUntilCancel) {
    TVideoMain main;
    // Set beforehand so that the later check means something: a button that was never checked
    // would also read as unchecked.
    window->CapRBtn->SetChecked(true);
    bool modalSeen = false;
    Calls whileShown;
    // The timer must be queued before the click, because Click() returns only once the modal
    // window has closed. It fires inside that window's event loop, and its captured references
    // stay valid since this function is still waiting there.
    QTimer::singleShot(0, [&] {
        modalSeen = window->Modal() && QApplication::activeModalWidget() == window->Widget();
        // Copies the record while the window is up, so that the calls made by showing it can be
        // told from those made by closing it.
        whileShown = calls();
        // Ends the modal loop. Without this click main.Button1->Click() would not come back.
        window->CancelBtn->Click();
    });
    main.Button1->Click();
    // Stays false if the timer never ran or another window was the modal one, so the checks below
    // cannot pass unnoticed without the window.
    EXPECT_TRUE(modalSeen);
    // Showing ran FormShow (radio buttons unchecked, no controller call); Cancel closed both.
    EXPECT_TRUE(whileShown.empty());
    EXPECT_FALSE(window->CapRBtn->Checked());
    EXPECT_EQ(calls(), (Calls{"CapClose", "MciClose"}));
    EXPECT_FALSE(window->Widget()->isVisible());
}

// --- At any font and scale --------------------------------------------------------------
// These tests also run (ctest) with QT_SCALE_FACTOR 1.5 and 2 and with a window font whose
// text height is not 13.

// The run with the other font is only worth its name if the font really differs.
TEST_F(VideoWindow, UnderTheOtherFontTheTextHeightIsNot13) {
    const char* config = std::getenv("FONTCONFIG_FILE");
    // The null check has to come first, because a std::string must not be built from a null
    // pointer. In runs with a different font set-up the test is reported as skipped, not as
    // passed.
    if (!config || !std::string(config).ends_with("other-text-height.conf"))
        GTEST_SKIP() << "only in the run with the other font";
    EXPECT_NE(QFontMetrics(window->Widget()->font()).height(), 13);
    // The scale is 1 at a text height of 13, so the two checks belong together: another height
    // must also reach the layout.
    EXPECT_NE(window->Scale(), 1.0);
}

// Likewise the run with the wide font: its captions need more room than its text height
// alone would give them, and the layout grows by what they need.
TEST_F(VideoWindow, UnderTheWideFontTheLayoutGrowsBeyondItsTextHeight) {
    const char* config = std::getenv("FONTCONFIG_FILE");
    if (!config || !std::string(config).ends_with("wide-font.conf"))
        GTEST_SKIP() << "only in the run with the wide font";
    // Dividing by 13 gives the scale the text height alone would call for. With a height of 13
    // that is 1.0, so the scale must exceed 1.05; the margin keeps mere rounding from passing as
    // growth.
    EXPECT_GT(window->Scale(), QFontMetrics(window->Widget()->font()).height() / 13.0 + 0.05);
}

TEST_F(VideoWindow, BothWindowsKeepTheirPlacesOnTheScreen) {
    TVideoMain main;
    struct Row {
        vcl::TForm* form;
        QPoint place;
    } rows[] = {{window.get(), {56, 115}}, {&main, {428, 335}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.form->Caption());
        row.form->Show();
        // The expected place is the designed one without any factor, even when the layout itself
        // is scaled.
        EXPECT_EQ(QPoint(row.form->Left(), row.form->Top()), row.place);
        // Qt's own pixels times its factor: the screen's pixels, within Qt's rounding (the X11
        // place itself is exact, which the end-to-end test checks).
        const QPoint pos = row.form->Widget()->pos();
        const qreal ratio = row.form->Widget()->devicePixelRatioF();
        // Qt places windows in whole units of its own, each worth ratio screen pixels, so the
        // error can reach half a unit. With a ratio of 1.5, 56 becomes 37.33 -> 37, which is 55.5
        // on screen: off by 0.5, within 0.76. The 0.01 absorbs floating-point error.
        EXPECT_LE(std::abs(pos.x() * ratio - row.place.x()), ratio / 2 + 0.01);
        EXPECT_LE(std::abs(pos.y() * ratio - row.place.y()), ratio / 2 + 0.01);
        row.form->Hide();
    }
}

TEST_F(VideoWindow, EveryCaptionFitsInsideItsControl) {
    TVideo& w = *window;
    // Measures with the control's own font, not the window's, because some controls have fonts of
    // a different height.
    const auto advance = [](vcl::TControl* c) {
        return QFontMetrics(c->Widget()->font())
            .horizontalAdvance(QString::fromStdString(c->Caption()));
    };
    for (vcl::TBitBtn* b : {w.CancelBtn, w.StartVideoBtn, w.StopVideoBtn, w.SingleImageBtn,
                            w.StartDspBtn, w.StopDspBtn, w.VideoFormatBtn, w.VideoDisplayBtn,
                            w.VideoSourceBtn, w.StoreVideoFrameBBtn}) {
        SCOPED_TRACE(b->Caption());
        // The button reports where it draws glyph and text, so the margins can be checked without
        // looking at pixels.
        const vcl::TBitBtn::Layout l = b->GlyphLayout();
        EXPECT_GE(l.glyphX, 2);
        EXPECT_GE(l.textX, l.glyphX + 16 + 2);  // clear of the glyph
        // At scale 1 the Start button is 75 wide: the text begins at 20 or later and must end by
        // 73, which leaves the caption at most 53 pixels.
        EXPECT_LE(l.textX + advance(b), b->Width() - 2);
        EXPECT_GE(l.textY, 1);
        EXPECT_LE(l.textY + QFontMetrics(b->Widget()->font()).height(), b->Height());
    }
    for (vcl::TWinControl* c :
         {static_cast<vcl::TWinControl*>(w.CapRBtn), static_cast<vcl::TWinControl*>(w.MciRBtn),
          static_cast<vcl::TWinControl*>(w.LoopCBox)}) {
        SCOPED_TRACE(c->Caption());
        QStyleOptionButton option;
        // Fills the option with the widget's state, rectangle and font metrics. The style needs
        // these to work out how much room is left beside the indicator.
        option.initFrom(c->Widget());
        option.text = QString::fromStdString(c->Caption());
        // Of the three only LoopCBox is a check box, and the style keeps separate contents
        // rectangles for the two kinds.
        const bool radio = c != w.LoopCBox;
        const QRect contents = c->Widget()->style()->subElementRect(
            radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents, &option,
            c->Widget());
        EXPECT_LE(advance(c), contents.width());
        // QRect::right() is the last column inside the rectangle, so the limit is Width() - 1 and
        // not Width().
        EXPECT_LE(contents.right(), c->Width() - 1);
        EXPECT_LE(QFontMetrics(c->Widget()->font()).height(), c->Height());
    }
    // Labels stay in the window and off every other control.
    const auto rectOf = [](vcl::TControl* c) { return c->Widget()->geometry(); };
    // geometry() is relative to the parent widget, so this rectangle and the comparisons below fit
    // direct children of the window only.
    const QRect client(0, 0, w.ClientWidth(), w.ClientHeight());
    for (vcl::TLabel* label :
         {w.Label5, w.Label1, w.Label3, w.Label4, w.Label6, w.VideoLabel, w.Label2, w.Label7}) {
        SCOPED_TRACE(label->Caption());
        EXPECT_TRUE(client.contains(rectOf(label)));
        for (vcl::TControl* other : w.Controls()) {
            // A label trivially overlaps itself, and pairs of labels are not compared; the check
            // is about text running into buttons, edits and the like.
            if (other == label || dynamic_cast<vcl::TLabel*>(other)) continue;
            EXPECT_FALSE(rectOf(label).intersects(rectOf(other))) << other->Caption();
        }
    }
    // Covers the remaining controls too, so a layout that grows must make the client area grow
    // with it.
    for (vcl::TControl* c : w.Controls()) EXPECT_TRUE(client.contains(rectOf(c))) << c->Caption();
}

// Shows the window as the active one, so that focus and keys behave as on a desktop.
void Activate(vcl::TForm& form) {
    form.Show();
    QApplication::setActiveWindow(form.Widget());
    // Activation arrives from the window system as an event, so it has to be waited for;
    // focusWidget() is not dependable before. ASSERT_TRUE can be used only in a function that
    // returns void.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
}

TEST_F(VideoWindow, TabFromCapDriverReachesMciDriverWhileBothAreUnchecked) {
    Activate(*window);
    // Both must be unchecked to begin with, since the way Qt moves focus among radio buttons can
    // depend on which one is checked.
    ASSERT_FALSE(window->CapRBtn->Checked());
    ASSERT_FALSE(window->MciRBtn->Checked());
    window->CapRBtn->Widget()->setFocus(Qt::TabFocusReason);
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    // sendEvent delivers the key straight to the widget and returns after it is handled, so the
    // focus can be read on the next line. CapRBtn and MciRBtn are neighbours in the tab order, 14
    // and 15.
    QApplication::sendEvent(window->CapRBtn->Widget(), &tab);
    EXPECT_EQ(QApplication::focusWidget(), window->MciRBtn->Widget());
    EXPECT_TRUE(calls().empty());  // focus checks nothing and calls no controller
}

TEST_F(VideoWindow, StopDisabledAtTheFrameLimitHandsFocusToTheSecondsWithNothingSelected) {
    Activate(*window);
    // Focus has to sit on Start before the click, because the test follows where it goes when that
    // button is disabled. By tab order the path is Start (2), Stop (3), Edit1 (4).
    window->StartVideoBtn->Widget()->setFocus();
    window->StartVideoBtn->Click();
    // Start disabled itself: focus went on to Stop, the next enabled control.
    EXPECT_EQ(QApplication::focusWidget(), window->StopVideoBtn->Widget());
    // Calls the handler directly in place of a status message; it disables Stop, which holds the
    // focus at that moment.
    window->CapStatus(nullptr);
    EXPECT_EQ(QApplication::focusWidget(), window->Edit1->Widget());
    // QLineEdit selects its whole text when focus arrives by Tab, so focus handed on by a disabled
    // button could leave the seconds highlighted.
    EXPECT_FALSE(static_cast<QLineEdit*>(window->Edit1->Widget())->hasSelectedText());
}

// --- Glyphs and icon -----------------------------------------------------------------------

TEST(Glyphs, AreTwoSixteenColourPicturesOnAnOliveBackground) {
    using glyphs::Glyph;
    const QRgb olive = qRgb(128, 128, 0);
    std::set<QString> seen;
    for (Glyph g : {Glyph::Play, Glyph::Stop, Glyph::WalkingFigure, Glyph::Document, Glyph::Monitor,
                    Glyph::Camera}) {
        SCOPED_TRACE(static_cast<int>(g));
        const QImage image = glyphs::Make(g);
        // Two 16 x 16 pictures side by side: columns 0 to 15 hold the enabled form, 16 to 31 the
        // disabled one. Both sizes are ASSERTs because the loops below read pixels by these
        // numbers.
        ASSERT_EQ(image.size(), QSize(32, 16));
        ASSERT_EQ(image.colorCount(), 16);
        EXPECT_EQ(image.pixel(0, 15), olive);  // the colour drawn transparent
        int picture = 0, grey = 0, shadow = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                if (image.pixel(x, y) != olive) ++picture;
                // The same place in the right half: x = 15 reads column 31, the last one.
                const QRgb disabled = image.pixel(16 + x, y);
                // The disabled form holds nothing but grey, white and background.
                EXPECT_TRUE(disabled == olive || disabled == qRgb(128, 128, 128) ||
                            disabled == qRgb(255, 255, 255))
                    << x << "," << y;
                // Adding a bool counts 0 or 1.
                grey += disabled == qRgb(128, 128, 128);
                shadow += disabled == qRgb(255, 255, 255);
                // Grey sits only where the enabled picture has something.
                if (disabled == qRgb(128, 128, 128)) {
                    EXPECT_NE(image.pixel(x, y), olive);
                }
            }
        }
        // Out of 256 pixels each. The three lower limits rule out an empty picture or a disabled
        // form without its grey or its white, while leaving the drawing itself free.
        EXPECT_GT(picture, 30);
        EXPECT_GT(grey, 10);
        EXPECT_GT(shadow, 5);
        // Six different pictures.
        QByteArray bytes(reinterpret_cast<const char*>(image.constBits()),
                         static_cast<int>(image.sizeInBytes()));
        // Only the pixel data goes into the key, not the colour table, so glyphs differing merely
        // in their palette would count as the same. The set drops duplicates, which would leave
        // fewer than six.
        seen.insert(QString::fromLatin1(bytes.toHex()));
    }
    EXPECT_EQ(seen.size(), 6u);
}

TEST(MainIcon, IsOneThirtyTwoPixelPictureInSixteenColours) {
    const QImage icon = MainIconImage();
    ASSERT_EQ(icon.size(), QSize(32, 32));
    EXPECT_LE(icon.colorCount(), 16);
    std::set<QRgb> used;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) used.insert(icon.pixel(x, y));
    // pixel() returns the colour and not the table index, so equal entries in the table count
    // once. Five distinct colours rule out a blank or nearly plain icon.
    EXPECT_GE(used.size(), 5u);
}

}  // namespace
