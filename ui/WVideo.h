/*
 * Declares a form that puts video capture and MCI playback behind one set of controls. User
 * actions arrive through handlers that take a Sender, while the end of a playback arrives as a
 * window message in MMMciNotify. Other code reaches the form through the global pointer Video.
 */
#pragma once
// The video window: capture on the right, playback bottom left, both drawing into VideoArea.
// All state lives in the controls and in the two controllers.

#include "platform/vcl/Vcl.h"

class TVideo : public vcl::TForm {
public:
    TVideo();

    // These raw pointers have no initialisers here, so each must be assigned before a handler
    // reads it. The class declares no destructor, so destroying the form does not by itself delete
    // them through these members.
    vcl::TLabel* Label5;
    vcl::TLabel* Label1;
    vcl::TLabel* Label3;
    vcl::TLabel* Label4;
    vcl::TLabel* Label6;
    vcl::TLabel* VideoLabel;
    vcl::TPanel* Panel1;
    vcl::TPanel* VideoArea;
    vcl::TImage* Image1;
    vcl::TBitBtn* CancelBtn;
    vcl::TBitBtn* StartVideoBtn;
    vcl::TBitBtn* StopVideoBtn;
    vcl::TEdit* Edit1;
    vcl::TUpDown* UpDown1;
    vcl::TBitBtn* SingleImageBtn;
    vcl::TBitBtn* StartDspBtn;
    vcl::TBitBtn* StopDspBtn;
    vcl::TBitBtn* VideoFormatBtn;
    vcl::TBitBtn* VideoDisplayBtn;
    vcl::TBitBtn* VideoSourceBtn;
    vcl::TTrackBar* VideoTBar;
    vcl::TBitBtn* StoreVideoFrameBBtn;
    vcl::TRadioButton* CapRBtn;
    vcl::TRadioButton* MciRBtn;
    vcl::TCheckBox* LoopCBox;
    vcl::TLabel* Label2;
    vcl::TLabel* Label7;

    void CancelBtnClick(vcl::TObject* Sender);
    void StartVideoBtnClick(vcl::TObject* Sender);
    void StopVideoBtnClick(vcl::TObject* Sender);
    void VideoSourceBtnClick(vcl::TObject* Sender);
    void VideoDisplayBtnClick(vcl::TObject* Sender);
    void SingleImageBtnClick(vcl::TObject* Sender);
    void VideoFormatBtnClick(vcl::TObject* Sender);
    void CapRBtnClick(vcl::TObject* Sender);
    void MciRBtnClick(vcl::TObject* Sender);
    void StartDspBtnClick(vcl::TObject* Sender);
    void StopDspBtnClick(vcl::TObject* Sender);
    // Has the same signature as the click handlers, so it fits the same kind of event slot.
    void CapStatus(vcl::TObject* Sender);
    void StoreVideoFrameBBtnClick(vcl::TObject* Sender);
    void VideoTBarChange(vcl::TObject* Sender);
    void MciStatus(vcl::TObject* Sender);
    void FormShow(vcl::TObject* Sender);

    // MM_MCINOTIFY: the end of a playback started with notification.
    void MMMciNotify(vcl::TMessage& Message);
};

// Only a declaration: one source file must define the pointer, or uses of it fail to link.
extern TVideo* Video;
