// The capture-side handlers, the show handler and Cancel, against the recording controllers.

#include <QWidget>

#include "tests/unit/ui/VideoFixture.h"

namespace {

// Drives a real TVideo window through its buttons and checks two things: the exact list of
// controller calls each action makes, and the state of the widgets afterwards. CallsOf empties the
// log before the action, so setup clicks don't show up in the compared list. This list is what
// choosing "Cap Driver" must produce, in order, and several tests share it. Its limit of 45 is the
// starting 3 seconds times 15 frames.
const Calls kConnect = {"MciClose",
                        "SetCapPanel",
                        "SetCapStatusLabel",
                        "SetCapStatusHandler",
                        "CapOpen",
                        "SetCapFrameLimit(45)",
                        "CapStartPreview",
                        "CapHasSourceDialog",
                        "CapHasDisplayDialog",
                        "CapHasFormatDialog"};

TEST_F(VideoWindow, CapDriverConnectsThroughTheControllerInOrder) {
    EXPECT_EQ(CallsOf([&] { window->CapRBtn->UserClick(); }), kConnect);
    EXPECT_TRUE(window->CapRBtn->Checked());
    EXPECT_EQ(fake::record().capPanel, window->VideoArea);
    EXPECT_EQ(fake::record().capStatusLabel, window->VideoLabel);
    // The handler carries the object it is bound to, so this checks that it belongs to this
    // window.
    EXPECT_EQ(fake::record().capStatusHandler.Data, window.get());
    // Every dialog offered: the buttons stay enabled.
    EXPECT_TRUE(window->VideoSourceBtn->Enabled());
    EXPECT_TRUE(window->VideoDisplayBtn->Enabled());
    EXPECT_TRUE(window->VideoFormatBtn->Enabled());
}

TEST_F(VideoWindow, PressingACheckedRadioButtonDoesNothing) {
    window->CapRBtn->UserClick();
    EXPECT_TRUE(CallsOf([&] { window->CapRBtn->UserClick(); }).empty());
    window->MciRBtn->UserClick();
    EXPECT_TRUE(CallsOf([&] { window->MciRBtn->UserClick(); }).empty());
    EXPECT_FALSE(window->CapRBtn->Checked());
}

// The first five entries of kConnect end with CapOpen itself, so the expected list has no frame
// limit, preview or dialog query.
TEST_F(VideoWindow, FailedOpenStopsBeforeFrameLimitAndPreview) {
    fake::script().capOpen = false;
    // Makes the last check meaningful: the source button stays enabled although the driver lacks
    // the dialog, because a failed open never gets as far as asking.
    fake::script().hasSourceDialog = false;
    const Calls expected(kConnect.begin(), kConnect.begin() + 5);
    EXPECT_EQ(CallsOf([&] { window->CapRBtn->UserClick(); }), expected);
    EXPECT_TRUE(window->CapRBtn->Checked());
    EXPECT_TRUE(window->VideoSourceBtn->Enabled());
}

TEST_F(VideoWindow, DialogTheDriverLacksStaysDisabledForGood) {
    struct Row {
        bool source, display, format;
    } rows[] = {
        {false, true, true}, {true, false, true}, {true, true, false}, {false, false, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.source << row.display << row.format);
        // Each row needs a new window, since a disabled button stays disabled. SetUp also resets
        // the script, so the row's answers have to be set after it.
        SetUp();
        fake::script().hasSourceDialog = row.source;
        fake::script().hasDisplayDialog = row.display;
        fake::script().hasFormatDialog = row.format;
        window->CapRBtn->UserClick();
        EXPECT_EQ(window->VideoSourceBtn->Enabled(), row.source);
        EXPECT_EQ(window->VideoDisplayBtn->Enabled(), row.display);
        EXPECT_EQ(window->VideoFormatBtn->Enabled(), row.format);
        // Connecting again to a driver with every dialog enables nothing.
        fake::script().hasSourceDialog = fake::script().hasDisplayDialog =
            fake::script().hasFormatDialog = true;
        // Unchecks "Cap Driver" first; clicking it while checked would do nothing and the second
        // connection would never happen.
        window->MciRBtn->UserClick();
        window->CapRBtn->UserClick();
        EXPECT_EQ(window->VideoSourceBtn->Enabled(), row.source);
        EXPECT_EQ(window->VideoDisplayBtn->Enabled(), row.display);
        EXPECT_EQ(window->VideoFormatBtn->Enabled(), row.format);
    }
}

TEST_F(VideoWindow, McIThenCapClosesTheDeviceBeforeTheCaptureWindowOpens) {
    window->MciRBtn->UserClick();
    const Calls made = CallsOf([&] { window->CapRBtn->UserClick(); });
    // Guards the fixed indexes below, which would read past the end if fewer calls were made.
    ASSERT_GE(made.size(), 5u);
    EXPECT_EQ(made[0], "MciClose");
    EXPECT_EQ(made[4], "CapOpen");
    EXPECT_FALSE(window->MciRBtn->Checked());
}

// The window starts at 3 seconds and keeps the value between 1 and 30. So 27 steps up give 30 * 15
// = 450 frames and 40 steps give the same; 2 steps down give 1 * 15 = 15, and 40 steps down stay
// there.
TEST_F(VideoWindow, StartCapturesSecondsTimesFifteenFramesWithThePanelRed) {
    struct Row {
        int stepsUp, stepsDown;
        const char* limit;
    } rows[] = {{0, 0, "SetCapFrameLimit(45)"},
                {27, 0, "SetCapFrameLimit(450)"},
                {40, 0, "SetCapFrameLimit(450)"},
                {0, 2, "SetCapFrameLimit(15)"},
                {0, 40, "SetCapFrameLimit(15)"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.limit);
        SetUp();
        for (int i = 0; i < row.stepsUp; ++i) window->UpDown1->StepUp();
        for (int i = 0; i < row.stepsDown; ++i) window->UpDown1->StepDown();
        // The exact list also shows that the limit is set before the capture starts, and that
        // Start does not connect to the driver by itself.
        EXPECT_EQ(CallsOf([&] { window->StartVideoBtn->Click(); }),
                  (Calls{row.limit, "CapStartCapture"}));
        EXPECT_EQ(window->Panel1->Color(), vcl::clRed);
        EXPECT_FALSE(window->StartVideoBtn->Enabled());
        EXPECT_TRUE(window->StopVideoBtn->Enabled());
    }
}

TEST_F(VideoWindow, StopAbortsAndRestoresPanelAndButtonsAlsoBeforeAnyCapture) {
    // No capture is running here, yet the abort is still sent to the controller.
    EXPECT_EQ(CallsOf([&] { window->StopVideoBtn->Click(); }), Calls{"CapAbortCapture"});
    EXPECT_EQ(window->Panel1->Color(), vcl::clBtnFace);
    EXPECT_TRUE(window->StartVideoBtn->Enabled());
    EXPECT_FALSE(window->StopVideoBtn->Enabled());

    window->StartVideoBtn->Click();
    window->StopVideoBtn->Click();
    EXPECT_EQ(window->Panel1->Color(), vcl::clBtnFace);
    EXPECT_TRUE(window->StartVideoBtn->Enabled());
    EXPECT_FALSE(window->StopVideoBtn->Enabled());
}

TEST_F(VideoWindow, StatusHandlerGivenToTheControllerEndsTheCaptureLook) {
    // Connecting is what hands the status handler to the controller, so without this click the
    // record would hold an empty one.
    window->CapRBtn->UserClick();
    window->StartVideoBtn->Click();
    const vcl::TNotifyEvent handler = fake::record().capStatusHandler;
    ASSERT_TRUE(static_cast<bool>(handler));
    // The controller may report the limit more than once; each call sets the same states.
    for (int i = 0; i < 2; ++i) {
        // The handler changes only the window: it sends nothing back to the controller, not even
        // CapAbortCapture.
        EXPECT_TRUE(CallsOf([&] { handler(nullptr); }).empty());
        EXPECT_EQ(window->Panel1->Color(), vcl::clBtnFace);
        EXPECT_TRUE(window->StartVideoBtn->Enabled());
        EXPECT_FALSE(window->StopVideoBtn->Enabled());
    }
}

TEST_F(VideoWindow, DialogAndSingleImageButtonsCallTheirOperations) {
    struct Row {
        // A pointer to member, so the table can name a button before any window exists and the
        // loop can apply it to the current one.
        vcl::TBitBtn* TVideo::*button;
        Calls expected;
    } rows[] = {
        {&TVideo::VideoSourceBtn, {"CapSourceDialog"}},
        {&TVideo::VideoDisplayBtn, {"CapDisplayDialog"}},
        {&TVideo::VideoFormatBtn, {"CapFormatDialog"}},
        {&TVideo::SingleImageBtn,
         {"SetCapImageFile(Image1.bmp)", "CapStoreImage", "CapResumePreview"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected.front());
        // The raw pointer is needed because unique_ptr has no ->* operator. For the single image,
        // the file name must be set before the store, and the preview resumes after it.
        EXPECT_EQ(CallsOf([&] { (window.get()->*row.button)->Click(); }), row.expected);
    }
}

TEST_F(VideoWindow, CancelDuringACaptureClosesBothAndLeavesThePanelRed) {
    window->CapRBtn->UserClick();
    window->StartVideoBtn->Click();
    // Cancel goes straight to closing both sides, with no CapAbortCapture, and the capture look
    // stays because only Stop or the status handler clears it.
    EXPECT_EQ(CallsOf([&] { window->CancelBtn->Click(); }), (Calls{"CapClose", "MciClose"}));
    EXPECT_EQ(window->ModalResult, vcl::mrCancel);
    EXPECT_EQ(window->Panel1->Color(), vcl::clRed);
    EXPECT_FALSE(window->StartVideoBtn->Enabled());
}

TEST_F(VideoWindow, ClosingTheWindowAnyWayLetsGoOfCameraAndDeviceAsCancelDoes) {
    struct Case {
        const char* name;
        bool playback;
        // A plain function pointer is enough, as the lambdas below capture nothing and get the
        // window as an argument.
        void (*close)(TVideo&);
    };
    const Case cases[] = {
        {"close box during preview", false, [](TVideo& w) { w.Widget()->close(); }},
        {"close box during playback", true, [](TVideo& w) { w.Widget()->close(); }},
        {"WM_CLOSE during playback", true,
         [](TVideo& w) { SendMessageA(w.Handle(), WM_CLOSE, 0, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The window has to be visible first, or the check that closing hides it would prove
        // nothing.
        window->Show();
        if (c.playback) {
            OpenClip(30);
            window->StartDspBtn->Click();
        } else {
            window->CapRBtn->UserClick();
        }
        // Both controllers are closed whichever side was in use. The log is read as soon as the
        // close call returns, so the closing must be finished by then, also for WM_CLOSE.
        EXPECT_EQ(CallsOf([&] { c.close(*window); }), (Calls{"CapClose", "MciClose"}));
        EXPECT_FALSE(window->Widget()->isVisible());
    }
}

TEST_F(VideoWindow, ShowingAgainUnchecksTheRadioButtonsAndKeepsTheRest) {
    // Leaves the source button disabled after connecting, which gives the test a state that
    // showing the window again must not undo.
    fake::script().hasSourceDialog = false;
    window->CapRBtn->UserClick();
    window->UpDown1->StepUp();
    window->StartVideoBtn->Click();
    window->LoopCBox->SetChecked(true);
    window->Hide();

    // Unchecking the radio buttons on show must not reach the controllers, so no call is expected.
    EXPECT_TRUE(CallsOf([&] { window->Show(); }).empty());
    EXPECT_FALSE(window->CapRBtn->Checked());
    EXPECT_FALSE(window->MciRBtn->Checked());
    EXPECT_EQ(window->Panel1->Color(), vcl::clRed);
    EXPECT_FALSE(window->StartVideoBtn->Enabled());
    EXPECT_FALSE(window->VideoSourceBtn->Enabled());
    // One step up from the starting 3 seconds; the value survives hiding and showing.
    EXPECT_EQ(window->Edit1->Text(), "4");
    EXPECT_TRUE(window->LoopCBox->Checked());
    window->Hide();

    // With "Cap Driver" unchecked again, choosing it connects once more.
    EXPECT_EQ(CallsOf([&] { window->CapRBtn->UserClick(); }), kConnect);
}

}  // namespace
