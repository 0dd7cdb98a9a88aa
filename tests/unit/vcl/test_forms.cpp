/*
 * Drives forms, controls, message boxes, window messages and the application loop on live Qt
 * widgets. ShowModal, ShowMessage and Run block their caller, so a test first queues its clicks
 * and checks on timers and then makes the blocking call, whose event loop runs them. Handlers are
 * bound to small local objects that count calls, throw or open another form. Tests that replace
 * the global Application, set its error hook or change the environment undo that before they end.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "platform/vcl/Vcl.h"

using namespace vcl;

namespace {

// Even with 0 ms the action waits for an event loop to run, so it can be queued ahead of a
// blocking call. Most actions capture test locals by reference, so they must have run before the
// test returns.
void later(int ms, std::function<void()> action) {
    QTimer::singleShot(ms, qApp, std::move(action));
}

// What a message box showed; filled by a poller that closes the box with OK.
struct SeenBox {
    bool seen = false;
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool onlyOk = false;
};

// Polls every 5 ms from its construction. It has to exist before the call that opens the box,
// because that call does not return until the box is closed. It writes through a reference, so the
// SeenBox must outlive it and is declared first.
class BoxCloser {
public:
    explicit BoxCloser(SeenBox& seen) {
        QObject::connect(&timer_, &QTimer::timeout, [&seen] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Ticks before the box opens, or while the active modal window is a form, change
            // nothing.
            if (!box) return;
            seen.seen = true;
            seen.title = box->windowTitle();
            seen.text = box->text();
            seen.icon = box->icon();
            seen.onlyOk = box->buttons().size() == 1 && box->button(QMessageBox::Ok);
            // The click comes last because it ends the box; everything worth checking has been
            // copied by then.
            box->button(QMessageBox::Ok)->click();
        });
        timer_.start(5);
    }

private:
    QTimer timer_;
};

// A form with an OK button (ModalResult mrOk) and a cancel-kind button, counting clicks.
struct Dialog {
    // Declared before the buttons, whose initialisers take its address.
    TForm form;
    TButton* ok = new TButton(&form);
    TBitBtn* cancel = new TBitBtn(&form);
    int okClicks = 0, cancelClicks = 0;
    // The form's ModalResult as the cancel handler found it, which lets a test prove that the
    // result was set before the handler ran.
    int resultSeenByCancel = mrNone;
    Dialog() {
        form.SetClientSize(200, 100);
        ok->SetBounds(10, 10, 75, 25);
        ok->SetCaption("OK");
        ok->ModalResult = mrOk;
        cancel->SetBounds(100, 10, 75, 25);
        // No ModalResult is assigned to this button here; the mrCancel that the tests expect has
        // to come from its kind.
        cancel->SetKind(bkCancel);
        ok->OnClick = Method<Dialog, &Dialog::OkClick>(this);
        cancel->OnClick = Method<Dialog, &Dialog::CancelClick>(this);
    }
    void OkClick(TObject*) { ++okClicks; }
    void CancelClick(TObject*) {
        ++cancelClicks;
        resultSeenByCancel = form.ModalResult;
    }
};

// Swaps in a fresh application object for tests of Run and Terminate.
class FreshApplication {
public:
    // `app` is declared ahead of `saved_`, so it is fully built before the global points at it.
    FreshApplication() : saved_(Application) { Application = &app; }
    ~FreshApplication() {
        // The forms go while Application still points at the object that created them; only then
        // does the previous one return.
        app.DestroyForms();
        Application = saved_;
    }
    TApplication app;

private:
    TApplication* saved_;
};

TEST(ShowModal, AButtonsModalResultReachesTheFormBeforeItsHandlerAndEndsTheShowing) {
    Dialog d;
    int shows = 0;
    // A member function of a local struct cannot use the test's local variables, so the counter is
    // reached through a pointer.
    struct Count {
        int* n;
        void Show(TObject*) { ++*n; }
    } count{&shows};
    d.form.OnShow = Method<Count, &Count::Show>(&count);
    // Another window, whose button must take no input meanwhile.
    // Another window, whose button must take no input meanwhile (clicked through the
    // window system, where modality is enforced).
    Dialog other;
    other.form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(other.form.Widget()));
    const auto clickOtherOk = [&] {
        // The point (40, 22) lies inside the OK button, which spans x from 10 to 85 and y from 10
        // to 35.
        QTest::mouseClick(other.form.Widget()->windowHandle(), Qt::LeftButton, {}, QPoint(40, 22));
    };
    clickOtherOk();
    // Proves that the click hits the button while nothing is modal. Without this, an unchanged
    // count later could just mean that the click missed.
    ASSERT_EQ(other.okClicks, 1);
    later(0, [&] {
        EXPECT_TRUE(d.form.Widget()->isVisible());
        EXPECT_EQ(QApplication::activeModalWidget(), d.form.Widget());
        clickOtherOk();
        // Must be the last step, since it ends the showing that the checks above depend on.
        QTest::mouseClick(d.ok->Widget(), Qt::LeftButton);
    });
    EXPECT_EQ(d.form.ShowModal(), mrOk);
    // Still 1 from the first click: the one made during the modal showing was held back.
    EXPECT_EQ(other.okClicks, 1);
    EXPECT_EQ(d.okClicks, 1);
    EXPECT_FALSE(d.form.Widget()->isVisible());
    // The modality must be taken off again, or a later plain Show would still block other windows.
    EXPECT_EQ(d.form.Widget()->windowModality(), Qt::NonModal);

    // OnShow runs on every showing.
    later(0, [&] { d.form.SetModalResult(mrCancel); });
    // This showing ends through a result set from code, with no button involved.
    EXPECT_EQ(d.form.ShowModal(), mrCancel);
    EXPECT_EQ(shows, 2);
}

TEST(ShowModal, EscapeClicksTheCancelButtonUnlessAModifierIsHeld) {
    Dialog d;
    later(0, [&] {
        // The focus is on the OK button, so Escape has to get from a child control to the form's
        // cancel button.
        d.ok->Widget()->setFocus();
        QTest::keyClick(d.ok->Widget(), Qt::Key_Escape, Qt::ShiftModifier);
        QTest::keyClick(d.ok->Widget(), Qt::Key_Escape, Qt::ControlModifier);
        QTest::keyClick(d.ok->Widget(), Qt::Key_Escape, Qt::AltModifier);
        // Checked before the plain Escape is sent, as that one ends the showing and sets both
        // values.
        EXPECT_EQ(d.cancelClicks, 0);
        EXPECT_EQ(d.form.ModalResult, mrNone);
        QTest::keyClick(d.ok->Widget(), Qt::Key_Escape);
    });
    EXPECT_EQ(d.form.ShowModal(), mrCancel);
    EXPECT_EQ(d.cancelClicks, 1);
    // The handler already saw mrCancel, so the result is stored before OnClick runs.
    EXPECT_EQ(d.resultSeenByCancel, mrCancel);
}

TEST(ShowModal, EscapeReachesTheFormFromEveryKindOfFocusedControl) {
    Dialog d;
    auto* edit = new TEdit(&d.form);
    edit->SetReadOnly(true);
    auto* bar = new TTrackBar(&d.form);
    auto* check = new TCheckBox(&d.form);
    auto* radio = new TRadioButton(&d.form);
    auto* upDown = new TUpDown(&d.form);
    // The same form is shown six times, once for each control, the cancel button included.
    // Resetting the count makes the 1 below mean a single click for this Escape, not a running
    // total.
    for (TControl* focus : std::vector<TControl*>{edit, bar, check, radio, upDown, d.cancel}) {
        d.cancelClicks = 0;
        later(0, [&] {
            focus->Widget()->setFocus();
            QTest::keyClick(focus->Widget(), Qt::Key_Escape);
        });
        EXPECT_EQ(d.form.ShowModal(), mrCancel);
        EXPECT_EQ(d.cancelClicks, 1);
    }
}

TEST(ShowModal, EscapeDoesNothingWhenTheCancelButtonIsDisabled) {
    Dialog d;
    d.cancel->SetEnabled(false);
    later(0, [&] {
        QTest::keyClick(d.form.Widget(), Qt::Key_Escape);
        EXPECT_EQ(d.form.ModalResult, mrNone);
        // Escape must have left the form open, so the action ends the showing itself; otherwise
        // ShowModal would keep waiting.
        d.form.SetModalResult(mrOk);
    });
    EXPECT_EQ(d.form.ShowModal(), mrOk);
    EXPECT_EQ(d.cancelClicks, 0);
}

TEST(ShowModal, CloseBoxAndWmCloseEndTheShowingWithCancelAndRunNoHandler) {
    Dialog d;
    later(0, [&] { d.form.Widget()->close(); });
    EXPECT_EQ(d.form.ShowModal(), mrCancel);
    // Posted from within the modal loop, so the message arrives while the form is showing.
    later(0, [&] { PostMessageA(d.form.Handle(), WM_CLOSE, 0, 0); });
    EXPECT_EQ(d.form.ShowModal(), mrCancel);
    // Neither count can be negative, so a sum of 0 means that no handler ran in either showing.
    EXPECT_EQ(d.cancelClicks + d.okClicks, 0);
    EXPECT_FALSE(d.form.Widget()->isVisible());
}

TEST(ShowModal, AVisibleFormCannotBeShownModally) {
    TForm form;
    form.Show();
    // The call has to throw before it enters a loop, since nothing here would end one.
    EXPECT_THROW(form.ShowModal(), EInvalidOperation);
}

TEST(Application, TerminateEndsAModalShowingWithCancelAndThenTheLoop) {
    FreshApplication fresh;
    TForm* main = nullptr;
    // CreateForm fills in the pointer, and the first form created becomes the main form.
    fresh.app.CreateForm(main);
    EXPECT_EQ(fresh.app.MainForm(), main);
    EXPECT_NE(win::HandleOf(main->Widget()), 0u);  // the main form's window exists at once
    Dialog d;
    int result = -1;
    // Opens the dialog from a click handler, so that its modal loop is nested inside the one of
    // Run.
    struct Opener {
        Dialog* d;
        int* result;
        void Click(TObject*) { *result = d->form.ShowModal(); }
    } opener{&d, &result};
    auto* start = new TButton(main);
    start->OnClick = Method<Opener, &Opener::Click>(&opener);
    // This action stays inside Click until the dialog closes. The 20 ms timer therefore fires in
    // the nested loop, where Terminate has to end the dialog first and then the outer loop.
    later(0, [&] { start->Click(); });
    later(20, [&] {
        EXPECT_TRUE(d.form.Modal());
        fresh.app.Terminate();
    });
    fresh.app.Run();
    EXPECT_EQ(result, mrCancel);
    // The mrCancel came from the termination and not from a click on the cancel button.
    EXPECT_EQ(d.cancelClicks, 0);
    EXPECT_TRUE(fresh.app.Terminated());
    EXPECT_EQ(fresh.app.MainForm(), nullptr);  // the forms are gone
}

TEST(Application, ClosingTheMainWindowEndsTheLoop) {
    FreshApplication fresh;
    TForm* main = nullptr;
    TForm* second = nullptr;
    fresh.app.CreateForm(main);
    fresh.app.CreateForm(second);
    EXPECT_EQ(fresh.app.MainForm(), main);
    // Runs inside the loop: Run has shown the main form by then and left the second one hidden.
    // Closing the main window alone must be enough to end the loop.
    later(0, [&] {
        EXPECT_TRUE(main->Widget()->isVisible());
        EXPECT_FALSE(second->Widget()->isVisible());
        main->Widget()->close();
    });
    fresh.app.Run();
    EXPECT_TRUE(fresh.app.Terminated());
}

TEST(Application, TitleIsTheProgramFileNameWithoutExtension) {
    // Depends on the name of the test executable; renaming it breaks this check and the box titles
    // compared below.
    EXPECT_EQ(Application->Title(), "test_vcl");
}

TEST(ErrorReport, AnErrorInAHandlerIsShownInAStopBoxAndTheLoopGoesOn) {
    Dialog d;
    struct Thrower {
        // Raises EConvertError inside a handler that was called from Qt's event dispatch.
        void Click(TObject*) { StrToInt("abc"); }
    } thrower;
    auto* bad = new TButton(&d.form);
    bad->SetBounds(10, 50, 75, 25);
    bad->OnClick = Method<Thrower, &Thrower::Click>(&thrower);
    SeenBox box;
    BoxCloser closer(box);
    // This click opens the error box and returns only after the closer has pressed OK. The second
    // click, at 30 ms, then ends the form, and the mrOk it yields shows that the modal loop
    // survived the error.
    later(0, [&] { QTest::mouseClick(bad->Widget(), Qt::LeftButton); });
    later(30, [&] { QTest::mouseClick(d.ok->Widget(), Qt::LeftButton); });
    EXPECT_EQ(d.form.ShowModal(), mrOk);
    EXPECT_TRUE(box.seen);
    EXPECT_EQ(box.title, "test_vcl");
    EXPECT_EQ(box.text, "'abc' is not a valid integer value");
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_TRUE(box.onlyOk);
}

TEST(ErrorReport, EveryDispatchPathCatches) {
    std::vector<std::string> reported;
    // Collecting the errors here spares the test from closing a box for each one.
    Application->OnException = [&](const std::exception& e) { reported.push_back(e.what()); };
    struct Thrower {
        void Throw(TObject*) { throw EFCreateError("Cannot create file x"); }
        static void Message(void*, TMessage& m) {
            // Set before the throw, so that the 5 returned by SendMessageA shows that the result
            // outlives the error.
            m.Result = 5;
            throw std::runtime_error("message");
        }
    } thrower;
    TForm form;
    form.SetClientSize(200, 200);
    auto* button = new TButton(&form);
    auto* radio = new TRadioButton(&form);
    auto* bar = new TTrackBar(&form);
    button->OnClick = Method<Thrower, &Thrower::Throw>(&thrower);
    radio->OnClick = button->OnClick;
    bar->OnChange = button->OnClick;
    form.OnShow = button->OnClick;
    form.SetMessageHandler(MM_MCINOTIFY, &Thrower::Message, nullptr);
    // Runs OnShow and so gives the first report. The click, the radio button and the slider bring
    // the other three file errors; the sent and the posted message bring the last two.
    form.Show();
    button->Click();
    radio->UserClick();
    bar->UserMove(3);
    EXPECT_EQ(SendMessageA(form.Handle(), MM_MCINOTIFY, 0, 0), 5);
    PostMessageA(form.Handle(), MM_MCINOTIFY, 0, 0);
    // The posted message is handled only here, so this has to come before the hook is cleared.
    QCoreApplication::processEvents();
    // The hook refers to the local `reported` and must not outlast it.
    Application->OnException = nullptr;
    EXPECT_EQ(reported, (std::vector<std::string>{"Cannot create file x", "Cannot create file x",
                                                  "Cannot create file x", "Cannot create file x",
                                                  "message", "message"}));
    // From code, the slider's change handler's error goes to the caller.
    EXPECT_THROW(bar->SetPosition(5), EFCreateError);
}

TEST(Messages, SentAndPostedMessagesReachTheFormsHandlerWithTheirResult) {
    struct Got {
        std::vector<TMessage> messages;
        // Static, so the object comes in through `data`, the pointer given to SetMessageHandler.
        static void Notify(void* data, TMessage& m) {
            static_cast<Got*>(data)->messages.push_back(m);
            m.Result = 0x1234;
        }
    } got;
    TForm form;
    form.SetMessageHandler(MM_MCINOTIFY, &Got::Notify, &got);
    const HWND h = form.Handle();
    EXPECT_EQ(win::WidgetOf(h), form.Widget());
    EXPECT_EQ(SendMessageA(h, MM_MCINOTIFY, 1, 77), 0x1234);
    EXPECT_EQ(SendMessageA(h, WM_USER, 0, 0), 0);  // no handler for it
    PostMessageA(h, MM_MCINOTIFY, 4, 88);
    // Still 1: WM_USER did not reach this handler, and the posted message waits until events are
    // processed.
    EXPECT_EQ(got.messages.size(), 1u);
    QCoreApplication::processEvents();
    // An ASSERT, because the lines below index the second element.
    ASSERT_EQ(got.messages.size(), 2u);
    EXPECT_EQ(got.messages[1].Msg, MM_MCINOTIFY);
    EXPECT_EQ(got.messages[1].WParam, 4u);
    EXPECT_EQ(got.messages[1].LParam, 88);
}

TEST(ShowMessage, ShowsTheTextUnderTheTitleWithOkAndWaits) {
    SeenBox box;
    BoxCloser closer(box);
    // Blocks until the closer, whose timer runs in the box's own event loop, presses OK.
    ShowMessage("Camera: Error in capFileSetCaptureFile");
    EXPECT_TRUE(box.seen);
    EXPECT_EQ(box.title, "test_vcl");
    EXPECT_EQ(box.text, "Camera: Error in capFileSetCaptureFile");
    // NoIcon is also the field's initial value, so this check counts only together with
    // `box.seen`.
    EXPECT_EQ(box.icon, QMessageBox::NoIcon);
    EXPECT_TRUE(box.onlyOk);
}

TEST(Form, SingleBorderFixesTheClientSizeAndThePlaceIsAsDesigned) {
    TForm form;
    form.SetBorderStyle(bsSingle);
    form.SetScreenPos(56, 115);
    form.SetClientSize(690, 420);
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(form.Widget()->minimumSize(), QSize(690, 420));
    EXPECT_EQ(form.Widget()->maximumSize(), QSize(690, 420));
    EXPECT_EQ(form.Widget()->pos(), QPoint(56, 115));
    EXPECT_TRUE(form.Widget()->isWindow());

    // Without a window manager there is no frame: the outer size is the client size.
    TForm framed;
    framed.SetOuterBounds(428, 335, 214, 109);
    framed.Show();
    // The frame is measured after Show. If it took 4 pixels of width in all, the client width
    // would be 214 - 4 = 210.
    const QSize frame = framed.Widget()->frameGeometry().size() - framed.Widget()->size();
    EXPECT_EQ(framed.Widget()->frameGeometry().size(), QSize(214, 109));
    EXPECT_EQ(framed.ClientWidth(), 214 - frame.width());
    // For a window, pos() includes the frame, so this holds whatever the frame's thickness.
    EXPECT_EQ(framed.Widget()->pos(), QPoint(428, 335));

    TForm sizeable;
    sizeable.SetClientSize(200, 80);
    EXPECT_EQ(sizeable.Widget()->size(), QSize(200, 80));
    // With the default border style the client size is only a starting size and not a limit.
    EXPECT_NE(sizeable.Widget()->maximumSize(), QSize(200, 80));
}

// On a Wayland desktop the windows keep their places by running on X11 through XWayland;
// the user's own choice of platform wins.
TEST(WindowSystem, WaylandWithXWaylandRunsOnX11UnlessThePlatformIsChosen) {
    struct Case {
        const char* platform;  // nullptr: unset
        const char* wayland;
        const char* display;
        const char* expected;  // nullptr: left unset
    } cases[] = {
        {nullptr, "wayland-0", ":0", "xcb;wayland"},  // GNOME on Wayland with XWayland
        {"wayland", "wayland-0", ":0", "wayland"},    // the user's choice
        {"offscreen", "wayland-0", ":0", "offscreen"},
        {nullptr, "wayland-0", nullptr, nullptr},  // no XWayland: nothing to choose
        {nullptr, nullptr, ":0", nullptr},         // plain X11
        {"", "wayland-0", ":0", "xcb;wayland"},    // set but empty is no choice
    };
    const auto keep = [](const char* name) {
        const char* v = std::getenv(name);
        // Copied into a string because later changes to the environment may invalidate the
        // pointer. nullopt keeps an unset variable apart from an empty one.
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    const auto put = [](const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    };
    // Taken before the first row changes anything. The loop uses EXPECT and not ASSERT, so a
    // failing row cannot return before the values are restored.
    const auto saved =
        std::make_tuple(keep("QT_QPA_PLATFORM"), keep("WAYLAND_DISPLAY"), keep("DISPLAY"));
    for (const Case& c : cases) {
        put("QT_QPA_PLATFORM", c.platform);
        put("WAYLAND_DISPLAY", c.wayland);
        put("DISPLAY", c.display);
        ChooseWindowSystem();
        const char* now = std::getenv("QT_QPA_PLATFORM");
        if (c.expected) {
            EXPECT_STREQ(now, c.expected);
        } else {
            EXPECT_EQ(now, nullptr);
        }
    }
    const auto restore = [&](const char* name, const std::optional<std::string>& v) {
        put(name, v ? v->c_str() : nullptr);
    };
    restore("QT_QPA_PLATFORM", std::get<0>(saved));
    restore("WAYLAND_DISPLAY", std::get<1>(saved));
    restore("DISPLAY", std::get<2>(saved));
}

}  // namespace
