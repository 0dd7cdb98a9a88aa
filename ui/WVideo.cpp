/*
 * Builds the video window and turns its clicks into calls on two controllers, one that captures
 * from a camera and one that plays back an AVI file. Both show their picture in the same VideoArea
 * panel, so choosing one driver closes the other before opening its own. A radio click has to come
 * first, because it hands the controller its panel and its file or status handler and opens the
 * device. From then on the handlers mainly keep button states, frame colour and slider in step
 * with the controller. Completion comes back through CapStatus for capture and through
 * MM_MCINOTIFY for playback.
 */
#include "ui/WVideo.h"

#include <memory>

#include "capture/VideoCap.h"
#include "playback/VideoMci.h"
#include "ui/Glyphs.h"

TVideo* Video = nullptr;

namespace {

using glyphs::Glyph;

// Converts the seconds chosen in Edit1 into the frame limit given to the capture controller.
constexpr std::int32_t kFramesPerSecond = 15;
// Equals 3 seconds at 15 frames per second, the same length that Edit1 and UpDown1 start with. It
// holds until StartVideoBtnClick sets a limit from the current choice.
constexpr std::uint32_t kFrameLimitOnConnect = 45;
constexpr const char* kSingleImageFile = "Image1.bmp";
constexpr const char* kPlayedFile = "VIDEO.AVI";
constexpr const char* kStoredFrameFile = "Image2.bmp";

vcl::TLabel* MakeLabel(vcl::TWinControl* parent, int left, int top, int width, int height,
                       const char* caption) {
    auto* label = new vcl::TLabel(parent);
    label->SetBounds(left, top, width, height);
    label->SetCaption(caption);
    return label;
}

// Wraps within its designed width; its height follows the lines the text needs.
vcl::TLabel* MakeWrappingLabel(vcl::TWinControl* parent, int left, int top, int width, int height,
                               const char* caption) {
    auto* label = new vcl::TLabel(parent);
    label->SetWordWrap(true);
    label->SetBounds(left, top, width, height);
    label->SetCaption(caption);
    return label;
}

vcl::TBitBtn* MakeGlyphButton(vcl::TWinControl* parent, int left, int top, int width, int height,
                              const char* caption, Glyph glyph, int margin, int spacing,
                              int tabOrder) {
    auto* button = new vcl::TBitBtn(parent);
    button->SetBounds(left, top, width, height);
    button->SetCaption(caption);
    // The 2 tells the button that the 32 x 16 image holds two 16 x 16 pictures side by side,
    // enabled then disabled, so SetEnabled alone is enough to switch the picture.
    button->SetGlyph(glyphs::Make(glyph), 2);
    button->SetMargin(margin);
    button->SetSpacing(spacing);
    button->SetTabOrder(tabOrder);
    return button;
}

}  // namespace

// Creates the controls and wires their handlers but opens no device; that waits for a click on one
// of the radio buttons.
TVideo::TVideo() {
    SetCaption("Video");
    SetBorderStyle(vcl::bsSingle);
    SetColor(vcl::clBtnFace);
    SetFont(vcl::TFont{});
    SetScreenPos(56, 115);
    SetClientSize(690, 420);

    // Labels first, then the other controls in tab order, as the layout holds them.
    Label5 = MakeLabel(this, 386, 16, 116, 20, "Capture Video");
    Label5->SetFont(vcl::TFont{"MS Sans Serif", -16, vcl::clBlack, vcl::fsBold});
    Label1 = MakeLabel(this, 528, 181, 19, 13, "max");
    Label3 = MakeLabel(this, 629, 180, 42, 13, "Seconds");
    Label4 = MakeLabel(this, 518, 120, 65, 13, "capture video");
    Label6 = MakeLabel(this, 30, 333, 73, 13, "Video playback");
    VideoLabel = MakeLabel(this, 40, 262, 8, 13, "**");
    VideoLabel->SetTransparent(true);
    Label2 =
        MakeWrappingLabel(this, 376, 80, 117, 52,
                          "If you want to capture video, you have to activate the video driver "
                          "first");
    Label7 =
        MakeWrappingLabel(this, 232, 296, 201, 39,
                          "If you want to playback the captured video, you have to activate the "
                          "MCI-video driver:");

    Panel1 = new vcl::TPanel(this);
    // The frame takes 5 pixels on each side, 3 of border plus the two bevels, so 330 x 250 leaves
    // exactly 320 x 240 for VideoArea. Changing the bevels or the border width changes the picture
    // size.
    Panel1->SetBounds(34, 10, 330, 250);
    Panel1->SetCaption("Panel1");
    Panel1->SetBevelOuter(vcl::bvRaised);
    Panel1->SetBevelInner(vcl::bvLowered);
    Panel1->SetBorderWidth(3);
    Panel1->SetColor(vcl::clBtnFace);
    Panel1->SetTabOrder(0);

    VideoArea = new vcl::TPanel(Panel1);
    VideoArea->SetBounds(5, 5, 320, 240);
    VideoArea->SetCaption("VideoArea");
    VideoArea->SetAlign(vcl::alClient);
    VideoArea->SetBevelOuter(vcl::bvNone);
    VideoArea->SetColor(vcl::clBlack);
    VideoArea->SetTabOrder(0);

    Image1 = new vcl::TImage(VideoArea);
    Image1->SetBounds(0, 0, 320, 240);
    Image1->SetAlign(vcl::alClient);

    CancelBtn = new vcl::TBitBtn(this);
    CancelBtn->SetBounds(543, 12, 91, 30);
    CancelBtn->SetKind(vcl::bkCancel);
    CancelBtn->SetFont(vcl::TFont{"MS Sans Serif", -12, vcl::clBlack, vcl::fsNone});
    CancelBtn->SetMargin(-1);
    CancelBtn->SetSpacing(-1);
    CancelBtn->SetTabOrder(1);
    CancelBtn->OnClick = vcl::Method<TVideo, &TVideo::CancelBtnClick>(this);

    StartVideoBtn = MakeGlyphButton(this, 520, 142, 75, 25, "Start", Glyph::Play, -1, -1, 2);
    StartVideoBtn->OnClick = vcl::Method<TVideo, &TVideo::StartVideoBtnClick>(this);
    StopVideoBtn = MakeGlyphButton(this, 600, 142, 75, 25, "Stop", Glyph::Stop, -1, -1, 3);
    StopVideoBtn->OnClick = vcl::Method<TVideo, &TVideo::StopVideoBtnClick>(this);

    Edit1 = new vcl::TEdit(this);
    Edit1->SetBounds(574, 177, 36, 21);
    Edit1->SetText("3");
    // With typing blocked, the text changes only through UpDown1, so StartVideoBtnClick can parse
    // it as a whole number without checking it.
    Edit1->SetReadOnly(true);
    Edit1->SetTabOrder(4);

    UpDown1 = new vcl::TUpDown(this);
    UpDown1->SetBounds(610, 177, 12, 21);
    // Limits a capture to between 1 and 30 seconds, which is 15 to 450 frames at 15 per second.
    // The lower bound also keeps the product positive for the cast to unsigned in
    // StartVideoBtnClick.
    UpDown1->SetRange(1, 30);
    UpDown1->SetIncrement(1);
    UpDown1->SetWrap(false);
    UpDown1->SetPosition(3);
    UpDown1->SetAssociate(Edit1);
    UpDown1->SetTabOrder(5);

    SingleImageBtn = MakeGlyphButton(this, 521, 78, 160, 25, "Store single image",
                                     Glyph::WalkingFigure, 10, 10, 6);
    SingleImageBtn->OnClick = vcl::Method<TVideo, &TVideo::SingleImageBtnClick>(this);
    StartDspBtn = MakeGlyphButton(this, 30, 354, 75, 25, "Start", Glyph::Play, -1, -1, 7);
    StartDspBtn->OnClick = vcl::Method<TVideo, &TVideo::StartDspBtnClick>(this);
    StopDspBtn = MakeGlyphButton(this, 110, 354, 74, 25, "Stop", Glyph::Stop, -1, -1, 8);
    StopDspBtn->OnClick = vcl::Method<TVideo, &TVideo::StopDspBtnClick>(this);
    VideoFormatBtn =
        MakeGlyphButton(this, 514, 264, 160, 25, "Video - Format", Glyph::Document, 5, -1, 9);
    VideoFormatBtn->OnClick = vcl::Method<TVideo, &TVideo::VideoFormatBtnClick>(this);
    VideoDisplayBtn =
        MakeGlyphButton(this, 514, 205, 160, 25, "Video - Display", Glyph::Monitor, 5, -1, 10);
    VideoDisplayBtn->OnClick = vcl::Method<TVideo, &TVideo::VideoDisplayBtnClick>(this);
    VideoSourceBtn =
        MakeGlyphButton(this, 514, 235, 160, 25, "Video - Source", Glyph::Camera, 5, -1, 11);
    VideoSourceBtn->OnClick = vcl::Method<TVideo, &TVideo::VideoSourceBtnClick>(this);

    VideoTBar = new vcl::TTrackBar(this);
    VideoTBar->SetBounds(22, 384, 551, 30);
    // A starting range only; MciRBtnClick replaces it with the clip's own frame numbers.
    VideoTBar->SetMax(100);
    VideoTBar->SetMin(0);
    VideoTBar->SetPosition(0);
    VideoTBar->SetFrequency(10);
    VideoTBar->SetTickMarks(vcl::tmBoth);
    VideoTBar->SetLineSize(1);
    VideoTBar->SetPageSize(2);
    VideoTBar->SetTabOrder(12);
    // Attached after the range and position are set, so the set-up above cannot reach MciSeek
    // while no device is open.
    VideoTBar->OnChange = vcl::Method<TVideo, &TVideo::VideoTBarChange>(this);

    StoreVideoFrameBBtn = MakeGlyphButton(this, 194, 354, 180, 25, "Store single image",
                                          Glyph::WalkingFigure, 10, 10, 13);
    StoreVideoFrameBBtn->OnClick = vcl::Method<TVideo, &TVideo::StoreVideoFrameBBtnClick>(this);

    CapRBtn = new vcl::TRadioButton(this);
    CapRBtn->SetBounds(390, 140, 113, 17);
    CapRBtn->SetCaption("Cap Driver");
    CapRBtn->SetTabOrder(14);
    CapRBtn->OnClick = vcl::Method<TVideo, &TVideo::CapRBtnClick>(this);

    MciRBtn = new vcl::TRadioButton(this);
    MciRBtn->SetBounds(138, 306, 87, 17);
    MciRBtn->SetCaption("MCI Driver");
    MciRBtn->SetTabOrder(15);
    MciRBtn->OnClick = vcl::Method<TVideo, &TVideo::MciRBtnClick>(this);

    LoopCBox = new vcl::TCheckBox(this);
    LoopCBox->SetBounds(400, 353, 97, 17);
    LoopCBox->SetCaption("Display-Loop");
    LoopCBox->SetTabOrder(16);

    OnShow = vcl::Method<TVideo, &TVideo::FormShow>(this);
    // Closing the window lets go of the camera and the playback device, as Cancel does.
    OnClose = vcl::Method<TVideo, &TVideo::CancelBtnClick>(this);
    // The lambda captures nothing, so the window travels as the separate last argument and is cast
    // back inside.
    SetMessageHandler(
        MM_MCINOTIFY,
        [](void* self, vcl::TMessage& message) {
            static_cast<TVideo*>(self)->MMMciNotify(message);
        },
        this);

    // Comes after all the SetBounds calls, so the complete layout is in place when it runs.
    ScaleLayout();
}

// --- Both sides ----------------------------------------------------------------------------

void TVideo::FormShow(vcl::TObject*) {
    // Unchecking from code runs no click handler, so no controller is called here.
    MciRBtn->SetChecked(false);
    CapRBtn->SetChecked(false);
}

// Serves both the Cancel button and the closing of the window. It closes both sides without asking
// which one is open, so both calls have to accept a side that was never opened or is already
// closed.
void TVideo::CancelBtnClick(vcl::TObject*) {
    CapClose();
    MciClose();
}

// --- Capture side --------------------------------------------------------------------------

void TVideo::CapRBtnClick(vcl::TObject*) {
    // The playback device lets go of the video area before the capture window takes it.
    MciClose();
    // Panel, label and status handler are handed over before CapOpen, so they are in place when
    // the driver connects. If the open fails, the handler returns without starting a preview or
    // touching the dialog buttons.
    SetCapPanel(VideoArea);
    SetCapStatusLabel(VideoLabel);
    SetCapStatusHandler(vcl::Method<TVideo, &TVideo::CapStatus>(this));
    if (!CapOpen()) return;
    SetCapFrameLimit(kFrameLimitOnConnect);
    CapStartPreview();
    // A dialog the driver lacks stays disabled for good: nothing enables these again.
    if (!CapHasSourceDialog()) VideoSourceBtn->SetEnabled(false);
    if (!CapHasDisplayDialog()) VideoDisplayBtn->SetEnabled(false);
    if (!CapHasFormatDialog()) VideoFormatBtn->SetEnabled(false);
}

void TVideo::StartVideoBtnClick(vcl::TObject*) {
    Panel1->SetColor(vcl::clRed);
    // Repaints at once, so the red frame that marks a running capture is visible before
    // CapStartCapture is called.
    Panel1->Refresh();
    StopVideoBtn->SetEnabled(true);
    StartVideoBtn->SetEnabled(false);
    const std::int32_t seconds = vcl::StrToInt(Edit1->Text());
    // For example, 10 seconds gives a limit of 150 frames. It must be set before the capture
    // starts, since it replaces the limit left by connecting or by the previous capture.
    SetCapFrameLimit(static_cast<std::uint32_t>(seconds * kFramesPerSecond));
    CapStartCapture();
}

void TVideo::StopVideoBtnClick(vcl::TObject*) {
    CapAbortCapture();
    Panel1->SetColor(vcl::clBtnFace);
    Panel1->Refresh();
    StopVideoBtn->SetEnabled(false);
    StartVideoBtn->SetEnabled(true);
}

// Called by the capture controller through the handler registered in CapRBtnClick. It restores the
// same idle look as StopVideoBtnClick but sends no abort of its own.
void TVideo::CapStatus(vcl::TObject*) {
    // The controller has already aborted the capture at its frame limit.
    Panel1->SetColor(vcl::clBtnFace);
    Panel1->Refresh();
    StopVideoBtn->SetEnabled(false);
    StartVideoBtn->SetEnabled(true);
}

void TVideo::VideoSourceBtnClick(vcl::TObject*) {
    CapSourceDialog();
}

void TVideo::VideoDisplayBtnClick(vcl::TObject*) {
    CapDisplayDialog();
}

void TVideo::VideoFormatBtnClick(vcl::TObject*) {
    CapFormatDialog();
}

void TVideo::SingleImageBtnClick(vcl::TObject*) {
    // The name is fixed, so each click stores to the same file.
    SetCapImageFile(kSingleImageFile);
    // Grabbing a frame halts the preview.
    CapStoreImage();
    CapResumePreview();
}

// --- Playback side -------------------------------------------------------------------------

void TVideo::MciRBtnClick(vcl::TObject*) {
    // The capture window lets go of the video area before the device opens in it.
    CapClose();
    SetMciPanel(VideoArea);
    SetMciFileName(kPlayedFile);
    // Directs MM_MCINOTIFY to this window, where the handler registered in the constructor passes
    // it to MMMciNotify and on to MciStatus.
    SetMciNotifyWindow(Handle());
    const std::int32_t frames = AviFrameCount();
    if (frames > 0) {
        VideoTBar->SetVisible(true);
        // Through 99 first, so that the new range applies whatever the old one was.
        VideoTBar->SetMax(99);
        VideoTBar->SetMin(0);
        // Slider positions are zero-based frame numbers: a clip of 100 frames gets the range 0 to
        // 99. With no frames the range is left alone and the slider and store button are disabled,
        // yet the device is still opened below.
        VideoTBar->SetMax(frames - 1);
        VideoTBar->SetPosition(0);
    } else {
        StoreVideoFrameBBtn->SetEnabled(false);
        VideoTBar->SetEnabled(false);
    }
    MciOpen();
}

// Runs for changes made in code as well as for dragging, so any handler that moves the slider to a
// new position also moves the device.
void TVideo::VideoTBarChange(vcl::TObject*) {
    MciSeek(VideoTBar->Position());
}

void TVideo::StartDspBtnClick(vcl::TObject*) {
    StopDspBtn->SetEnabled(true);
    StartDspBtn->SetEnabled(false);
    VideoTBar->SetEnabled(false);
    StoreVideoFrameBBtn->SetEnabled(false);
    // Starting from the last frame would leave nothing to play, so the clip begins again: with a
    // maximum of 99, position 99 restarts at 0 while 98 plays on from 98.
    if (VideoTBar->Position() >= VideoTBar->Max()) VideoTBar->SetPosition(0);
    MciPlayFrom(VideoTBar->Position());
}

void TVideo::StopDspBtnClick(vcl::TObject*) {
    // Unchecked first, so the notification of this stop does not start the clip again.
    LoopCBox->SetChecked(false);
    MciStop();
    StopDspBtn->SetEnabled(false);
    StartDspBtn->SetEnabled(true);
    VideoTBar->SetEnabled(true);
    StoreVideoFrameBBtn->SetEnabled(true);
    // Read after MciStop, so the slider shows the frame where playback halted and the next Start
    // continues from there.
    VideoTBar->SetPosition(MciGetPosition());
    VideoTBar->Refresh();
}

// Returns the controls to idle when playback ends, and restarts it if looping is on. The slider is
// placed before the loop check because StartDspBtnClick plays from its position.
void TVideo::MciStatus(vcl::TObject* Sender) {
    StopDspBtn->SetEnabled(false);
    StartDspBtn->SetEnabled(true);
    VideoTBar->SetEnabled(true);
    StoreVideoFrameBBtn->SetEnabled(true);
    const std::int32_t position = MciGetPosition();
    // A playback that ran to the end rewinds the slider, and through its change event the
    // device, to frame 0; a slider already at 0 fires no change, so nothing is sought.
    VideoTBar->SetPosition(position < VideoTBar->Max() ? position : 0);
    VideoTBar->Refresh();
    if (LoopCBox->Checked()) StartDspBtnClick(Sender);
}

// The message's notify code is not read, so a completed playback and an interrupted one take the
// same path; MciStatus tells them apart only by the device position.
void TVideo::MMMciNotify(vcl::TMessage& Message) {
    MciStatus(nullptr);
    Message.Result = 0;
}

void TVideo::StoreVideoFrameBBtnClick(vcl::TObject*) {
    // Owned here and released on every way out, errors from SaveToFile included.
    const auto bitmap = std::make_unique<vcl::TBitmap>();
    // The file is written only if a frame was obtained; otherwise the click ends without a message
    // and any earlier image stays as it was.
    if (AviFrameToBitmap(bitmap.get())) bitmap->SaveToFile(kStoredFrameFile);
}
