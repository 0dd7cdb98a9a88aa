// The capture controller against a recording capture service: exact commands, their order,
// which results matter, and the status callback's frame limit.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "FakeCapture.h"
#include "capture/AviCap.h"
#include "capture/VideoCap.h"
#include "capture/VideoCapState.h"

namespace {

using fake::CaptureEvent;

// One line per event, so that a whole sequence compares at once and prints readably.
std::string Describe(const CaptureEvent& e) {
    // Three kinds are complete in one line and return here; only a message goes on to the code
    // below the switch.
    switch (e.kind) {
        case CaptureEvent::Create:
            return "create";
        case CaptureEvent::Destroyed:
            return "destroyed";
        case CaptureEvent::Describe:
            return "describe " + std::to_string(e.index) + " " + std::to_string(e.nameSize) + " " +
                   std::to_string(e.versionSize);
        case CaptureEvent::Message:
            break;
    }
    std::string line = "msg " + std::to_string(e.msg) + " " + std::to_string(e.wParam);
    // The address of a callback differs between builds, so it is written as a word: "null",
    // "callback" for the controller's own function, or "other".
    if (e.msg == WM_CAP_SET_CALLBACK_STATUSA) {
        if (e.lParam == 0) return line + " null";
        return line +
               (e.lParam == reinterpret_cast<LPARAM>(&CapStatusCallback) ? " callback" : " other");
    }
    if (!e.text.empty()) return line + " \"" + e.text + "\"";
    // A pointer is reduced to "ptr" for the same reason; a text, when there is one, has already
    // been returned in quotes.
    return line + (e.lParam ? " ptr" : " 0");
}

// Gives everything recorded since the list was last cleared. Tests that look at one step clear the
// events just before it.
std::vector<std::string> Events() {
    std::vector<std::string> out;
    for (const auto& e : fake::Capture().events) out.push_back(Describe(e));
    return out;
}

// The expected probe of drivers 0 to count - 1. A driver 3 that connects needs Connects(4),
// because its own attempt counts too.
std::vector<std::string> Connects(int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back("msg 1034 " + std::to_string(i) + " 0");
    return out;
}

// Joins the lists in argument order; the fold over the comma operator runs strictly from left to
// right.
template <class... Parts>
std::vector<std::string> Join(const Parts&... parts) {
    std::vector<std::string> out;
    (out.insert(out.end(), parts.begin(), parts.end()), ...);
    return out;
}

// What each open sends first: the window is made, the status callback is cleared, and then it is
// set.
const std::vector<std::string> kRegister = {"create", "msg 1027 0 null", "msg 1027 0 callback"};
// Closing removes the callback before it disconnects the driver and destroys the window, so no
// status can arrive from a window on its way out.
const std::vector<std::string> kClose = {"msg 1027 0 null", "msg 1035 0 0", "destroyed"};

// Closes the next message box from the event loop and keeps its text.
std::string CloseNextMessageBox(const std::function<void()>& action) {
    // `action` is expected to block in a message box, so the box has to be closed from inside its
    // own event loop. A repeating timer does that, and both locals are shared with it by
    // reference.
    std::string text;
    bool seen = false;
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [&] {
        QWidget* box = QApplication::activeModalWidget();
        // When no widget is reported as modal, a visible top-level dialog is accepted instead.
        if (!box) {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && qobject_cast<QDialog*>(w)) box = w;
        }
        // Only the first box is read and closed. The timer keeps firing while `action` runs, so
        // without `seen` a later tick could add to the text.
        if (!box || seen) return;
        seen = true;
        if (auto* message = qobject_cast<QMessageBox*>(box)) {
            text = message->text().toStdString();
        } else {
            // A dialog that is not a QMessageBox has no single text, so its non-empty labels are
            // strung together.
            for (QLabel* label : box->findChildren<QLabel*>())
                if (!label->text().isEmpty()) text += label->text().toStdString();
        }
        if (auto* dialog = qobject_cast<QDialog*>(box))
            dialog->done(QDialog::Accepted);
        else
            box->close();
    });
    // Must be started before `action`, which may not return until the box is closed.
    timer->start(10);
    action();
    // Ends the ticks before the locals captured by reference go out of scope.
    delete timer;
    // A box that never came gives a text of its own, so it cannot be mistaken for a box with an
    // empty text.
    return seen ? text : "(no message box)";
}

struct HandlerLog {
    int calls = 0;
    // Starts as a non-null marker, so a null sender found later proves that the handler was called
    // with null.
    vcl::TObject* sender = reinterpret_cast<vcl::TObject*>(1);
    // Static, so it fits the plain function and data pointer of a status handler; the log itself
    // travels as `data`.
    static void Record(void* data, vcl::TObject* sender) {
        auto* log = static_cast<HandlerLog*>(data);
        ++log->calls;
        log->sender = sender;
    }
};

// Gives each test a freshly initialised controller, wired to a panel, a label and a logging
// handler, with the capture service replaced by a recorder. The controller keeps module state, so
// both ends of a test reset it. The form is a member and outlives TearDown, so the panel still
// exists while the window is closed.
class CaptureController : public ::testing::Test {
protected:
    void SetUp() override {
        fake::Capture().Reset();
        VideoCapInitialize();
        form = std::make_unique<vcl::TForm>();
        // The form is passed as owner, which is why the fixture holds plain pointers and deletes
        // neither the panel nor the label.
        panel = new vcl::TPanel(form.get());
        panel->SetBounds(5, 5, 320, 240);
        label = new vcl::TLabel(form.get());
        SetCapPanel(panel);
        SetCapStatusLabel(label);
        SetCapStatusHandler({&HandlerLog::Record, &handler});
    }
    void TearDown() override {
        // Closes while the recorder still knows the window; resetting the recorder first would
        // take that away. Tests that have already closed lose nothing, as a second close sends
        // nothing.
        CapClose();
        fake::Capture().Reset();
        VideoCapFinalize();
    }
    // Opens with driver 0 connecting and taking the setup, then forgets the events so far.
    void OpenWithDriver() {
        fake::Capture().script.connect[0] = 1;
        // A fatal failure here leaves only this helper, not the test that called it.
        ASSERT_TRUE(CapOpen());
        fake::Capture().events.clear();
    }

    std::unique_ptr<vcl::TForm> form;
    vcl::TPanel* panel = nullptr;
    vcl::TLabel* label = nullptr;
    // SetUp registers the address of this member. Tests clear it by assignment, which keeps that
    // address valid.
    HandlerLog handler;
};

TEST_F(CaptureController, OpenMakesTheWindowProbesToTheFirstDriverAndNamesTheCaptureFile) {
    auto& service = fake::Capture();
    service.script.connect[3] = 1;
    // Driver 4 would connect as well, so a probe that did not stop at the first success would show
    // in the events.
    service.script.connect[4] = 1;
    service.script.drivers[3] = "Camera Three";
    // A setup whose every other field must survive the round trip.
    service.script.setup.fMakeUserHitOKToCapture = 7;
    service.script.setup.wPercentDropForError = 9;
    service.script.setup.dwIndexSize = 34952;
    service.script.setup.wTimeLimit = 30;
    service.script.setup.AVStreamMaster = 2;
    // These three flags start as the opposite of what opening must write, so a flag left untouched
    // fails the checks below.
    service.script.setup.fYield = FALSE;
    service.script.setup.fCaptureAudio = TRUE;
    service.script.setup.fLimitEnabled = TRUE;

    EXPECT_TRUE(CapOpen());

    // After the fourth attempt connects, the setup is read (1089) and written back (1088), the
    // driver is described, and the capture file is named. The numbers 80 and 100 are the sizes of
    // the name and version buffers.
    EXPECT_EQ(Events(),
              Join(kRegister, Connects(4),
                   std::vector<std::string>{"msg 1089 96 ptr", "msg 1088 96 ptr",
                                            "describe 3 80 100", "msg 1044 0 \"Video.avi\""}));
    const CaptureEvent& create = service.events.front();
    EXPECT_EQ(create.title, "PlixaSoft");
    // The sum of WS_CHILD (0x40000000) and WS_VISIBLE (0x10000000).
    EXPECT_EQ(create.style, 0x50000000u);
    // The window sits at the panel's own corner: the panel's 5, 5 must not be added again, while
    // its 320 by 240 is taken over.
    EXPECT_EQ(create.x, 0);
    EXPECT_EQ(create.y, 0);
    EXPECT_EQ(create.width, 320);
    EXPECT_EQ(create.height, 240);
    EXPECT_EQ(create.parent, panel->Handle());
    EXPECT_NE(create.parent, 0u);
    EXPECT_EQ(create.id, 0);
    ASSERT_EQ(service.windows.size(), 1u);
    EXPECT_EQ(CapWindowHandle(), service.windows[0]);
    for (const auto& e : service.Messages()) EXPECT_EQ(e.window, service.windows[0]);
    EXPECT_EQ(service.callback, &CapStatusCallback);
    EXPECT_EQ(CapDriverNameText(), "Camera Three");

    // Message 7 is the setup written back: two callback messages (0 and 1), four connects (2 to
    // 5), the read (6), then this one.
    const CAPTUREPARMS set = service.Messages()[7].setup;
    // 1,000,000 microseconds divided by 15 frames a second, rounded up.
    EXPECT_EQ(set.dwRequestMicroSecPerFrame, 66667u);
    EXPECT_EQ(set.fYield, TRUE);
    EXPECT_EQ(set.fCaptureAudio, FALSE);
    EXPECT_EQ(set.vKeyAbort, 27u);
    EXPECT_EQ(set.fAbortLeftMouse, FALSE);
    EXPECT_EQ(set.fAbortRightMouse, FALSE);
    EXPECT_EQ(set.fLimitEnabled, FALSE);
    EXPECT_EQ(set.fMCIControl, FALSE);
    // From here on the values are those scripted above. They survive only if opening changes the
    // record it has read instead of sending a new one.
    EXPECT_EQ(set.fMakeUserHitOKToCapture, 7);
    EXPECT_EQ(set.wPercentDropForError, 9u);
    EXPECT_EQ(set.dwIndexSize, 34952u);
    EXPECT_EQ(set.wTimeLimit, 30u);
    EXPECT_EQ(set.AVStreamMaster, 2u);
}

TEST_F(CaptureController, OpenFailuresAnswerFalseAndLeaveNoWindow) {
    struct Case {
        const char* name;
        bool createFails;
        LRESULT nullCallback, callback;
        std::vector<std::string> events;
    };
    // Without a window there is nothing to close, so only the creation is seen. Once a window
    // exists, either refusal must run the full close, which clears the callback again even when
    // clearing it was what failed.
    const std::vector<Case> cases = {
        {"no window made", true, 1, 1, {"create"}},
        {"null callback refused", false, 0, 1,
         Join(std::vector<std::string>{"create", "msg 1027 0 null"}, kClose)},
        {"callback refused", false, 1, 0, Join(kRegister, kClose)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Capture().Reset();
        fake::Capture().script.createFails = c.createFails;
        fake::Capture().script.nullCallbackResult = c.nullCallback;
        fake::Capture().script.callbackResult = c.callback;
        // A description is on offer, so the name would change if a failed open went on to ask for
        // it.
        fake::Capture().script.drivers[0] = "Unused";
        EXPECT_FALSE(CapOpen());
        EXPECT_EQ(Events(), c.events);
        EXPECT_EQ(CapWindowHandle(), 0u);
        EXPECT_EQ(CapDriverNameText(), "No Driver");
    }
}

TEST_F(CaptureController, OpenWithoutAPanelDoesNothingAndKeepsTheWindow) {
    OpenWithDriver();
    const HWND window = CapWindowHandle();
    // The panel is checked before the earlier window is closed; in the other order a refused open
    // would cost the user the running window.
    SetCapPanel(nullptr);
    EXPECT_FALSE(CapOpen());
    EXPECT_TRUE(fake::Capture().events.empty());
    EXPECT_EQ(CapWindowHandle(), window);
    EXPECT_TRUE(IsWindow(window));
}

TEST_F(CaptureController, NoDriverConnectingStillOpensAndAsksTheDescriptionOfIndexTen) {
    fake::Capture().script.drivers[0] = "Driver Zero";  // described, but never connects
    EXPECT_TRUE(CapOpen());
    // Ten attempts, 0 to 9, all fail and leave the index at 10, which is then used for the
    // description. The recorder has none there, so the default name stays.
    EXPECT_EQ(Events(),
              Join(kRegister, Connects(10),
                   std::vector<std::string>{"describe 10 80 100", "msg 1044 0 \"Video.avi\""}));
    EXPECT_EQ(CapDriverNameText(), "No Driver");
    EXPECT_NE(CapWindowHandle(), 0u);
}

TEST_F(CaptureController, AnUnreadableSetupStillConnectsAndARefusedSetupMovesOn) {
    auto& script = fake::Capture().script;
    script.connect[0] = 1;
    // The read of the setup fails, so nothing is written back, yet the driver still counts as
    // connected and the probe ends at index 0.
    script.results[WM_CAP_GET_SEQUENCE_SETUP] = 0;
    EXPECT_TRUE(CapOpen());
    EXPECT_EQ(Events(), Join(kRegister, Connects(1),
                             std::vector<std::string>{"msg 1089 96 ptr", "describe 0 80 100",
                                                      "msg 1044 0 \"Video.avi\""}));
    CapClose();

    fake::Capture().Reset();
    for (WPARAM i = 0; i < 10; ++i) fake::Capture().script.connect[i] = 1;
    // A refused write does not count as connected. All ten drivers are tried with three messages
    // each, and the open still succeeds with index 10.
    fake::Capture().script.results[WM_CAP_SET_SEQUENCE_SETUP] = 0;
    EXPECT_TRUE(CapOpen());
    std::vector<std::string> probe;
    for (int i = 0; i < 10; ++i)
        probe.insert(probe.end(), {"msg 1034 " + std::to_string(i) + " 0", "msg 1089 96 ptr",
                                   "msg 1088 96 ptr"});
    EXPECT_EQ(Events(),
              Join(kRegister, probe,
                   std::vector<std::string>{"describe 10 80 100", "msg 1044 0 \"Video.avi\""}));
}

TEST_F(CaptureController, ARefusedCaptureFileShowsTheDriverNameAndStillOpens) {
    fake::Capture().script.results[WM_CAP_FILE_SET_CAPTURE_FILEA] = 0;
    bool opened = false;
    EXPECT_EQ(CloseNextMessageBox([&] { opened = CapOpen(); }),
              "No Driver: Error in capFileSetCaptureFile");
    EXPECT_TRUE(opened);
    CapClose();

    // The name read by an earlier open stays for later ones that find no description.
    fake::Capture().Reset();
    fake::Capture().script.connect[1] = 1;
    fake::Capture().script.drivers[1] = "Camera One";
    ASSERT_TRUE(CapOpen());
    CapClose();
    // Also clears the script, so no driver connects and no description is found in the open that
    // follows.
    fake::Capture().Reset();
    fake::Capture().script.results[WM_CAP_FILE_SET_CAPTURE_FILEA] = 0;
    EXPECT_EQ(CloseNextMessageBox([&] { opened = CapOpen(); }),
              "Camera One: Error in capFileSetCaptureFile");
    EXPECT_TRUE(opened);
}

TEST_F(CaptureController, OpeningAgainClosesTheEarlierWindowFirst) {
    OpenWithDriver();
    const HWND first = CapWindowHandle();
    EXPECT_TRUE(CapOpen());
    const std::vector<std::string> events = Events();
    ASSERT_GE(events.size(), 4u);
    // Compares only the start of the list: the three closing events of the earlier window, then
    // the creation of the new one.
    EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 4),
              Join(kClose, std::vector<std::string>{"create"}));
    EXPECT_EQ(fake::Capture().events[0].window, first);
    EXPECT_FALSE(IsWindow(first));
    EXPECT_NE(CapWindowHandle(), first);
    EXPECT_TRUE(IsWindow(CapWindowHandle()));
}

TEST_F(CaptureController, LongNamesAreCutToTheirBuffers) {
    fake::Capture().script.connect[0] = 1;
    fake::Capture().script.drivers[0] = std::string(120, 'd');
    ASSERT_TRUE(CapOpen());
    // All 80 places of the buffer count as name, so the cut falls at 80 and not at 79.
    EXPECT_EQ(CapDriverNameText(), std::string(80, 'd'));

    fake::Capture().events.clear();
    SetCapImageFile(std::string(300, 'i'));
    CapStoreImage();
    // Storing an image sends two messages, the frame grab and then the save; the file name travels
    // with the second.
    ASSERT_EQ(fake::Capture().Messages().size(), 2u);
    EXPECT_EQ(fake::Capture().Messages()[1].text, std::string(255, 'i'));
}

TEST_F(CaptureController, PreviewOrdersAndTheOtherCommands) {
    OpenWithDriver();
    CapStartPreview();
    // Starting sets scaling and the 40 millisecond rate before it turns overlay off; resuming,
    // below, turns overlay off first. Both switch the preview on last, when the rest is in place.
    EXPECT_EQ(Events(), (std::vector<std::string>{"msg 1077 1 0", "msg 1076 40 0", "msg 1075 0 0",
                                                  "msg 1074 1 0"}));
    fake::Capture().events.clear();
    CapResumePreview();
    EXPECT_EQ(Events(), (std::vector<std::string>{"msg 1075 0 0", "msg 1077 1 0", "msg 1076 40 0",
                                                  "msg 1074 1 0"}));
    fake::Capture().events.clear();
    SetCapImageFile("Image1.bmp");
    CapStartCapture();
    CapAbortCapture();
    CapSourceDialog();
    CapFormatDialog();
    CapDisplayDialog();
    CapStoreImage();
    // One message for each command in the order called, except that the stored image gives the
    // last two.
    EXPECT_EQ(Events(), (std::vector<std::string>{"msg 1086 0 0", "msg 1093 0 0", "msg 1066 0 0",
                                                  "msg 1065 0 0", "msg 1067 0 0", "msg 1084 0 0",
                                                  "msg 1049 0 \"Image1.bmp\""}));
}

TEST_F(CaptureController, CapabilitiesAreAskedAnewEachTime) {
    OpenWithDriver();
    auto& script = fake::Capture().script;
    script.caps.fHasDlgVideoSource = 1;
    script.caps.fHasDlgVideoFormat = 0;
    // Any non-zero value must count as offered, not just 1.
    script.caps.fHasDlgVideoDisplay = 5;
    EXPECT_TRUE(CapHasSourceDialog());
    EXPECT_FALSE(CapHasFormatDialog());
    EXPECT_TRUE(CapHasDisplayDialog());
    script.caps.fHasDlgVideoSource = 0;
    script.caps.fHasDlgVideoFormat = 1;
    EXPECT_FALSE(CapHasSourceDialog());
    EXPECT_TRUE(CapHasFormatDialog());
    // Five questions give five requests: an answer kept from an earlier call would make the list
    // shorter and miss the flags changed in between.
    EXPECT_EQ(Events(), std::vector<std::string>(5, "msg 1038 44 ptr"));

    // A service that cannot fill the record: the answer is "not offered", not stack garbage.
    script.fillCaps = false;
    script.results[WM_CAP_DRIVER_GET_CAPS] = 0;
    EXPECT_FALSE(CapHasSourceDialog());
    EXPECT_FALSE(CapHasFormatDialog());
    EXPECT_FALSE(CapHasDisplayDialog());
}

TEST_F(CaptureController, WithoutAWindowNothingIsSentAndCapabilitiesAnswerTrue) {
    CapClose();
    CapStartPreview();
    CapResumePreview();
    CapStartCapture();
    CapAbortCapture();
    CapSourceDialog();
    CapFormatDialog();
    CapDisplayDialog();
    CapStoreImage();
    EXPECT_FALSE(CapConnectDriver(0));
    // With no window the answer is "offered", the opposite of what a connected service that fails
    // to answer gives.
    EXPECT_TRUE(CapHasSourceDialog());
    EXPECT_TRUE(CapHasFormatDialog());
    EXPECT_TRUE(CapHasDisplayDialog());
    EXPECT_TRUE(fake::Capture().events.empty());
}

TEST_F(CaptureController, CloseTwiceSendsTheSecondTimeNothing) {
    OpenWithDriver();
    const HWND window = CapWindowHandle();
    CapClose();
    EXPECT_EQ(Events(), kClose);
    EXPECT_EQ(fake::Capture().events[0].window, window);
    EXPECT_EQ(CapWindowHandle(), 0u);
    EXPECT_FALSE(IsWindow(window));
    CapClose();
    // The events were not cleared after the first close, so an equal list means that the second
    // added nothing.
    EXPECT_EQ(Events(), kClose);
    EXPECT_EQ(CapDriverNameText(), "No Driver");  // driver 0 had no description; not reset
}

TEST_F(CaptureController, StatusCallbackShowsEveryTextAndEndsTheCaptureAtTheLimit) {
    struct Case {
        int id;
        const char* text;  // nullptr: no text
        std::uint32_t limit;
        bool ends;
    };
    // A capture ends only for status 510 with a count at or above the limit. The count must start
    // the text, a sign being allowed, and be followed by more text: "12" alone and " 12 frames"
    // are not read. The limit 4294967295 would be -1 as a signed number, and then every positive
    // count would reach it; the comparison must keep it large.
    const Case cases[] = {
        {510, "0 frames", 0, true},  // limit 0 is reached by the first report
        {510, "45 frames (0 dropped)", 45, true},
        {510, "44 frames (0 dropped)", 45, false},
        {510, "+7 frames", 7, true},
        {510, "-1 frames", 0, false},  // a negative count reaches no limit
        {510, "2147483647 frames", 4294967295u, false},
        {510, nullptr, 0, false},
        {300, "45 frames", 0, false},  // other statuses only show their text
        {301, nullptr, 0, false},
        // Texts whose count cannot be read end nothing.
        {510, "12", 0, false},
        {510, " 12 frames", 0, false},
        {510, "frames 12", 0, false},
        {510, "", 0, false},
    };
    OpenWithDriver();
    const HWND window = CapWindowHandle();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " '" + (c.text ? c.text : "(null)") + "' limit " +
                     std::to_string(c.limit));
        fake::Capture().events.clear();
        handler = {};
        // A leftover caption shows that a null text empties the label instead of leaving it alone.
        label->SetCaption("previous");
        SetCapFrameLimit(c.limit);

        // The answer is TRUE in every row, whether or not the capture ends.
        EXPECT_EQ(fake::Capture().callback(window, c.id, c.text), TRUE);

        EXPECT_EQ(label->Caption(), c.text ? c.text : "");
        EXPECT_EQ(Events(),
                  c.ends ? std::vector<std::string>{"msg 1093 0 0"} : std::vector<std::string>{});
        EXPECT_EQ(handler.calls, c.ends ? 1 : 0);
        if (c.ends) {
            EXPECT_EQ(handler.sender, nullptr);
        }
    }
}

TEST_F(CaptureController, EveryReportAtTheLimitEndsTheCaptureAgain) {
    OpenWithDriver();
    SetCapFrameLimit(15);
    // The first report already ends the capture, but no flag remembers it: the second, at 16,
    // sends the abort and calls the handler once more.
    fake::Capture().callback(CapWindowHandle(), 510, "15 frames");
    fake::Capture().callback(CapWindowHandle(), 510, "16 frames");
    EXPECT_EQ(Events(), (std::vector<std::string>{"msg 1093 0 0", "msg 1093 0 0"}));
    EXPECT_EQ(handler.calls, 2);
}

TEST_F(CaptureController, AnErrorOfTheStatusHandlerStaysOutOfTheCaptureService) {
    OpenWithDriver();
    std::string reported;
    // An exception must not pass through the service's callback, so it is handed to the
    // application's handler. This one captures a local by reference and is therefore removed
    // before the test ends.
    vcl::Application->OnException = [&](const std::exception& e) { reported = e.what(); };
    SetCapStatusHandler(
        {[](void*, vcl::TObject*) { throw vcl::Exception("handler failed"); }, nullptr});
    EXPECT_EQ(fake::Capture().callback(CapWindowHandle(), 510, "0 frames"), TRUE);
    vcl::Application->OnException = nullptr;
    EXPECT_EQ(reported, "handler failed");
    // The abort is sent even though the handler throws.
    EXPECT_EQ(Events(), std::vector<std::string>{"msg 1093 0 0"});
}

TEST_F(CaptureController, StatusReportsDuringTheProbeReachTheLabel) {
    fake::Capture().script.connect[2] = 1;
    // The recorder reports this status while a driver is being connected. The label shows it only
    // because the callback is registered before the probe begins.
    fake::Capture().script.connectStatus = "Connecting";
    ASSERT_TRUE(CapOpen());
    EXPECT_EQ(label->Caption(), "Connecting");
}

TEST_F(CaptureController, InitialisationGivesTheDefaults) {
    // Values other than the defaults are set first, so the checks prove a reset and not merely an
    // untouched state.
    SetCapImageFile("Image1.bmp");
    SetCapFrameLimit(45);
    VideoCapInitialize();
    EXPECT_EQ(CapWindowHandle(), 0u);
    EXPECT_EQ(CapDriverNameText(), "No Driver");
    EXPECT_EQ(CapFileNameText(), "Video.avi");
    EXPECT_EQ(CapImageFileText(), "Image.bmp");
    EXPECT_EQ(CapFrameLimitValue(), 0u);
    // The label and handler are cleared too: a status now reaches neither.
    SetCapFrameLimit(0);
    handler = {};
    // With the limit at 0, a report of 3 frames would call the handler if it were still
    // registered. The callback is called directly, as no window is open.
    EXPECT_EQ(CapStatusCallback(0, 510, "3 frames"), TRUE);
    EXPECT_EQ(handler.calls, 0);
}

}  // namespace
